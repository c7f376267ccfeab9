// Tests whose output and messages are awkward to carry in a report: markup
// and CDATA terminators, control characters, bytes that are not UTF-8, more
// output than a pipe holds, and a process that outlives its test.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <proctor/proctor.h>

namespace awkward {

PROCTOR_TEST(markup) {
  std::fputs("]]> <tag attr=\"x\"> & 'quoted'\n", stdout);
  PROCTOR_FAIL("a message with ]]> and <tag> & \"quotes\"");
}

PROCTOR_TEST(control_characters) {
  std::fputs("bell\a escape\x1b[0m nul-free\x01\x1f\n", stdout);
  PROCTOR_FAIL("carriage\rreturn and tab\there");
}

PROCTOR_TEST(not_utf8) {
  std::fputs("bytes \xff\xfe and a cut \xe2\x82 sequence\n", stdout);
  PROCTOR_FAIL("message \xc3\x28 too");
}

PROCTOR_TEST(large_output) {
  // Four times what a pipe holds by default, then a failure.
  std::string line(1023, 'x');
  line += '\n';
  for (int i = 0; i < 256; ++i) std::fputs(line.c_str(), stdout);
  PROCTOR_FAIL("after 256 KiB");
}

PROCTOR_TEST(leaves_a_process_behind) {
  // The child keeps the test's standard output and error open long after
  // the test has passed.
  std::fflush(stdout);
  if (fork() == 0) {
    std::fputs("from the child\n", stdout);
    std::fflush(stdout);
    sleep(30);
    _exit(0);
  }
}

}  // namespace awkward
