#pragma once

namespace proctor {

/// Coverage counters of a build instrumented for coverage: g++ `--coverage`
/// (gcov) and clang `-fprofile-instr-generate` (source-based). Their runtimes
/// write the counters from an exit handler, which a process that leaves
/// through _exit never runs, so every such way out calls
/// write_coverage_counters first. In a build without coverage both
/// functions do nothing but test a null pointer.

/// Writes this process's counters now (gcov merges them into the .gcda
/// files; clang writes a raw profile to LLVM_PROFILE_FILE's file).
void write_coverage_counters();

/// Zeroes the counters a freshly forked worker inherited from the harness,
/// which the harness writes itself. Where the runtime cannot (gcov without
/// its reset linked), code that ran before the fork is counted once more per
/// worker; what the worker runs is counted once either way.
void reset_coverage_counters();

/// Whether reset_coverage_counters zeroes every counter there is: true
/// without coverage, with clang's runtime, and with gcov's when its reset
/// is linked. A forked process that writes its counters without a reset
/// counts once more what its parent had run.
bool coverage_counters_resettable();

/// In a freshly forked worker: where LLVM_PROFILE_FILE's pattern has "%p",
/// points clang's runtime at a file of this process's own (the runtime
/// expanded "%p" with the harness's id when it started), so that no two
/// workers append to one file at once. Does nothing otherwise.
void name_own_coverage_file();

/// Whether a coverage runtime is linked, which writes its counters, maybe
/// to one shared file, when a process leaves.
bool coverage_linked();

}  // namespace proctor
