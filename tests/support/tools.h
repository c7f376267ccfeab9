#pragma once

// Programs outside the project that some tests run: jq, xmllint and
// junitparser to read the machine formats back, prlimit and unshare to set
// up hostile surroundings. The test suite installs nothing; a test whose
// program is missing is skipped with the Debian package that brings it.
//
//   PROCTOR_NEED_PROGRAM("jq", "jq");
//   PROCTOR_NEED_PYTHON_MODULE("junitparser", "python3-junitparser");
//
// at the start of a test body (or a fixture's SetUp). Tests run programs
// with PATH=/usr/bin:/bin, so that is where a name is looked for.

#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"

namespace proctor::testing {

/// Why a test that runs `program` (an absolute path, or a name looked for
/// in /usr/bin and /bin) cannot run here; nothing when it can.
inline std::optional<std::string> missing_program(const std::string& program,
                                                  const std::string& package) {
  if (program.empty() || program.front() == '/') {
    if (!program.empty() && ::access(program.c_str(), X_OK) == 0) return std::nullopt;
  } else {
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
      if (::access((dir + program).c_str(), X_OK) == 0) return std::nullopt;
    }
  }
  return (program.empty() ? std::string("a program") : program) +
         " is missing: install the Debian package " + package;
}

/// Why a test that imports `module` into /usr/bin/python3 cannot run here;
/// nothing when it can.
inline std::optional<std::string> missing_python_module(const std::string& module,
                                                        const std::string& package) {
  if (auto python = missing_program("/usr/bin/python3", "python3")) return python;
  ChildProcess python;
  python.program = "/usr/bin/python3";
  python.args = {"python3", "-c", "import " + module};
  python.env = {"PATH=/usr/bin:/bin"};
  if (run_process(python).exit_status == 0) return std::nullopt;
  return "the Python module " + module + " is missing: install the Debian package " + package;
}

}  // namespace proctor::testing

#define PROCTOR_NEED_PROGRAM(program, package)                                              \
  do {                                                                                      \
    if (const auto proctor_missing = ::proctor::testing::missing_program(program, package)) \
      GTEST_SKIP() << *proctor_missing;                                                     \
  } while (false)

#define PROCTOR_NEED_PYTHON_MODULE(module, package)                                              \
  do {                                                                                           \
    if (const auto proctor_missing = ::proctor::testing::missing_python_module(module, package)) \
      GTEST_SKIP() << *proctor_missing;                                                          \
  } while (false)
