#pragma once

/// The constant records that PROCTOR_TEST and PROCTOR_BENCH leave in the
/// "proctor_records" linker section, and the attributes they carry. Shared by
/// the public header and the harness that reads the records.

#include <cstddef>
#include <cstdint>

namespace proctor {
class Bencher;
}  // namespace proctor

namespace proctor::detail {

/// What a record in the "proctor_records" section describes. Values are
/// stable; a new kind takes the next one.
enum class RecordKind : std::uint32_t {
  kTest = 1,
  kIntegrationSuite = 2,
  kBenchmark = 3,
  /// A parameterised test: one test per element of its range.
  kTestCases = 4,
};

/// The attributes of one test.
struct Attributes {
  bool ignored = false;
  bool should_fail = false;
  /// The text a should-fail test's message must contain; null for none.
  const char* expected_failure = nullptr;
  /// The time limit in whole milliseconds, rounded up; 0 for none.
  std::uint32_t timeout_ms = 0;
};

struct IgnoreAttribute {};

struct ShouldFailAttribute {
  const char* expected = nullptr;
  constexpr ShouldFailAttribute operator()(const char* text) const { return {text}; }
};

/// PROCTOR_TIMEOUT(seconds), already in milliseconds.
struct TimeoutAttribute {
  std::uint32_t milliseconds = 0;
};

/// Declared, never defined and not constexpr, like attribute_given_twice:
/// a time limit is a positive number of seconds, at most 4,000,000.
void timeout_must_be_positive_and_at_most_4e6_seconds();

/// `seconds` in whole milliseconds, rounded up, at least 1.
constexpr TimeoutAttribute timeout_attribute(double seconds) {
  // Written so that a NaN fails too.
  if (!(seconds > 0.0 && seconds <= 4e6)) timeout_must_be_positive_and_at_most_4e6_seconds();
  const double milliseconds = seconds * 1000.0;
  auto whole = static_cast<std::uint32_t>(milliseconds);
  if (static_cast<double>(whole) < milliseconds) ++whole;
  return {whole == 0 ? 1U : whole};
}

inline constexpr IgnoreAttribute kIgnore{};
inline constexpr ShouldFailAttribute kShouldFail{};

/// Declared, never defined and not constexpr: reaching it while a record is
/// constant-initialised turns a repeated attribute into a compile error that
/// names it.
void attribute_given_twice();

constexpr void add_attribute(Attributes& attributes, IgnoreAttribute) {
  if (attributes.ignored) attribute_given_twice();
  attributes.ignored = true;
}

constexpr void add_attribute(Attributes& attributes, ShouldFailAttribute should_fail) {
  if (attributes.should_fail) attribute_given_twice();
  attributes.should_fail = true;
  attributes.expected_failure = should_fail.expected;
}

constexpr void add_attribute(Attributes& attributes, TimeoutAttribute timeout) {
  if (attributes.timeout_ms != 0) attribute_given_twice();
  attributes.timeout_ms = timeout.milliseconds;
}

template <class... A>
constexpr Attributes collect_attributes(A... attributes) {
  Attributes result;
  (add_attribute(result, attributes), ...);
  return result;
}

/// Declared, never defined and not constexpr, like attribute_given_twice: a
/// benchmark's figures are its result, so it has no failure to expect.
void should_fail_is_for_tests_only();

constexpr void add_bench_attribute(Attributes& attributes, IgnoreAttribute ignore) {
  add_attribute(attributes, ignore);
}

// A template, so that the call is only checked where it is reached.
template <class Unused = void>
constexpr void add_bench_attribute(Attributes&, ShouldFailAttribute) {
  should_fail_is_for_tests_only();
}

/// Declared, never defined and not constexpr: a benchmark is measured, not
/// held to a time limit.
void timeout_is_for_tests_only();

template <class Unused = void>
constexpr void add_bench_attribute(Attributes&, TimeoutAttribute) {
  timeout_is_for_tests_only();
}

/// The attributes of a benchmark: PROCTOR_IGNORE, at most once.
template <class... A>
constexpr Attributes collect_bench_attributes(A... attributes) {
  Attributes result;
  (add_bench_attribute(result, attributes), ...);
  return result;
}

/// One registered test or benchmark, or the integration-suite declaration,
/// as the harness reads it from a PackedRecord.
struct TestRecord {
  RecordKind kind = RecordKind::kTest;
  std::uint32_t line = 0;
  const char* identifier = "";
  const char* file = "";
  /// The compiler's spelling of a function declared beside the test (its
  /// __PRETTY_FUNCTION__), from which the namespaces are read; null for the
  /// identifier alone.
  const char* scope = nullptr;
  /// The body of a test; null for a benchmark.
  void (*body)() = nullptr;
  Attributes attributes{};
  /// The body of a benchmark, which receives the timer; null for a test.
  void (*bench_body)(Bencher& timer) = nullptr;
  /// Of a parameterised test (kTestCases): the number of elements of its
  /// range, and the body that runs the element at an index. Null otherwise.
  std::size_t (*case_count)() = nullptr;
  void (*case_body)(std::size_t index) = nullptr;
};

inline constexpr TestRecord kIntegrationSuiteRecord{RecordKind::kIntegrationSuite};

/// A record as the public macros leave it in the "proctor_records" linker
/// section: eleven 32-bit words, the text and the functions as offsets from
/// the word that holds them (0 for none), so that the loader relocates
/// nothing and the harness reads them without touching the code.
///
///   size (bytes) | kind | line | flags | timeout_ms |
///   identifier | file | scope | run | case_count | details
///
/// `flags` has bit 0 for PROCTOR_IGNORE and bit 1 for PROCTOR_SHOULD_FAIL;
/// `identifier`, `file` and `scope` are strings, `scope` the spelling of
/// the function beside the test that leaves the record (its
/// __PRETTY_FUNCTION__), from which the namespaces are read. `run` is the
/// body of the kind: a `void ()` for a test, `void (Bencher&)` for a
/// benchmark, `void (std::size_t)` for a parameterised test, whose
/// `case_count` is a `std::size_t ()`. `details` is that function beside
/// the test, a `const char* ()` that gives the text a should-fail test
/// expects (null for any). `size` comes first, so that records of a later,
/// longer layout can be stepped over.
struct PackedRecord {
  std::uint32_t size;
  std::uint32_t kind;
  std::uint32_t line;
  std::uint32_t flags;
  std::uint32_t timeout_ms;
  std::int32_t identifier;
  std::int32_t file;
  std::int32_t scope;
  std::int32_t run;
  std::int32_t case_count;
  std::int32_t details;
};

inline constexpr std::uint32_t kIgnoredFlag = 1;
inline constexpr std::uint32_t kShouldFailFlag = 2;

/// A test made while the program starts (by a layer that reads another
/// framework's definitions), where the linker-section records cannot name
/// it: `name` is its full proctor name and `foreign_name` its name in that
/// framework, both copied; `attributes` as a record's (its expected text,
/// if any, must outlive the run). The harness runs it as `run(context)`.
/// Call before the harness collects the tests.
void register_runtime_test(const char* name, const char* foreign_name, const char* file,
                           unsigned line, const Attributes& attributes, void (*run)(std::size_t),
                           std::size_t context);

constexpr std::uint32_t record_flags(const Attributes& attributes) {
  return (attributes.ignored ? kIgnoredFlag : 0U) | (attributes.should_fail ? kShouldFailFlag : 0U);
}

}  // namespace proctor::detail
