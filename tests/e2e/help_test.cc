/*
 * Runs the proctor binary as a child process and checks its help output byte for byte against a
 * golden file in which "{program}" stands for argv[0]. The file is read once, expected_help()
 * fills in the program name, and expect_help() compares the text along with standard error, exit
 * status and signal. The tests then cover when help wins over other arguments and the environment,
 * when a parse error wins over help, and what happens when standard output cannot be written.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"

namespace proctor::testing {
namespace {

// The expected help, with "{program}" where the usage line names argv[0].
const std::string& golden_help() {
  // The lambda runs on the first call. If it throws, the static stays uninitialised and the next
  // call tries again, so each test that needs the file reports the problem itself.
  static const std::string text = [] {
    const auto contents = read_file(PROCTOR_TEST_DATA "/data/help.txt");
    if (!contents) throw std::runtime_error("cannot read data/help.txt");
    return *contents;
  }();
  return text;
}

std::string expected_help(const std::string& program) {
  std::string text = golden_help();
  const auto at = text.find("{program}");
  if (at == std::string::npos) throw std::runtime_error("data/help.txt has no {program}");
  // 9 is the length of "{program}". One occurrence is replaced, and GoldenFileIsWellFormed checks
  // that there is no second.
  text.replace(at, 9, program);
  return text;
}

void expect_help(const ProcessResult& result, const std::string& program) {
  EXPECT_EQ(result.out, expected_help(program));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.signal, 0);
}

// The brackets keep arguments apart in a trace, even when one is empty or contains spaces.
std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += "[" + arg + "] ";
  return text;
}

TEST(Help, GoldenFileIsWellFormed) {
  const std::string& text = golden_help();
  // Equal first and last positions mean there is no second placeholder. A file with none passes
  // this line too, but expected_help() throws for it.
  EXPECT_EQ(text.find("{program}"), text.rfind("{program}"));
  // Guards the index size() - 2 below, which would wrap around on a shorter text.
  ASSERT_GE(text.size(), 2U);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
}

// Several cases carry values that are invalid, such as zero threads or an unknown colour. They are
// well formed as options, so help is shown before the values are judged.
TEST(Help, ShownForEveryHelpSpelling) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},
      {"-h"},
      {"--h"},
      {"-qh"},
      {"-hq"},
      {"filter", "--help", "--skip", "x"},
      {"--nocapture", "--help"},
      {"--color=bogus", "--help"},
      {"--format", "bogus", "-h"},
      {"--test-threads", "0", "--help"},
      {"--shuffle-seed", "not-a-number", "--help"},
      {"-Z", "unstable-options", "--help"},
      {"-Z", "bogus-options", "--help"},
      {"--shuffle", "--report-time", "--ensure-time", "--help"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(describe(args));
    expect_help(run_proctor(args), "proctor");
  }
}

TEST(Help, IgnoresMalformedEnvironment) {
  const std::vector<std::string> env = {
      "PROCTOR_TEST_THREADS=many", "PROCTOR_SHUFFLE_SEED=-1",     "PROCTOR_SHUFFLE=maybe",
      "PROCTOR_TIME_UNIT=garbage", "PROCTOR_TIME_INTEGRATION=1,", "PROCTOR_TIME_DOCTEST=,",
      "PROCTOR_NOCAPTURE=",
  };
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},
      {"--ensure-time", "--report-time", "--help"},
      {"--shuffle", "-h"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(describe(args));
    expect_help(run_proctor(args, env), "proctor");
  }
}

// The reverse of the cases above: when the command line itself cannot be parsed, the error wins,
// even if --help came first. Nothing goes to standard output.
TEST(Help, ParseFailuresComeFirst) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const std::vector<Case> cases = {
      {{"--help", "--bogus"}, "error: Unrecognized option: 'bogus'\n"},
      {{"--bogus", "--help"}, "error: Unrecognized option: 'bogus'\n"},
      {{"-hx"}, "error: Unrecognized option: 'x'\n"},
      {{"-h", "-h"}, "error: Option 'help' given more than once\n"},
      {{"--help", "-h"}, "error: Option 'help' given more than once\n"},
      {{"--help", "--list", "--list"}, "error: Option 'list' given more than once\n"},
      {{"--help=yes"}, "error: Option 'help' does not take an argument\n"},
      {{"--help", "--test-threads"}, "error: Argument to option 'test-threads' missing\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const auto result = run_proctor(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, 101);
  }
}

TEST(Help, WithLogfileCreatesNoFileAndWarnsNothing) {
  const TempDir dir;
  const std::string log = dir.file("run.log");
  expect_help(run_proctor({"--logfile", log, "--help"}), "proctor");
  EXPECT_FALSE(read_file(log).has_value());
}

TEST(Help, UsageLineShowsArgumentZeroExactly) {
  const TempDir dir;
  ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
  ASSERT_EQ(symlink(proctor_path().c_str(), dir.file("bin/proctor").c_str()), 0);
  const std::string renamed = dir.file("run-all-checks");
  ASSERT_EQ(symlink(proctor_path().c_str(), renamed.c_str()), 0);

  struct Case {
    const char* name;
    std::string argv0;
    std::string program;
    std::string cwd;
  };
  // `argv0` is what the child sees and must print, `program` is the file executed, and they differ
  // in the last two cases. The non-ASCII name is split into two literals because a hex escape
  // takes in all hex digits that follow, and the "c" of "ctor" is one.
  const std::vector<Case> cases = {
      {"relative path", "./bin/proctor", "./bin/proctor", dir.path()},
      {"relative path without dot", "bin/proctor", "bin/proctor", dir.path()},
      {"differently named symlink", renamed, renamed, ""},
      {"absolute path of the binary", proctor_path(), proctor_path(), ""},
      {"name unrelated to the file", "any name, with spaces", proctor_path(), ""},
      {"non-ASCII name",
       "pr\xC3\xB6"
       "ctor",
       proctor_path(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess spec;
    spec.args = {c.argv0, "--help"};
    spec.program = c.program;
    spec.cwd = c.cwd;
    expect_help(run_process(spec), c.argv0);
  }
}

// The signal must be 0 in both cases: a closed pipe has to come back as a write error that is
// reported with status 101, not kill the process through SIGPIPE.
TEST(Help, WriteFailureIsFatal) {
  struct Case {
    const char* name;
    StdoutMode mode;
    const char* err;
  };
  const std::vector<Case> cases = {
      {"full device", StdoutMode::kDevFull,
       "fatal error: failed printing to stdout: no_space_on_device: No space left on device "
       "(os error 28)\n"},
      {"closed pipe", StdoutMode::kClosedPipe,
       "fatal error: failed printing to stdout: broken_pipe: Broken pipe (os error 32)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess spec;
    spec.args = {"proctor", "--help"};
    spec.stdout_mode = c.mode;
    const auto result = run_process(spec);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(result.signal, 0);
  }
}

TEST(Help, WrittenToAFileIsTheSameText) {
  const TempDir dir;
  ChildProcess spec;
  spec.args = {"proctor", "-h"};
  spec.stdout_mode = StdoutMode::kFile;
  spec.stdout_file = dir.file("help.txt");
  const auto result = run_process(spec);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  // Compares an optional with a string, so an unreadable file fails the check without being
  // dereferenced.
  EXPECT_EQ(read_file(spec.stdout_file), expected_help("proctor"));
}

TEST(Help, NeverMentionsTheDeprecatedSpelling) {
  const auto result = run_proctor({"--help"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find("--no-capture"), std::string::npos);
  // "--no-capture" does not contain this text because of its second hyphen, so the two searches do
  // not conflict. The old spelling is still accepted, as the --nocapture case above shows.
  EXPECT_EQ(result.out.find("nocapture"), std::string::npos);
}

}  // namespace
}  // namespace proctor::testing
