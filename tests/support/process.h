#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace proctor::testing {

/// Where the child's standard output goes.
enum class StdoutMode {
  kPipe,        ///< captured through a pipe
  kClosedPipe,  ///< a pipe whose reading end is already closed
  kDevFull,     ///< /dev/full: every write fails with ENOSPC
  kClosed,      ///< descriptor 1 closed at start
  kFile,        ///< the file `stdout_file`, created or truncated
  kTerminal,    ///< the slave of a new pseudo-terminal, captured from the master
};

struct ChildProcess {
  /// The whole argument vector, argv[0] included. Empty means just the
  /// program path.
  std::vector<std::string> args;
  /// The executable to start; the built proctor by default.
  std::string program;
  /// The complete environment, "NAME=value" each; nothing is inherited.
  std::vector<std::string> env;
  StdoutMode stdout_mode = StdoutMode::kPipe;
  std::string stdout_file;
  bool close_stdin = false;
  bool close_stderr = false;
  std::string cwd;
  std::optional<mode_t> umask;
};

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_status = -1;  ///< -1 when the child did not exit normally
  int signal = 0;        ///< the signal that ended the child, if any
};

/// The path of the proctor executable under test.
std::string proctor_path();

/// Starts the child, collects its output and waits for it (at most 20 s,
/// then it is killed).
ProcessResult run_process(const ChildProcess& spec);

/// Convenience: proctor with `args` after the program path and `env`.
ProcessResult run_proctor(std::vector<std::string> args, std::vector<std::string> env = {});

/// A fresh temporary directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// Runs `body` in a forked child and returns its exit status, or -1 when it
/// did not exit normally.
int in_child(const std::function<int()>& body);

/// Leaves root for the unprivileged "nobody", so that permission bits apply
/// to this process; does nothing for a process that is not root. Meant for
/// a child made by in_child.
bool drop_privileges();

/// Whole-file helpers for checking what the child left on disk.
std::optional<std::string> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

}  // namespace proctor::testing
