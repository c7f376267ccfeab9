// Unusual surroundings: resource limits, a missing null device, long
// command lines. Each must end in an ordinary report, never a death by
// signal or output in the wrong place.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_util.h"
#include "support/tools.h"

namespace proctor::testing {
namespace {

constexpr char kTooLarge[] = "file_too_large: File too large (os error 27)\n";

TEST(FileSizeLimit, WritesPastItAreOrdinaryErrors) {
  PROCTOR_NEED_PROGRAM("/usr/bin/prlimit", "util-linux");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, std::string("error: io error when listing tests: ") + kTooLarge},
      {{"--list"}, std::string("error: io error when listing tests: ") + kTooLarge},
      {{"-Zunstable-options", "--format=json"},
       std::string("error: io error when listing tests: ") + kTooLarge},
      {{"--help"}, std::string("fatal error: failed printing to stdout: ") + kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front());
    TempDir dir;
    ChildProcess spec;
    spec.program = "/usr/bin/prlimit";
    spec.args = {"prlimit", "--fsize=0", proctor_path()};
    spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
    spec.env = {kUnstable};
    spec.stdout_mode = StdoutMode::kFile;
    spec.stdout_file = dir.file("out");
    const auto r = run_process(spec);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir.file("out")), std::optional<std::string>(""));
  }
}

bool can_make_mount_namespaces() {
  return std::system("unshare --mount true >/dev/null 2>&1") == 0;
}

// Starts proctor with descriptor 1 closed in a mount namespace where
// /dev/null is a read-only bind of an empty file, so that reopening the
// closed descriptor on it for writing fails.
// With `descriptor_limit`, the process may hold no more descriptors than
// that.
ProcessResult run_without_null_device(const TempDir& dir, std::vector<std::string> args,
                                      int descriptor_limit = 0) {
  write_file(dir.file("null"), "");
  std::string script =
      "mount --bind \"$1\" /dev/null && mount -o remount,bind,ro /dev/null || exit 99\n";
  const std::string limit = std::to_string(descriptor_limit);
  script += descriptor_limit > 0
                ? "shift; exec prlimit --nofile=" + limit + ":" + limit + " \"$@\" >&-\n"
                : "shift; exec \"$@\" >&-\n";
  ChildProcess spec;
  spec.program = "/usr/bin/unshare";
  spec.args = {"unshare", "--mount", "/bin/sh",        "-c",
               script,    "sh",      dir.file("null"), proctor_path()};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  spec.cwd = dir.path();
  return run_process(spec);
}

TEST(MissingNullDevice, AClosedStdoutNeverLetsTheLogFileTakeItsPlace) {
  PROCTOR_NEED_PROGRAM("/usr/bin/unshare", "util-linux");
  if (!can_make_mount_namespaces()) GTEST_SKIP() << "no mount namespaces here";
  TempDir dir;
  const auto r = run_without_null_device(dir, {"--logfile", "log"});
  ASSERT_NE(r.exit_status, 99) << "could not hide /dev/null: " << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err,
            "warning: `--logfile` is deprecatederror: io error when listing tests: "
            "broken_pipe: Broken pipe (os error 32)\n");
  EXPECT_EQ(read_file(dir.file("log")), std::optional<std::string>(""));
}

TEST(MissingNullDevice, NoDescriptorLeftForTheDeadPipeIsAFatalError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime needs more descriptors than this leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer runtime needs more descriptors than this leaves";
#endif
#endif
  PROCTOR_NEED_PROGRAM("/usr/bin/unshare", "util-linux");
  PROCTOR_NEED_PROGRAM("/usr/bin/prlimit", "util-linux");
  if (!can_make_mount_namespaces()) GTEST_SKIP() << "no mount namespaces here";
  TempDir dir;
  // Descriptors 0 and 2 open, 1 closed: the pipe that would take its
  // place needs two.
  const auto r = run_without_null_device(dir, {}, 3);
  ASSERT_NE(r.exit_status, 99) << "could not hide /dev/null: " << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err,
            "fatal error: descriptor 1 is closed and cannot be reopened: too_many_files_open: "
            "Too many open files (os error 24)\n");
}

TEST(LongCommandLine, EveryArgumentIsKept) {
  // More arguments than fit the parser's stack slots: each one must still
  // arrive, in order (a filter list that matches nothing, then a last
  // argument that is not UTF-8 and must be named by its position).
  std::vector<std::string> args;
  for (int i = 0; i < 40; ++i) args.push_back("filter" + std::to_string(i));
  auto r = run_proctor(args);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(mask_finished_time(r.out), kRunReport);
  args.emplace_back("bad\xff");
  r = run_proctor(args);
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "fatal error: argument 41 is not valid UTF-8: \"bad\\xff\"\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace proctor::testing
