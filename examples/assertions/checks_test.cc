// Every check of <proctor/proctor.h>, passing and failing, around a small
// option parser. The tests under `failing` fail on purpose, each to show one
// kind of failure block; everything else passes.

#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <proctor/proctor.h>

namespace checks {

namespace {

// Deriving from std::runtime_error lets a check that expects the base class accept this one too.
struct OptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "-name value" pairs into a map; a flag without a value, or an unknown
// flag, is refused.
std::map<std::string, int> parse(const std::vector<std::string>& args) {
  std::map<std::string, int> values;
  // Flags sit at even indexes and each value follows its flag. With an odd number of arguments the
  // last flag has i + 1 == args.size().
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    // The name is tested before the value, so a lone "--nope" is reported as unknown and not as
    // lacking a value.
    if (flag != "-a" && flag != "-b") throw OptionError("unknown option " + flag);
    // Must come before args[i + 1] is read below, which would otherwise run past the end.
    if (i + 1 == args.size()) throw OptionError("option " + flag + " requires a value");
    // The key loses its dash ("-a" is stored as "a"), and a repeated flag keeps its last value.
    // std::stoi throws its own std::invalid_argument for a word such as "x", which is not an
    // OptionError.
    values[flag.substr(1)] = std::stoi(args[i + 1]);
  }
  return values;
}

std::vector<int> values_of(const std::map<std::string, int>& parsed) {
  std::vector<int> values;
  // A map iterates in key order, so the values come out as a's, then b's, whatever the order of
  // the arguments.
  for (const auto& [name, value] : parsed) values.push_back(value);
  return values;
}

struct Row {
  const char* name;
  std::vector<std::string> args;
  bool ok;
};

bool parses(const std::vector<std::string>& args) {
  try {
    parse(args);
    // Only an OptionError counts as a refusal. Whatever std::stoi throws passes through to the
    // caller.
    return true;
  } catch (const OptionError&) {
    return false;
  }
}

}  // namespace

PROCTOR_TEST(parses_two_values) {
  const auto r = parse({"-a", "1", "-b", "2"});
  PROCTOR_EXPECT(r.count("a") == 1);
  PROCTOR_EXPECT_EQ(r.at("b"), 2);
  PROCTOR_ASSERT(values_of(r) == std::vector<int>{1, 2});
  PROCTOR_ASSERT_THROWS(parse({"--nope"}), OptionError);
  PROCTOR_ASSERT_THROWS_WITH(parse({"-a"}), "requires a value");
  PROCTOR_ASSERT_NO_THROW(parse({}));
  PROCTOR_ASSERT_NEAR(r.at("a") / 3.0, 0.3333333333333333, 1e-12);
}

PROCTOR_TEST(every_form_passes) {
  const std::string text = "four";
  PROCTOR_ASSERT(!text.empty());
  PROCTOR_ASSERT(text.size() == 4u);
  // The built-in < would turn -1 into a huge unsigned number and be false; this passes because the
  // check compares the two by value.
  PROCTOR_ASSERT(-1 < text.size());
  PROCTOR_ASSERT_EQ(text, "four");
  PROCTOR_ASSERT_NE(text, "five");
  PROCTOR_ASSERT_LT(1, 2);
  PROCTOR_ASSERT_LE(2, 2);
  PROCTOR_ASSERT_GT(3.5, 3);
  PROCTOR_ASSERT_GE('b', 'a');
  PROCTOR_EXPECT(std::optional<int>(3) == 3);
  PROCTOR_EXPECT_EQ(text.size(), 4);
  PROCTOR_EXPECT_NE(text, "");
  PROCTOR_EXPECT_LT(-1, 0u);
  PROCTOR_EXPECT_LE(0.5, 0.5);
  PROCTOR_EXPECT_GT(2L, 1);
  PROCTOR_EXPECT_GE(text.size(), 0);
  // The sum misses 0.3 by about 5.6e-17, well inside this tolerance but outside the 1e-17 used in
  // failing::tolerance.
  PROCTOR_EXPECT_NEAR(0.1 + 0.2, 0.3, 1e-15);
  PROCTOR_EXPECT_THROWS(parse({"-c", "1"}), std::runtime_error);
  PROCTOR_EXPECT_THROWS_WITH(parse({"-c", "1"}), "unknown option -c");
  PROCTOR_EXPECT_NO_THROW(parse({"-b", "7"}));
}

PROCTOR_TEST(rows_of_a_table) {
  const Row rows[] = {
      {"empty", {}, true}, {"pair", {"-a", "1"}, true}, {"dangling", {"-a"}, false}};
  for (const Row& row : rows) {
    PROCTOR_INFO("row ", row.name);
    PROCTOR_EXPECT_EQ(parses(row.args), row.ok);
  }
}

PROCTOR_TEST(checks_on_a_thread) {
  std::thread worker([] {
    PROCTOR_INFO("on the thread");
    PROCTOR_EXPECT_EQ(parse({"-a", "5"}).at("a"), 5);
  });
  // Joined before the body returns, so the check on the thread belongs to a test that is still
  // running.
  worker.join();
}

// The expected text is looked for in the whole failure message, here in
// its second failure.
PROCTOR_TEST(second_failure_is_the_expected_one, PROCTOR_SHOULD_FAIL("requires a value")) {
  // The map holds one entry, so this fails first, without the expected text; EXPECT lets the test
  // go on to the failure that has it.
  PROCTOR_EXPECT_EQ(parse({"-a", "1"}).size(), 2);
  PROCTOR_EXPECT_NO_THROW(parse({"-b"}));
}

namespace failing {

PROCTOR_TEST(every_failure_in_order) {
  const auto r = parse({"-a", "1", "-b", "2"});
  PROCTOR_EXPECT(r.count("c") == 1);
  PROCTOR_EXPECT_EQ(r.at("b"), 3);
  // values_of gives {1, 2}, and vectors compare in order.
  PROCTOR_EXPECT(values_of(r) == std::vector<int>{2, 1});
  // ASSERT ends the test here, after three EXPECT failures that did not.
  PROCTOR_ASSERT(r.empty());
  PROCTOR_EXPECT(false);  // never reached
}

PROCTOR_TEST(each_comparison) {
  PROCTOR_EXPECT_NE(1, 1);
  PROCTOR_EXPECT_LT(2, 1);
  PROCTOR_EXPECT_LE(2, 1u);
  // By value -1 is not above 1, so this fails, although the built-in > would convert -1 to
  // unsigned and hold.
  PROCTOR_EXPECT_GT(-1, 1u);
  PROCTOR_EXPECT_GE('a', 'b');
  PROCTOR_EXPECT(std::string("x") != "x");
  PROCTOR_EXPECT(parse({}).size());
}

PROCTOR_TEST(exceptions) {
  PROCTOR_EXPECT_THROWS(parse({}), OptionError);
  // Something is thrown, but it is std::stoi's std::invalid_argument, so the type is wrong.
  PROCTOR_EXPECT_THROWS(parse({"-a", "x"}), OptionError);
  // The message is "unknown option -z", which lacks the expected text.
  PROCTOR_EXPECT_THROWS_WITH(parse({"-z"}), "requires a value");
  PROCTOR_EXPECT_NO_THROW(parse({"-a"}));
  // An int has no what() to search for the text.
  PROCTOR_ASSERT_THROWS_WITH(throw 7, "seven");
}

PROCTOR_TEST(tolerance) {
  // 1 / 3.0 is about 0.00333 away from 0.33, more than three times the tolerance.
  PROCTOR_EXPECT_NEAR(parse({"-a", "1"}).at("a") / 3.0, 0.33, 1e-3);
  PROCTOR_ASSERT_NEAR(0.1 + 0.2, 0.3, 1e-17);
}

PROCTOR_TEST(rows_of_a_table) {
  // The second row claims that a flag without a value parses, so only that row fails, with its
  // name in the info.
  const Row rows[] = {{"pair", {"-a", "1"}, true}, {"dangling", {"-b"}, true}};
  for (const Row& row : rows) {
    PROCTOR_INFO("row ", row.name, " with ", row.args);
    PROCTOR_EXPECT(parses(row.args) == row.ok);
  }
}

PROCTOR_TEST(on_a_thread) {
  std::thread worker([] {
    PROCTOR_INFO("on the thread");
    PROCTOR_EXPECT_EQ(parse({"-a", "5"}).at("a"), 6);
  });
  worker.join();
  // Reached although the check on the thread failed, so the test has one failure from each thread.
  PROCTOR_EXPECT_EQ(1, 2);
}

PROCTOR_TEST(then_throws) {
  PROCTOR_EXPECT_EQ(parse({}).size(), 1u);
  // The OptionError leaves the body uncaught, after a failure has already been recorded.
  parse({"-q"});
}

// A should-fail test whose failures do not contain the text fails, and
// shows them all.
PROCTOR_TEST(expected_text_is_missing, PROCTOR_SHOULD_FAIL("overflow")) {
  PROCTOR_EXPECT(parse({"-a", "1"}).empty());
  PROCTOR_EXPECT_NO_THROW(parse({"-a", "1", "-b"}));
}

PROCTOR_TEST(then_aborts) {
  PROCTOR_EXPECT_EQ(parse({}).size(), 1);
  std::abort();
}

}  // namespace failing

}  // namespace checks
