#pragma once

/// The constant records that PROCTOR_TEST leaves in the "proctor_tests"
/// linker section, and the attributes they carry. Shared by the public
/// header and the harness that reads the records.

#include <cstdint>

namespace proctor::detail {

/// What a record in the "proctor_tests" section describes. Values are
/// stable: records of benchmarks will take the next one.
enum class RecordKind : std::uint32_t {
  kTest = 1,
  kIntegrationSuite = 2,
};

/// The attributes of one test.
struct Attributes {
  bool ignored = false;
  bool should_fail = false;
  /// The text a should-fail test's message must contain; null for none.
  const char* expected_failure = nullptr;
};

struct IgnoreAttribute {};

struct ShouldFailAttribute {
  const char* expected = nullptr;
  constexpr ShouldFailAttribute operator()(const char* text) const { return {text}; }
};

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

template <class... A>
constexpr Attributes collect_attributes(A... attributes) {
  Attributes result;
  (add_attribute(result, attributes), ...);
  return result;
}

/// One registered test, or the integration-suite declaration. Constant
/// data: every field is fixed at compile time.
struct TestRecord {
  RecordKind kind = RecordKind::kTest;
  std::uint32_t line = 0;
  const char* identifier = "";
  const char* file = "";
  /// Returns the compiler's spelling of a function declared beside the test
  /// (its __PRETTY_FUNCTION__), from which the namespaces are read.
  const char* (*scope)() = nullptr;
  void (*body)() = nullptr;
  Attributes attributes{};
};

inline constexpr TestRecord kIntegrationSuiteRecord{RecordKind::kIntegrationSuite};

}  // namespace proctor::detail
