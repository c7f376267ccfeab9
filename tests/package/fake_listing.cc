// Stands in for a test executable built with proctor, so that the CTest
// functions can be tested on test names that are hard to carry through
// CMake and CTest. It answers the two listings that proctor_discover_tests
// makes (--list --format terse, with and without --ignored), and, run as
// one discovered test (`<extra args> --exact -- <name>`), checks that it got
// back a name it listed as a test that is not ignored, with the extra
// arguments, environment and working directory it was registered with.
//
// FAKE_LISTING_MODE makes the listing go wrong, for the error checks:
//   fail       exits with status 101 after a message on standard error
//   garbage    lists a line that is neither "<name>: test" nor a benchmark
//   stray      lists an ignored test that the full listing does not have
//   duplicate  lists one test twice
//   slow       sleeps 20 seconds before listing
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Entry {
  std::string_view name;
  bool benchmark = false;
  bool ignored = false;
};

constexpr Entry kEntries[] = {
    {"plain::passes"},
    {"ns::semi;colon"},
    {"ns::brackets[0]"},
    {"ns::unbalanced]"},
    {"ns::[open"},
    {"ns::back\\slash"},
    {"ns::back\\"},
    {"ns::quote\"d"},
    {"ns::dollar${HOME}"},
    {"ns::spaces inside"},
    {"ns::hash#mark"},
    {"ns::close]=]bracket"},
    {"ns::colon: test"},
    {"ns::unicode_\xc3\xa9"},
    {"ns::ignored_one", false, true},
    {"ns::ignored;semi]", false, true},
    {"bench::speed", true, false},
    {"bench::ignored_speed", true, true},
};

int refuse(const std::string& why) {
  std::fprintf(stderr, "fake_listing: %s\n", why.c_str());
  return 1;
}

std::string_view mode() {
  const char* value = std::getenv("FAKE_LISTING_MODE");
  return value == nullptr ? std::string_view() : std::string_view(value);
}

int list(bool ignored_only) {
  if (mode() == "fail") {
    std::fputs("fake_listing: cannot list\n", stderr);
    return 101;
  }
  if (mode() == "slow") sleep(20);
  std::string out;
  for (const auto& entry : kEntries) {
    if (ignored_only && !entry.ignored) continue;
    out.append(entry.name).append(entry.benchmark ? ": benchmark\n" : ": test\n");
  }
  if (mode() == "garbage") out += "ns::no_kind\n";
  if (mode() == "stray" && ignored_only) out += "ns::not_listed: test\n";
  if (mode() == "duplicate") out += "plain::passes: test\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Checks one discovered test's command line, environment and directory.
int run_one(const std::vector<std::string_view>& args) {
  const std::vector<std::string_view> extra = {"--fake-extra", "two words"};
  if (args.size() != extra.size() + 3) return refuse("expected 5 arguments");
  for (std::size_t i = 0; i < extra.size(); ++i) {
    if (args[i] != extra[i]) return refuse("extra argument " + std::string(args[i]));
  }
  const std::string_view name = args.back();
  for (const auto& entry : kEntries) {
    if (entry.name != name) continue;
    if (entry.benchmark || entry.ignored) return refuse("ran " + std::string(name));
    const char* expected_cwd = std::getenv("FAKE_LISTING_CWD");
    char cwd[4096];
    if (expected_cwd == nullptr || getcwd(cwd, sizeof cwd) == nullptr ||
        std::strcmp(cwd, expected_cwd) != 0) {
      return refuse("not run in FAKE_LISTING_CWD");
    }
    const char* second = std::getenv("FAKE_LISTING_SECOND");
    if (second == nullptr || std::strcmp(second, "1") != 0) {
      return refuse("the second ENVIRONMENT item is missing");
    }
    std::printf("ran %s\n", std::string(name).c_str());
    return 0;
  }
  return refuse("no test named \"" + std::string(name) + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args == std::vector<std::string_view>{"--list", "--format", "terse"}) return list(false);
  if (args == std::vector<std::string_view>{"--ignored", "--list", "--format", "terse"}) {
    return list(true);
  }
  if (args == std::vector<std::string_view>{"--fake-whole"}) return 0;
  if (args.size() >= 3 && args[args.size() - 3] == "--exact" && args[args.size() - 2] == "--") {
    return run_one(args);
  }
  std::string shown;
  for (const auto arg : args) shown.append(" ").append(arg);
  return refuse("unexpected arguments:" + shown);
}
