#pragma once

#include <algorithm>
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
  /// The name the test has in the framework its source was written for
  /// ("Suite.Name" for a test in GoogleTest's dialect); empty for a test
  /// written for proctor.
  std::string_view foreign_name{};
  /// Of a test registered at run time: where it came in the registration
  /// (from 1), the order its framework runs it in; 0 for any other test.
  std::uint32_t sequence = 0;
  bool benchmark = false;
  bool ignored = false;
  /// The test passes exactly when it fails (by an assertion, an explicit
  /// failure or an uncaught exception) and, when `expected_failure` is not
  /// empty, its failure message contains that text.
  bool should_fail = false;
  std::string_view expected_failure{};
  std::string_view source_path{};
  std::uint32_t start_line = 0;
  /// The test's own time limit (PROCTOR_TIMEOUT) in whole milliseconds; 0
  /// for none (the run's default then applies).
  std::uint32_t timeout_ms = 0;
  /// The test body; null for a benchmark, and in tables built by tests of
  /// the harness.
  void (*body)() = nullptr;
  /// The benchmark body, which receives the timer; null for a test.
  void (*bench_body)(Bencher& timer) = nullptr;
  /// The body of a parameterised test and the index of this entry's element
  /// in its range; null and 0 for anything else.
  void (*case_body)(std::size_t index) = nullptr;
  std::size_t case_index = 0;
};

/// The order of test names: byte order, except that the cases of one
/// parameterised test ("name[2]", "name[10]") go by index. Only those
/// names hold a '[', right after the test's name, so the cases of a test
/// stay together where byte order puts them; instances named by words
/// ("name[alpha]", from the GoogleTest dialect) go by bytes.
inline bool test_name_less(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at < common && a[at] == b[at]) ++at;
  // Inside the index of two cases of the same test when the common part
  // ends in '[' and digits.
  std::size_t start = at;
  while (start > 0 && a[start - 1] >= '0' && a[start - 1] <= '9') --start;
  if (start == 0 || a[start - 1] != '[' || at == a.size() || at == b.size()) return a < b;
  // Both end in a number there ("[12]"); names of instances that are words
  // ("[alpha]") go by bytes.
  const auto index_from = [start](std::string_view name) {
    if (name.size() < start + 2 || name.back() != ']') return false;
    for (std::size_t i = start; i + 1 < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
  };
  if (!index_from(a) || !index_from(b)) return a < b;
  // Decimal numbers without leading zeros: the shorter is the smaller.
  const std::size_t a_digits = a.size() - 1 - start;
  const std::size_t b_digits = b.size() - 1 - start;
  if (a_digits != b_digits) return a_digits < b_digits;
  return a < b;
}

/// The case_index of the one entry of a parameterised test whose range threw
/// when the tests were collected: its body evaluates the range again.
inline constexpr std::size_t kRangeThrew = static_cast<std::size_t>(-1);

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
