// Output and messages that are awkward to carry (tests/e2e/awkward): markup
// and CDATA terminators, control characters and bytes that are not UTF-8
// must reach each format intact or replaced as that format requires; more
// output than a pipe holds is kept whole; a process a test leaves behind
// does not hold up the run.
#include <signal.h>

#include <gtest/gtest.h>

#include "e2e/suite_util.h"
#include "support/tools.h"

#ifndef PROCTOR_AWKWARD_TESTS
#error "PROCTOR_AWKWARD_TESTS must name the table of awkward tests"
#endif
#ifndef PROCTOR_AWKWARD_SOURCE
#error "PROCTOR_AWKWARD_SOURCE must name its source file"
#endif

namespace proctor::testing::suite {
namespace {

/// "<source>:<line>" of the line of the awkward table that holds `needle`.
std::string at(std::string_view needle) {
  return std::string(PROCTOR_AWKWARD_SOURCE) + ":" +
         std::to_string(line_of(PROCTOR_AWKWARD_SOURCE, needle));
}

ProcessResult run_awkward(std::vector<std::string> args, std::vector<std::string> env = {},
                          StdoutMode mode = StdoutMode::kPipe, const std::string& file = "") {
  ChildProcess spec;
  spec.program = PROCTOR_AWKWARD_TESTS;
  spec.args = {spec.program, "-Zunstable-options"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.env = {kUnstable};
  spec.env.insert(spec.env.end(), env.begin(), env.end());
  spec.stdout_mode = mode;
  spec.stdout_file = file;
  return run_process(spec);
}

struct Awkward {
  const char* name;
  std::string captured;  ///< the bytes the test writes
  std::string message;   ///< its failure message, as written
};

/// The three tests with awkward text, in name order.
std::vector<Awkward> awkward_tests() {
  return {
      {"control_characters", "bell\a escape\x1b[0m nul-free\x01\x1f\n",
       at("carriage\\rreturn") + ": explicit failure: carriage\rreturn and tab\there"},
      {"markup", "]]> <tag attr=\"x\"> & 'quoted'\n",
       at("a message with") + ": explicit failure: a message with ]]> and <tag> & \"quotes\""},
      {"not_utf8", "bytes \xff\xfe and a cut \xe2\x82 sequence\n",
       at("message \\xc3") + ": explicit failure: message \xc3\x28 too"},
  };
}

const std::vector<std::string> kAwkwardOnly = {"--test-threads=1", "--exact",
                                               "awkward::control_characters", "awkward::markup",
                                               "awkward::not_utf8"};

TEST(AwkwardOutput, ConsoleReportCarriesTheBytesAsWritten) {
  std::string want = "\nrunning 3 tests\n";
  for (const auto& t : awkward_tests())
    want += "test awkward::" + std::string(t.name) + " ... FAILED\n";
  want += "\nfailures:\n";
  for (const auto& t : awkward_tests()) {
    want +=
        "\n---- awkward::" + std::string(t.name) + " stdout ----\n" + t.captured + t.message + "\n";
  }
  want += "\nfailures:\n";
  for (const auto& t : awkward_tests()) want += "    awkward::" + std::string(t.name) + "\n";
  want +=
      "\ntest result: FAILED. 0 passed; 3 failed; 0 ignored; 0 measured; 2 filtered out; "
      "finished in Ts\n\n";
  const auto r = run_awkward(kAwkwardOnly);
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(mask_times(r.out), want);
}

TEST(AwkwardOutput, JsonDecodesToTheTextWithInvalidBytesReplaced) {
  PROCTOR_NEED_PROGRAM("jq", "jq");
  TempDir dir;
  const std::string file = dir.file("events.jsonl");
  std::vector<std::string> args = {"--format=json"};
  args.insert(args.end(), kAwkwardOnly.begin(), kAwkwardOnly.end());
  ASSERT_EQ(run_awkward(args, {}, StdoutMode::kFile, file).exit_status, 101);
  const auto decoded = run_shell(
      "jq -j 'select(.type == \"test\" and .event == \"failed\") | .name, \"\\t\", .stdout, "
      "\"\\u0000\"' " +
      shell_quote(file));
  ASSERT_EQ(decoded.exit_status, 0) << decoded.err;
  // Control characters come back as they were; each maximal ill-formed
  // part of a UTF-8 sequence is one U+FFFD.
  const std::string fffd = "\xef\xbf\xbd";
  const auto tests = awkward_tests();
  EXPECT_EQ(decoded.out, "awkward::control_characters\t" + tests[0].captured + tests[0].message +
                             '\0' + "awkward::markup\t" + tests[1].captured + tests[1].message +
                             '\0' + "awkward::not_utf8\tbytes " + fffd + fffd + " and a cut " +
                             fffd + " sequence\n" + at("message \\xc3") +
                             ": explicit failure: message " + fffd + "( too" + '\0');
}

TEST(AwkwardOutput, JunitStaysValidAndReadsBack) {
  PROCTOR_NEED_PROGRAM("xmllint", "libxml2-utils");
  PROCTOR_NEED_PYTHON_MODULE("junitparser", "python3-junitparser");
  TempDir dir;
  for (const bool to_file : {false, true}) {
    SCOPED_TRACE(to_file ? "XML_OUTPUT_FILE" : "--format=junit");
    const std::string path = dir.file("report.xml");
    std::vector<std::string> args;
    std::vector<std::string> env;
    if (to_file) {
      env.push_back("XML_OUTPUT_FILE=" + path);
    } else {
      args.emplace_back("--format=junit");
    }
    args.insert(args.end(), kAwkwardOnly.begin(), kAwkwardOnly.end());
    const auto r = run_awkward(args, env, to_file ? StdoutMode::kPipe : StdoutMode::kFile, path);
    ASSERT_EQ(r.exit_status, 101) << r.err;
    const auto lint = run_shell("xmllint --noout " + shell_quote(path));
    EXPECT_EQ(lint.exit_status, 0) << lint.err;
    EXPECT_EQ(lint.err, "");
    // Name, failure message and captured output of each case, as JSON with
    // every non-ASCII character escaped.
    const auto read = run_shell(
        "/usr/bin/python3 -c 'import json, sys\n"
        "from junitparser import JUnitXml\n"
        "for suite in JUnitXml.fromfile(sys.argv[1]):\n"
        "    for case in suite:\n"
        "        print(json.dumps([case.name, case.result[0].message, case.system_out]))' " +
        shell_quote(path));
    EXPECT_EQ(read.exit_status, 0) << read.err;
    // Characters XML cannot hold become U+FFFD; tab and carriage return
    // survive in the attribute as references.
    EXPECT_EQ(read.out,
              "[\"control_characters\", \"" + at("carriage\\rreturn") +
                  ": explicit failure: carriage\\rreturn and tab\\there\", \"bell\\ufffd "
                  "escape\\ufffd[0m nul-free\\ufffd\\ufffd\\n\"]\n"
                  "[\"markup\", \"" +
                  at("a message with") +
                  ": explicit failure: a message with ]]> and <tag> & \\\"quotes\\\"\", \"]]> "
                  "<tag attr=\\\"x\\\"> & 'quoted'\\n\"]\n"
                  "[\"not_utf8\", \"" +
                  at("message \\xc3") +
                  ": explicit failure: message \\ufffd( too\", \"bytes \\ufffd\\ufffd and a cut "
                  "\\ufffd sequence\\n\"]\n");
  }
}

TEST(AwkwardOutput, MoreThanAPipeHoldsIsKeptWhole) {
  // Beside another failing test, so that with several workers two
  // captures fill at once.
  std::string lines;
  for (int i = 0; i < 256; ++i) lines += std::string(1023, 'x') + "\n";
  const Awkward markup = awkward_tests()[1];
  const std::string sections =
      "\nfailures:\n"
      "\n---- awkward::large_output stdout ----\n" +
      lines + at("PROCTOR_FAIL(\"after 256 KiB\")") + ": explicit failure: after 256 KiB\n" +
      "\n---- awkward::markup stdout ----\n" + markup.captured + markup.message + "\n" +
      "\nfailures:\n    awkward::large_output\n    awkward::markup\n"
      "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 3 filtered out; "
      "finished in Ts\n\n";
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string(threads) + " workers");
    const auto r = run_awkward(
        {"--test-threads", threads, "--exact", "awkward::large_output", "awkward::markup"});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "");
    const std::string out = mask_times(r.out);
    const std::string head = "\nrunning 2 tests\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    const auto results = lines_of(out.substr(head.size(), out.find("\nfailures:\n") - head.size()));
    EXPECT_EQ(sorted(results), (std::vector<std::string>{"test awkward::large_output ... FAILED\n",
                                                         "test awkward::markup ... FAILED\n"}));
    EXPECT_EQ(out.substr(out.find("\nfailures:\n")), sections);
  }
}

TEST(AwkwardOutput, ProcessLeftBehindDoesNotHoldUpTheRun) {
  // The test forks a child that keeps its output open for 30 s. The run
  // must end when the test does; a wait for the child would outlast the
  // 20 s that run_process allows.
  const std::string marker = run_marker();
  const auto r = run_awkward({"--exact", "awkward::leaves_a_process_behind"}, {marker});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(mask_times(r.out),
            "\nrunning 1 test\ntest awkward::leaves_a_process_behind ... ok\n"
            "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 4 filtered out; "
            "finished in Ts\n\n");
  // The child is the test's own; it is ended here.
  for (const auto& process : processes_with(marker)) {
    kill(static_cast<pid_t>(std::stol(process)), SIGKILL);
  }
  EXPECT_EQ(left_behind(marker), std::vector<std::string>{});
}

}  // namespace
}  // namespace proctor::testing::suite
