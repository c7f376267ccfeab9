#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include "base/output.h"
#include "base/test_entry.h"
#include "terminal/console_output.h"
#include "terminal/terminfo.h"

namespace proctor::testing {

/// Records every write(2) a sink makes through its Output, and can fail the
/// n-th call (counting from 0) with an errno.
struct WriteLog {
  std::vector<std::string> calls;
  int fail_call = -1;
  int fail_errno = EPIPE;

  static WriteLog*& current() {
    static WriteLog* log = nullptr;
    return log;
  }

  static ssize_t write(int, const void* data, size_t size) {
    WriteLog& log = *current();
    if (static_cast<int>(log.calls.size()) == log.fail_call) {
      log.calls.emplace_back("<failed>");
      errno = log.fail_errno;
      return -1;
    }
    log.calls.emplace_back(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
  }

  std::string joined() const {
    std::string all;
    for (const auto& c : calls) all += c;
    return all;
  }
};

/// Installs a WriteLog for the lifetime of the fixture object.
class ScopedWriteLog {
 public:
  ScopedWriteLog() { WriteLog::current() = &log_; }
  ~ScopedWriteLog() { WriteLog::current() = nullptr; }
  WriteLog& log() { return log_; }
  Output& output() { return out_; }

 private:
  WriteLog log_;
  Output out_{1, &WriteLog::write};
};

/// A console output onto `out` with a real terminal: the built-in cygwin
/// description, whose colours are ESC "[3{n}m" and whose reset is ESC "[0m".
inline ConsoleOutput cygwin_console(Output& out) {
  return ConsoleOutput(out, Terminal(TerminalDescription::builtin_cygwin()));
}

/// A finished test for the per-test events.
inline TestResult result_of(const TestEntry& entry, TestOutcome outcome, Elapsed duration = {},
                            std::string output = {}, std::string failure = {}) {
  TestResult result;
  result.entry = &entry;
  result.outcome = outcome;
  result.duration = duration;
  result.output = std::move(output);
  result.failure = std::move(failure);
  return result;
}

}  // namespace proctor::testing
