#include "runner/registry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The linker defines these around the "proctor_records" section; weak, so
// that an executable without a single test still links (both are then
// null).
extern "C" {
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's name
extern const char __start_proctor_records[] __attribute__((weak));
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's name
extern const char __stop_proctor_records[] __attribute__((weak));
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
  // Collects the records that `for_each_record` hands, one at a time, to
  // the function it is given.
  template <class ForEachRecord>
  static CollectedTests build(std::size_t expected, const ForEachRecord& for_each_record) {
    Registry registry;
    // Every name back to back in one string; each entry's name is viewed
    // in it once it stops growing.
    std::string names;
    std::vector<std::size_t> name_ends;
    std::vector<TestEntry> entries;
    entries.reserve(expected);
    name_ends.reserve(expected);
    const auto add = [&](const TestEntry& entry, std::string_view name) {
      names += name;
      name_ends.push_back(names.size());
      entries.push_back(entry);
    };
    for_each_record([&](const detail::TestRecord* record) { add_record(registry, record, add); });

    // One block holds every name, so the entries' views stay valid however
    // the registry is moved.
    registry.names_ = std::make_unique<char[]>(names.size() + 1);
    std::memcpy(registry.names_.get(), names.data(), names.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entries[i].name = std::string_view(registry.names_.get() + start, name_ends[i] - start);
      start = name_ends[i];
    }
    std::string().swap(names);
    std::vector<std::size_t>().swap(name_ends);
    return finish(std::move(registry), std::move(entries));
  }

  template <class Add>
  static void add_record(Registry& registry, const detail::TestRecord* record, const Add& add) {
    {
      if (record == nullptr) return;
      switch (record->kind) {
        case detail::RecordKind::kIntegrationSuite: registry.integration_suite_ = true; return;
        case detail::RecordKind::kTest:
        case detail::RecordKind::kBenchmark:
        case detail::RecordKind::kTestCases: break;
        default: return;
      }
      std::string name = record->scope != nullptr
                             ? full_test_name(record->scope, record->identifier)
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
          add(entry, name);
          return;
        }
        for (std::size_t index = 0; index < count; ++index) {
          entry.case_index = index;
          add(entry, name + '[' + std::to_string(index) + ']');
        }
        return;
      }
      if (entry.benchmark) {
        entry.bench_body = record->bench_body;
      } else {
        entry.body = record->body;
      }
      add(entry, name);
    }
  }

  static CollectedTests finish(Registry registry, std::vector<TestEntry> entries) {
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
  return RegistryBuilder::build(records.size(), [records](const auto& visit) {
    for (const detail::TestRecord* record : records) visit(record);
  });
}

namespace {

static_assert(sizeof(detail::PackedRecord) == 44 && alignof(detail::PackedRecord) == 4,
              "the public macros write records of eleven words");

// The function at the offset held by `field`; null for 0.
template <class Function>
Function* at_offset(const std::int32_t& field) {
  if (field == 0) return nullptr;
  const auto here = reinterpret_cast<std::uintptr_t>(&field);
  return reinterpret_cast<Function*>(here + static_cast<std::uintptr_t>(std::intptr_t{field}));
}

// The string at the offset held by `field`; "" for 0.
const char* text_at(const std::int32_t& field) {
  if (field == 0) return "";
  return reinterpret_cast<const char*>(&field) + field;
}

// The record that `packed` describes. Only a should-fail test's expected
// text is asked of the function beside it: the rest is read from the
// record and the strings, so collecting touches no test's code.
detail::TestRecord unpack(const detail::PackedRecord& packed) {
  detail::TestRecord record;
  record.kind = static_cast<detail::RecordKind>(packed.kind);
  record.line = packed.line;
  record.attributes.ignored = (packed.flags & detail::kIgnoredFlag) != 0;
  record.attributes.should_fail = (packed.flags & detail::kShouldFailFlag) != 0;
  record.attributes.timeout_ms = packed.timeout_ms;
  record.identifier = text_at(packed.identifier);
  record.file = text_at(packed.file);
  record.scope = packed.scope != 0 ? text_at(packed.scope) : nullptr;
  if (record.attributes.should_fail) {
    if (auto* details = at_offset<const char*()>(packed.details)) {
      record.attributes.expected_failure = details();
    }
  }
  switch (record.kind) {
    case detail::RecordKind::kTest: record.body = at_offset<void()>(packed.run); break;
    case detail::RecordKind::kBenchmark:
      record.bench_body = at_offset<void(Bencher&)>(packed.run);
      break;
    case detail::RecordKind::kTestCases:
      record.case_body = at_offset<void(std::size_t)>(packed.run);
      record.case_count = at_offset<std::size_t()>(packed.case_count);
      break;
    case detail::RecordKind::kIntegrationSuite: break;
  }
  return record;
}

}  // namespace

CollectedTests collect_linked_tests() {
  if (__start_proctor_records == nullptr || __stop_proctor_records == nullptr) {
    return Registry();
  }
  const char* const begin = __start_proctor_records;
  const char* const end = __stop_proctor_records;
  constexpr std::size_t kWords = sizeof(std::uint32_t);
  return RegistryBuilder::build(
      static_cast<std::size_t>(end - begin) / sizeof(detail::PackedRecord),
      [begin, end](const auto& visit) {
        for (const char* at = begin; end - at >= static_cast<std::ptrdiff_t>(kWords);) {
          std::uint32_t size = 0;
          std::memcpy(&size, at, sizeof size);
          // A record's size is at least its own layout's and a whole number
          // of words; anything else is not a record, and ends the walk.
          if (size < sizeof(detail::PackedRecord) || size % kWords != 0 ||
              static_cast<std::size_t>(end - at) < size) {
            break;
          }
          // In place: the offsets count from the words in the section. The
          // section is word-aligned, as the records are.
          const auto* in_place = reinterpret_cast<const detail::PackedRecord*>(at);
          const detail::TestRecord record = unpack(*in_place);
          visit(&record);
          at += size;
        }
      });
}

}  // namespace proctor
