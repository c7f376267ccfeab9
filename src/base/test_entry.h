#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/elapsed.h"

namespace proctor {

class Bencher;

/// One entry of a test table: a test or a benchmark with its attributes.
struct TestEntry {
  /// The full name: enclosing named namespaces and the identifier, joined by
  /// "::".
  std::string_view name{};
  bool benchmark = false;
  bool ignored = false;
  /// The test passes exactly when it fails (by an assertion, an explicit
  /// failure or an uncaught exception) and, when `expected_failure` is not
  /// empty, its failure message contains that text.
  bool should_fail = false;
  std::string_view expected_failure{};
  std::string_view source_path{};
  std::uint32_t start_line = 0;
  /// The test's own time limit in milliseconds; 0 for none (the run's
  /// default then applies).
  std::uint32_t timeout_ms = 0;
  /// The test body; null for a benchmark, and in tables built by tests of
  /// the harness.
  void (*body)() = nullptr;
  /// The benchmark body, which receives the timer; null for a test.
  void (*bench_body)(Bencher& timer) = nullptr;
};

/// The ordered, immutable table of tests handed to the harness.
using TestTable = std::span<const TestEntry>;

enum class TestOutcome : unsigned char { kPassed, kFailed, kIgnored };

/// How one test ended, as the reports see it.
struct TestResult {
  const TestEntry* entry = nullptr;
  TestOutcome outcome = TestOutcome::kPassed;
  /// How long the test ran; zero for an ignored test.
  Elapsed duration{};
  /// Everything the test wrote to its standard output and error, in the
  /// order written (empty without capture).
  std::string output{};
  /// Why the test failed, without a final newline; empty unless failed.
  std::string failure{};
};

}  // namespace proctor
