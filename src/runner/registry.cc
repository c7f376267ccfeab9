#include "runner/registry.h"

#include <algorithm>
#include <cstring>

// The linker defines these around the "proctor_tests" section; weak, so that
// an executable without a single test still links (both are then null).
extern "C" {
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's name
extern const proctor::detail::TestRecord* const __start_proctor_tests[] __attribute__((weak));
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's name
extern const proctor::detail::TestRecord* const __stop_proctor_tests[] __attribute__((weak));
}

namespace proctor {

namespace {

constexpr std::string_view kScopeFunctionPrefix = "proctor_detail_name_";
constexpr std::string_view kGccAnonymous = "{anonymous}";
constexpr std::string_view kClangAnonymous = "(anonymous namespace)";

bool is_identifier_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '_' || byte == '$' || byte >= 0x80;
}

std::string location(const TestEntry& entry) {
  return std::string(entry.source_path) + ':' + std::to_string(entry.start_line);
}

}  // namespace

std::string full_test_name(std::string_view pretty_function, std::string_view identifier) {
  std::string function(kScopeFunctionPrefix);
  function += identifier;
  function += '(';
  const std::size_t at = pretty_function.rfind(function);
  if (at == std::string_view::npos) return std::string(identifier);

  // Walk the qualifiers backwards from the function name: each one is an
  // identifier or an anonymous namespace followed by "::". The return type
  // before them ends in a space or '*', which stops the walk.
  std::vector<std::string_view> namespaces;
  std::string_view before = pretty_function.substr(0, at);
  while (before.size() >= 2 && before.substr(before.size() - 2) == "::") {
    before.remove_suffix(2);
    if (before.ends_with(kGccAnonymous)) {
      before.remove_suffix(kGccAnonymous.size());
      continue;
    }
    if (before.ends_with(kClangAnonymous)) {
      before.remove_suffix(kClangAnonymous.size());
      continue;
    }
    std::size_t start = before.size();
    while (start > 0 && is_identifier_byte(before[start - 1])) --start;
    if (start == before.size()) break;
    namespaces.push_back(before.substr(start));
    before = before.substr(0, start);
  }

  std::string name;
  for (auto it = namespaces.rbegin(); it != namespaces.rend(); ++it) {
    name += *it;
    name += "::";
  }
  name += identifier;
  return name;
}

std::string DuplicateTestName::message() const {
  if (first_is_benchmark == second_is_benchmark) {
    return std::string(first_is_benchmark ? "two benchmarks" : "two tests") + " are named `" +
           name + "`: one at " + first_location + " and one at " + second_location;
  }
  const auto kind = [](bool benchmark) { return benchmark ? "benchmark" : "test"; };
  return "a test and a benchmark are named `" + name + "`: the " + kind(first_is_benchmark) +
         " at " + first_location + " and the " + kind(second_is_benchmark) + " at " +
         second_location;
}

struct RegistryBuilder {
  static CollectedTests build(std::span<const detail::TestRecord* const> records) {
    Registry registry;
    std::vector<std::string> names;
    std::vector<TestEntry> entries;
    std::size_t name_bytes = 0;
    for (const detail::TestRecord* record : records) {
      if (record == nullptr) continue;
      switch (record->kind) {
        case detail::RecordKind::kIntegrationSuite: registry.integration_suite_ = true; continue;
        case detail::RecordKind::kTest:
        case detail::RecordKind::kBenchmark:
        case detail::RecordKind::kTestCases: break;
        default: continue;
      }
      std::string name = record->scope != nullptr
                             ? full_test_name(record->scope(), record->identifier)
                             : std::string(record->identifier);
      TestEntry entry;
      entry.benchmark = record->kind == detail::RecordKind::kBenchmark;
      entry.ignored = record->attributes.ignored;
      // A benchmark expects no failure and has no time limit; the public
      // header refuses to compile one that says otherwise.
      entry.should_fail = !entry.benchmark && record->attributes.should_fail;
      if (entry.should_fail && record->attributes.expected_failure != nullptr) {
        entry.expected_failure = record->attributes.expected_failure;
      }
      if (!entry.benchmark) entry.timeout_ms = record->attributes.timeout_ms;
      entry.source_path = record->file;
      entry.start_line = record->line;
      if (record->kind == detail::RecordKind::kTestCases) {
        // One entry per element of the range, evaluated now, named
        // "{name}[{index}]".
        entry.case_body = record->case_body;
        std::size_t count = 0;
        try {
          if (record->case_count != nullptr) count = record->case_count();
        } catch (...) {
          // A range that throws is one test under the plain name, whose
          // run evaluates the range again and fails with what it throws.
          entry.case_index = kRangeThrew;
          names.push_back(std::move(name));
          name_bytes += names.back().size();
          entries.push_back(entry);
          continue;
        }
        for (std::size_t index = 0; index < count; ++index) {
          names.push_back(name + '[' + std::to_string(index) + ']');
          name_bytes += names.back().size();
          entry.case_index = index;
          entries.push_back(entry);
        }
        continue;
      }
      if (entry.benchmark) {
        entry.bench_body = record->bench_body;
      } else {
        entry.body = record->body;
      }
      names.push_back(std::move(name));
      name_bytes += names.back().size();
      entries.push_back(entry);
    }

    // One block holds every name, so the entries' views stay valid however
    // the registry is moved.
    registry.names_ = std::make_unique<char[]>(name_bytes + 1);
    char* next = registry.names_.get();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The names lie back to back, viewed by length, without terminators.
      // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
      std::memcpy(next, names[i].data(), names[i].size());
      entries[i].name = std::string_view(next, names[i].size());
      next += names[i].size();
    }

    std::sort(entries.begin(), entries.end(), [](const TestEntry& a, const TestEntry& b) {
      if (a.name != b.name) return test_name_less(a.name, b.name);
      if (a.source_path != b.source_path) return a.source_path < b.source_path;
      return a.start_line < b.start_line;
    });
    const auto duplicate =
        std::adjacent_find(entries.begin(), entries.end(),
                           [](const TestEntry& a, const TestEntry& b) { return a.name == b.name; });
    if (duplicate != entries.end()) {
      return DuplicateTestName{std::string(duplicate->name), location(duplicate[0]),
                               location(duplicate[1]), duplicate[0].benchmark,
                               duplicate[1].benchmark};
    }
    registry.tests_ = std::move(entries);
    return registry;
  }
};

CollectedTests collect_tests(std::span<const detail::TestRecord* const> records) {
  return RegistryBuilder::build(records);
}

CollectedTests collect_linked_tests() {
  if (__start_proctor_tests == nullptr || __stop_proctor_tests == nullptr) {
    return Registry();
  }
  return collect_tests(std::span<const detail::TestRecord* const>(
      __start_proctor_tests,
      static_cast<std::size_t>(__stop_proctor_tests - __start_proctor_tests)));
}

}  // namespace proctor
