/*
 * Drives write_file_atomically against real directories and judges it by what is left on disk:
 * contents, mode, inode and the full list of names, so that a forgotten temporary file shows up
 * too. Errors are compared as plain errno numbers. Where a test must change the working directory,
 * the user or a resource limit, the call runs in a child process, and the number comes back as its
 * exit status. The umask is changed in the test process itself and put back at once.
 */
#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"

namespace proctor {
namespace {

using testing::drop_privileges;
using testing::in_child;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The names in `directory`, sorted, without "." and "..".
std::vector<std::string> entries_of(const std::string& directory) {
  // A directory that cannot be opened gives the same empty list as one with nothing in it.
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    // The name is copied because the next readdir may overwrite the entry.
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  (void)closedir(dir);
  // readdir promises no order, and callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// The errno of a failed write, 0 on success.
int error_of(const Result<void>& result) {
  if (result) return 0;
  // An error without an errno becomes -1, which equals neither success nor any errno a test
  // expects.
  return result.error().kind() == IoError::Kind::kOs ? result.error().os_code() : -1;
}

// Exit statuses of `in_child` for a child that could not set itself up.
constexpr int kCannotDropPrivileges = 250;
// Linux errno values end at 133, so 250 and 251 cannot be confused with one, and both fit the
// eight bits of an exit status.
constexpr int kCannotSetUp = 251;

TEST(WriteFileAtomically, WritesExactlyTheBytesAndLeavesOnlyTheTarget) {
  // The odd 7 bytes keep the size from being a multiple of any power-of-two block.
  std::string large(3 * 1024 * 1024 + 7, '\0');
  // The pattern repeats every 251 bytes, a prime, so a block lost, repeated or swapped at a
  // power-of-two offset changes the contents.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  const std::string cases[] = {"", "x", "<?xml version=\"1.0\"?>\n<testsuites/>\n",
                               std::string("nul\0inside", 10), large};
  for (const auto& contents : cases) {
    SCOPED_TRACE(contents.size());
    TempDir dir;
    const std::string path = dir.file("report.xml");
    ASSERT_EQ(error_of(write_file_atomically(path, contents)), 0);
    EXPECT_EQ(read_file(path), contents);
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"report.xml"});
  }
}

TEST(WriteFileAtomically, ReplacesAnExistingFileWhileItsReadersKeepTheOldOne) {
  TempDir dir;
  const std::string path = dir.file("report.xml");
  write_file(path, "old contents, longer than the new ones\n");
  // The open descriptor keeps the old inode alive, so its number cannot be reused for the new file
  // and the inode comparison below is meaningful.
  const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  ASSERT_EQ(error_of(write_file_atomically(path, "new\n")), 0);

  EXPECT_EQ(read_file(path), "new\n");
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  char buffer[64] = {};
  const ssize_t got = read(reader, buffer, sizeof buffer - 1);
  (void)close(reader);
  // A failed read returns -1, which is turned into an empty string here instead of a huge length.
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0),
            "old contents, longer than the new ones\n");
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"report.xml"});
}

TEST(WriteFileAtomically, CreatesTheFileWithTheUmaskApplied) {
  // The expected mode is 0666 without the umask's bits: 027 leaves 0640, and 0777 leaves nothing.
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {0, 0666}, {027, 0640}, {0777, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    TempDir dir;
    const std::string path = dir.file("out");
    write_file(path, "replaced, and its mode with it");
    // No case expects 0751, so a mode carried over from the replaced file would be noticed.
    ASSERT_EQ(chmod(path.c_str(), 0751), 0);
    // The umask belongs to the whole process. It is restored before any assertion, since a failing
    // ASSERT returns and would leave it changed for later tests.
    const mode_t saved = umask(c.umask);
    const auto written = write_file_atomically(path, "data");
    umask(saved);
    ASSERT_EQ(error_of(written), 0);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

TEST(WriteFileAtomically, ARelativePathIsTakenFromTheWorkingDirectory) {
  TempDir dir;
  // Changing directory in a child leaves the test process where it was.
  const int status = in_child([&dir] {
    if (chdir(dir.path().c_str()) != 0) return kCannotSetUp;
    return error_of(write_file_atomically("plain.txt", "relative"));
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(read_file(dir.file("plain.txt")), "relative");
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"plain.txt"});
}

TEST(WriteFileAtomically, FailsWithoutTouchingTheDirectory) {
  TempDir dir;
  write_file(dir.file("file"), "a regular file");
  ASSERT_EQ(mkdir(dir.file("full").c_str(), 0755), 0);
  write_file(dir.file("full/inside"), "keeps the directory non-empty");
  ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0755), 0);
  const auto before = entries_of(dir.path());
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.file("missing/report.xml"), ENOENT},
      {dir.file("file/report.xml"), ENOTDIR},
      {"", ENOENT},
      {dir.path() + "/", EISDIR},
      {dir.file("full"), EISDIR},
      {dir.file("empty"), EISDIR},
      {dir.file("empty/"), EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(error_of(write_file_atomically(c.path, "never lands")), c.error);
    // This list also proves that "empty" still exists, since entries_of could not tell a vanished
    // directory from an empty one.
    EXPECT_EQ(entries_of(dir.path()), before);
    EXPECT_EQ(entries_of(dir.file("full")), std::vector<std::string>{"inside"});
    EXPECT_EQ(entries_of(dir.file("empty")), std::vector<std::string>{});
  }
  EXPECT_EQ(read_file(dir.file("file")), "a regular file");
}

TEST(WriteFileAtomically, AnUnwritableDirectoryIsPermissionDenied) {
  TempDir dir;
  // The unprivileged child must be able to search the parent, or EACCES could come from there
  // instead of from the locked directory.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string locked = dir.file("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  write_file(locked + "/report.xml", "old");
  // Without write permission no name can be created or replaced inside, while reading and
  // searching still work for the checks below.
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);

  const int status = in_child([&locked] {
    // Root is not held back by mode bits, so the refusal can only be seen as another user.
    if (!drop_privileges()) return kCannotDropPrivileges;
    return error_of(write_file_atomically(locked + "/report.xml", "new"));
  });
  if (status == kCannotDropPrivileges) GTEST_SKIP() << "cannot leave root to test permissions";
  EXPECT_EQ(status, EACCES);
  EXPECT_EQ(read_file(locked + "/report.xml"), "old");
  EXPECT_EQ(entries_of(locked), std::vector<std::string>{"report.xml"});
  // Deleting the file inside needs write permission on its directory, so it is given back.
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
}

TEST(WriteFileAtomically, DataThatDoesNotFitLeavesNoTemporaryFileBehind) {
  TempDir dir;
  const std::string path = dir.file("report.xml");
  write_file(path, "old");
  // Past the file-size limit a write fails with EFBIG (once SIGXFSZ, which
  // would end the process, is ignored), as it would on a full disk.
  const int status = in_child([&path] {
    // Both the soft and the hard limit drop to 100 bytes, well under the 4096 written. An
    // unprivileged process cannot raise a hard limit again, hence the child.
    const rlimit limit{100, 100};
    if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return kCannotSetUp;
    }
    return error_of(write_file_atomically(path, std::string(4096, 'x')));
  });
  EXPECT_EQ(status, EFBIG);
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"report.xml"});
}

TEST(WriteFileAtomically, KeepsLongNamesWithinTheNameLimit) {
  TempDir dir;
  // 255 bytes is the longest name common Linux filesystems accept, so a temporary name built by
  // adding to the target's would fail with ENAMETOOLONG.
  const std::string name(255, 'n');
  ASSERT_EQ(error_of(write_file_atomically(dir.file(name), "long")), 0);
  EXPECT_EQ(read_file(dir.file(name)), "long");
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{name});
}

}  // namespace
}  // namespace proctor
