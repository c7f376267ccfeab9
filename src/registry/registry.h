#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/test_entry.h"
#include "proctor/detail/record.h"

namespace proctor {

/// The tests and benchmarks of an executable, sorted by full name
/// (test_name_less: byte order, the cases of a parameterised test by
/// index), with the names they view. Move-only: the entries point into
/// storage it owns.
class Registry {
 public:
  Registry() = default;
  Registry(Registry&&) = default;
  Registry& operator=(Registry&&) = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  std::span<const TestEntry> tests() const { return tests_; }
  /// Whether the executable declared itself an integration suite.
  bool integration_suite() const { return integration_suite_; }

 private:
  friend struct RegistryBuilder;
  std::vector<TestEntry> tests_;
  // On the heap, so that moving the registry moves no character.
  std::unique_ptr<std::string> names_;
  bool integration_suite_ = false;
};

/// Two entries that share a full name: tests, benchmarks, or one of each.
struct DuplicateTestName {
  std::string name;
  std::string first_location;   ///< "path:line"
  std::string second_location;  ///< "path:line"
  bool first_is_benchmark = false;
  bool second_is_benchmark = false;

  /// "two tests are named `{name}`: one at {first} and one at {second}";
  /// "two benchmarks are named ..." alike; for one of each, "a test and a
  /// benchmark are named `{name}`: the test at {path:line} and the
  /// benchmark at {path:line}", the two in (path, line) order.
  std::string message() const;
};

/// The registry, or the first two entries that share a name.
using CollectedTests = Expected<Registry, DuplicateTestName>;

/// Builds the registry from `records`: test and benchmark records become
/// entries (`benchmark` set for the latter), a parameterised test's record
/// one entry per element of its range ("{name}[{index}]", the range
/// evaluated here), the integration-suite
/// declaration sets the flag, records of kinds this harness does not know
/// are skipped. Of several entries sharing a name, the error names the
/// first two in (path, line) order.
CollectedTests collect_tests(std::span<const detail::TestRecord* const> records);

/// collect_tests over the records linked into this executable; an
/// executable without tests gives an empty registry.
CollectedTests collect_linked_tests();

/// The full name of the test `identifier` from the spelling of its scope
/// function (see TestRecord::scope), g++'s or clang's: the named
/// namespaces before the function name, without anonymous ones, then the
/// identifier. A spelling that does not contain the function gives the
/// identifier alone.
std::string full_test_name(std::string_view pretty_function, std::string_view identifier);

}  // namespace proctor
