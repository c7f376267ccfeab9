#include "process/coverage.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

// The coverage runtimes' entry points, weak: defined only when the
// executable is linked with one of them, null otherwise.
//
// gcov (libgcov.a of g++ 12): __gcov_dump writes the counters of every
// instrumented module, but it and __gcov_reset sit in archive members of
// their own, which a weak reference does not pull in: they are there when
// something else in the executable calls them, or the link asks for them
// (-Wl,-u,__gcov_dump,-u,__gcov_reset). __gcov_exit, which the destructor
// of every instrumented object calls at exit, is linked whenever anything
// is instrumented, and writes this executable's counters.
//
// clang (libclang_rt.profile): these functions are linked with the runtime.
// The raw profile goes to the file LLVM_PROFILE_FILE names (default.profraw
// without it). The runtime expands "%p" there once, when the process
// starts, so a forked process would append to its parent's file, at the
// same time as other processes may; a worker therefore names its own.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void __gcov_dump() __attribute__((weak));
extern "C" void __gcov_exit() __attribute__((weak));
extern "C" void __gcov_reset() __attribute__((weak));
extern "C" int __llvm_profile_write_file() __attribute__((weak));
extern "C" void __llvm_profile_reset_counters() __attribute__((weak));
extern "C" void __llvm_profile_set_filename(const char*) __attribute__((weak));
// NOLINTEND(bugprone-reserved-identifier)

namespace proctor {

void write_coverage_counters() {
  if (__gcov_dump != nullptr) {
    __gcov_dump();
  } else if (__gcov_exit != nullptr) {
    __gcov_exit();
  }
  // The runtime reports its own failures on standard error.
  if (__llvm_profile_write_file != nullptr) (void)__llvm_profile_write_file();
}

void reset_coverage_counters() {
  if (__gcov_reset != nullptr) __gcov_reset();
  if (__llvm_profile_reset_counters != nullptr) __llvm_profile_reset_counters();
}

bool coverage_counters_resettable() {
  const bool gcov = __gcov_dump != nullptr || __gcov_exit != nullptr;
  return !gcov || __gcov_reset != nullptr;
}

bool coverage_linked() {
  return __gcov_dump != nullptr || __gcov_exit != nullptr || __llvm_profile_write_file != nullptr;
}

void name_own_coverage_file() {
  if (__llvm_profile_set_filename == nullptr) return;
  const char* const pattern = std::getenv("LLVM_PROFILE_FILE");
  if (pattern == nullptr) return;
  // The pattern with this process's id in place of each "%p": the runtime
  // takes a new name only when it differs from the one it has, and then
  // expands the other specifiers as it did for the pattern.
  const std::string pid = std::to_string(getpid());
  std::string name;
  bool replaced = false;
  for (std::string_view rest = pattern; !rest.empty();) {
    const std::size_t at = rest.find("%p");
    name += rest.substr(0, at);
    if (at == std::string_view::npos) break;
    name += pid;
    replaced = true;
    rest.remove_prefix(at + 2);
  }
  // Without "%p" every process writes the one file, as the user asked.
  if (replaced) __llvm_profile_set_filename(name.c_str());
}

}  // namespace proctor
