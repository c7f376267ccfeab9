#pragma once

#include <cstddef>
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
  /// The test body; null for a benchmark, and in tables built by tests of
  /// the harness.
  void (*body)() = nullptr;
  /// The benchmark body, which receives the timer; null for a test.
  void (*bench_body)(Bencher& timer) = nullptr;
  /// The body of a parameterised test and the index of this entry's element
  /// in its range; null and 0 for anything else.
  void (*case_body)(std::size_t index) = nullptr;
  std::size_t case_index = 0;
  /// The test's time limit (PROCTOR_TIMEOUT) in whole milliseconds; 0 for
  /// none.
  std::uint32_t timeout_ms = 0;
};

/// The order of test names: byte order, except that the cases of one
/// parameterised test ("name[2]", "name[10]") go by index. Only those
/// names hold a '[', right after the test's name, so the cases of a test
/// stay together where byte order puts them.
inline bool test_name_less(std::string_view a, std::string_view b) {
  const auto split = [](std::string_view name, std::string_view& index) {
    const std::size_t open = name.find('[');
    if (open == std::string_view::npos || !name.ends_with(']')) return name;
    index = name.substr(open + 1, name.size() - open - 2);
    return name.substr(0, open);
  };
  std::string_view a_index;
  std::string_view b_index;
  const std::string_view a_test = split(a, a_index);
  const std::string_view b_test = split(b, b_index);
  if (a_test != b_test || a_index.empty() || b_index.empty()) return a < b;
  // Decimal numbers without leading zeros: the shorter is the smaller.
  if (a_index.size() != b_index.size()) return a_index.size() < b_index.size();
  return a_index < b_index;
}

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
