#include "runner/coverage.h"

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
// clang (libclang_rt.profile): both functions are linked with the runtime.
// The raw profile goes to the file LLVM_PROFILE_FILE names (default.profraw
// without it); a worker appends to the file the harness's pattern named, so
// "%p" there is the harness's process id.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void __gcov_dump() __attribute__((weak));
extern "C" void __gcov_exit() __attribute__((weak));
extern "C" void __gcov_reset() __attribute__((weak));
extern "C" int __llvm_profile_write_file() __attribute__((weak));
extern "C" void __llvm_profile_reset_counters() __attribute__((weak));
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

}  // namespace proctor
