// Runs the example suite, linked with a stand-in main, and checks what
// each of its tests did.

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/process.h"

#ifndef PROCTOR_EXAMPLE_SUITE
#error "PROCTOR_EXAMPLE_SUITE must name the example suite executable"
#endif

namespace proctor {
namespace {

// What the printed lines say about one test, with a newline after each line of failure and output.
struct Reported {
  std::string outcome;
  unsigned long milliseconds = 0;
  std::string failure;
  std::string output;
};

// Runs the suite once and gathers its lines by test name. The exit status goes to the caller
// through the reference.
std::map<std::string, Reported> run_example_suite(const std::string& threads, int& status) {
  testing::ChildProcess launch;
  launch.program = PROCTOR_EXAMPLE_SUITE;
  // The program's own name comes first, as argv[0], so that the thread count arrives as argv[1].
  launch.args = {launch.program, threads};
  // Under AddressSanitizer its own handler would turn the crash into an
  // ordinary exit; the suite is to see the signal.
  launch.env = {"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0"};
  const auto result = testing::run_process(launch);
  status = result.exit_status;
  EXPECT_EQ(result.err, "");

  std::map<std::string, Reported> reported;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "result") {
      std::string outcome, name;
      unsigned long ms = 0;
      // Reading by words relies on test names without spaces.
      words >> outcome >> name >> ms;
      // emplace refuses a name already present, so this catches a test reported twice as well as a
      // failure or output line that came before its result.
      EXPECT_TRUE(reported.emplace(name, Reported{outcome, ms, "", ""}).second) << name;
      continue;
    }
    // Names contain "::", so the search is for a colon followed by a space. In "failure
    // process::aborts: terminated" it is found at 23, and 23 - 7 - 1 gives the 15 characters of
    // the name. Later colons stay in the text.
    const auto colon = line.find(": ");
    const std::string name = line.substr(kind.size() + 1, colon - kind.size() - 1);
    // Any other kind lands in output. A "worker died after" line would add an entry named "died
    // after ...", which the size check in the test then notices.
    std::string& text = kind == "failure" ? reported[name].failure : reported[name].output;
    // Puts back the newline that getline took, so even a message's last line ends in one, as the
    // expected texts below do.
    text += line.substr(colon + 2) + '\n';
  }
  return reported;
}

TEST(ExampleSuite, EveryTestEndsAsItsFeatureSays) {
  struct Expected {
    std::string_view name;
    std::string_view outcome;
    std::string_view failure_contains;
  };
  const Expected expected[] = {
      {"arithmetic::gcd_of_coprimes_is_one", "ok", ""},
      {"arithmetic::gcd_is_symmetric", "ok", ""},
      {"arithmetic::sizes_compare_by_value", "ok", ""},
      {"arithmetic::division_by_zero_is_refused", "ok", ""},
      {"arithmetic::overflow_is_detected", "ok", ""},
      {"arithmetic::wrong_failure_is_a_failure", "FAILED",
       "the test failed, but its message does not contain \"overflow\"; the message was:"},
      {"arithmetic::failing::equal", "FAILED",
       "assertion failed: gcd(12, 18) == 4\n   left: 6\n  right: 4\n"},
      {"arithmetic::failing::not_equal", "FAILED",
       "assertion failed: std::string(\"a\") + \"b\" != \"ab\"\n   left: \"ab\"\n  right: "
       "\"ab\"\n"},
      {"arithmetic::failing::less", "FAILED",
       "assertion failed: 0.1 + 0.2 < 0.3\n   left: 0.30000000000000004\n  right: 0.3\n"},
      {"arithmetic::failing::less_equal", "FAILED",
       "assertion failed: 'z' <= 'a'\n   left: 'z'\n  right: 'a'\n"},
      {"arithmetic::failing::greater", "FAILED",
       "assertion failed: std::uint8_t{3} > 3\n   left: 3\n  right: 3\n"},
      {"arithmetic::failing::greater_equal", "FAILED",
       "assertion failed: -1 >= 0u\n   left: -1\n  right: 0\n"},
      {"arithmetic::failing::condition", "FAILED", "assertion failed: gcd(0, 0) != 0\n"},
      {"arithmetic::failing::explicitly", "FAILED", "explicit failure: not written yet\n"},
      {"process::crashes_with_a_signal", "FAILED", "terminated by signal 11 (SIGSEGV)\n"},
      {"process::aborts", "FAILED", "terminated by signal 6 (SIGABRT)\n"},
      {"process::exits_early", "FAILED", "exited with status 2 before the test finished\n"},
      {"process::throws_a_standard_exception", "FAILED",
       "assertion failed: ages.at(\"grace\") == 85\n  threw: std::out_of_range: "},
      {"process::throws_something_else", "FAILED", "uncaught exception of type int\n"},
      {"process::out_of_range_is_expected", "ok", ""},
      {"process::a_crash_is_never_the_expected_failure", "FAILED",
       "terminated by signal 6 (SIGABRT)\n"},
      {"text::split_keeps_empty_fields", "ok", ""},
      {"text::split_reports_what_it_found", "ok", ""},
      {"text::split_on_tabs", "FAILED",
       "assertion failed: split(\"a\\tb\\tc\", '\\t').size() == 2\n   left: 3\n  right: 2\n"},
      {"text::split_a_huge_file", "ignored", ""},
      {"text::split_slowly", "ok", ""},
  };
  // One thread and several must give the same outcomes and the same output for each test.
  for (const char* threads : {"1", "4"}) {
    int status = -1;
    const auto reported = run_example_suite(threads, status);
    EXPECT_EQ(status, 101);
    // With the lookup of every expected name below, equal sizes also rule out tests the table does
    // not list.
    EXPECT_EQ(reported.size(), std::size(expected));
    for (const auto& e : expected) {
      const auto it = reported.find(std::string(e.name));
      if (it == reported.end()) {
        ADD_FAILURE() << e.name << " was not reported";
        // Goes on to the next row, as there is no entry to look into and the other rows are still
        // worth checking.
        continue;
      }
      EXPECT_EQ(it->second.outcome, e.outcome) << e.name << "\n" << it->second.failure;
      // An empty expected text is found in any message, so for such rows this proves nothing.
      // Passing tests get the exact check below instead.
      EXPECT_NE(it->second.failure.find(e.failure_contains), std::string::npos)
          << e.name << ":\n"
          << it->second.failure;
      if (e.outcome == "ok") {
        EXPECT_EQ(it->second.failure, "") << e.name;
      }
    }

    // std::cerr flushes std::cout before it writes, as it is tied to it.
    EXPECT_EQ(reported.at("text::split_reports_what_it_found").output,
              "found 2 fields\nleft: name\nright: value\n");
    EXPECT_EQ(reported.at("text::split_on_tabs").output,
              "splitting a tab-separated line\nexpecting three fields\n");
    // What a test wrote before its process died must still be captured, here after a signal and on
    // the next line after an early exit.
    EXPECT_EQ(reported.at("process::crashes_with_a_signal").output, "about to crash\n");
    EXPECT_EQ(reported.at("process::exits_early").output, "leaving before the end of the test\n");
    // The bounds also pin the unit: 1.5 seconds counted in seconds would fall below them, and in
    // microseconds far above.
    EXPECT_GE(reported.at("text::split_slowly").milliseconds, 1500u);
    EXPECT_LT(reported.at("text::split_slowly").milliseconds, 5000u);
  }
}

}  // namespace
}  // namespace proctor
