#include "registry/registry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "registry/runtime_tests.h"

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

namespace {

// Appends the full name of the test `identifier` to `out` (see
// full_test_name), without building anything on the way.
void append_full_test_name(std::string& out, std::string_view pretty_function,
                           std::string_view identifier) {
  // The scope function is "proctor_detail_name_{identifier}(".
  std::size_t at = pretty_function.size();
  while (true) {
    at = at == 0 ? std::string_view::npos : pretty_function.rfind(kScopeFunctionPrefix, at - 1);
    if (at == std::string_view::npos) {
      out += identifier;
      return;
    }
    const std::string_view after = pretty_function.substr(at + kScopeFunctionPrefix.size());
    if (after.starts_with(identifier) && after.substr(identifier.size()).starts_with('(')) break;
  }

  // Walk the qualifiers backwards from the function name: each one is an
  // identifier or an anonymous namespace followed by "::". The return type
  // before them ends in a space or '*', which stops the walk.
  std::string_view before = pretty_function.substr(0, at);
  std::size_t first = at;
  while (before.size() >= 2 && before.substr(before.size() - 2) == "::") {
    std::string_view qualifier = before.substr(0, before.size() - 2);
    if (qualifier.ends_with(kGccAnonymous)) {
      qualifier.remove_suffix(kGccAnonymous.size());
    } else if (qualifier.ends_with(kClangAnonymous)) {
      qualifier.remove_suffix(kClangAnonymous.size());
    } else {
      std::size_t start = qualifier.size();
      while (start > 0 && is_identifier_byte(qualifier[start - 1])) --start;
      if (start == qualifier.size()) break;
      qualifier = qualifier.substr(0, start);
    }
    before = qualifier;
    first = qualifier.size();
  }

  // Then forwards, the named ones in order.
  std::string_view chain = pretty_function.substr(first, at - first);
  while (!chain.empty()) {
    const std::size_t colons = chain.find("::");
    const std::string_view qualifier = chain.substr(0, colons);
    if (qualifier != kGccAnonymous && qualifier != kClangAnonymous) {
      out += qualifier;
      out += "::";
    }
    chain.remove_prefix(colons + 2);
  }
  out += identifier;
}

}  // namespace

std::string full_test_name(std::string_view pretty_function, std::string_view identifier) {
  std::string name;
  append_full_test_name(name, pretty_function, identifier);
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
    Names names;
    names.text.reserve(expected * 48);
    names.ends.reserve(expected);
    std::vector<TestEntry> entries;
    entries.reserve(expected);
    for_each_record(
        [&](const detail::TestRecord* record) { add_record(registry, record, names, entries); });
    for (const RuntimeTest& test : registered_runtime_tests()) add_runtime(test, names, entries);

    // One block holds every name, so the entries' views stay valid however
    // the registry is moved.
    registry.names_ = std::make_unique<std::string>(std::move(names.text));
    const char* const text = registry.names_->data();
    std::size_t start = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entries[i].name = std::string_view(text + start, names.ends[i] - start);
      start = names.ends[i];
    }
    names = Names();
    return finish(std::move(registry), std::move(entries));
  }

  // The names of the entries so far, back to back, and where each ends.
  struct Names {
    std::string text;
    std::vector<std::size_t> ends;
    std::string_view last_file;
  };

  static void add_record(Registry& registry, const detail::TestRecord* record, Names& names,
                         std::vector<TestEntry>& entries) {
    {
      if (record == nullptr) return;
      switch (record->kind) {
        case detail::RecordKind::kIntegrationSuite: registry.integration_suite_ = true; return;
        case detail::RecordKind::kTest:
        case detail::RecordKind::kBenchmark:
        case detail::RecordKind::kTestCases: break;
        default: return;
      }
      // The name is written straight into the names, where the cases of a
      // parameterised test add their index to it.
      const std::size_t name_at = names.text.size();
      if (record->scope != nullptr) {
        append_full_test_name(names.text, record->scope, record->identifier);
      } else {
        names.text += record->identifier;
      }
      const std::size_t name_end = names.text.size();
      const auto add = [&](const TestEntry& entry) {
        names.ends.push_back(names.text.size());
        entries.push_back(entry);
      };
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
      // The tests of one file share its path.
      if (record->file != names.last_file.data()) names.last_file = record->file;
      entry.source_path = names.last_file;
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
          add(entry);
          return;
        }
        if (count == 0) names.text.resize(name_at);
        for (std::size_t index = 0; index < count; ++index) {
          entry.case_index = index;
          if (index != 0) names.text.append(names.text, name_at, name_end - name_at);
          names.text += '[';
          names.text += std::to_string(index);
          names.text += ']';
          add(entry);
        }
        return;
      }
      if (entry.benchmark) {
        entry.bench_body = record->bench_body;
      } else {
        entry.body = record->body;
      }
      add(entry);
    }
  }

  // A test registered at run time: it keeps its names and file in the
  // registration, which lives as long as the process.
  static void add_runtime(const RuntimeTest& test, Names& names, std::vector<TestEntry>& entries) {
    names.text += test.name;
    names.ends.push_back(names.text.size());
    TestEntry entry;
    entry.foreign_name = test.foreign_name;
    entry.ignored = test.attributes.ignored;
    entry.should_fail = test.attributes.should_fail;
    if (entry.should_fail && test.attributes.expected_failure != nullptr) {
      entry.expected_failure = test.attributes.expected_failure;
    }
    entry.timeout_ms = test.attributes.timeout_ms;
    entry.source_path = test.file;
    entry.start_line = test.line;
    entry.case_body = test.run;
    entry.case_index = test.context;
    entry.sequence = static_cast<std::uint32_t>(entries.size() + 1);
    entries.push_back(entry);
  }

  static CollectedTests finish(Registry registry, std::vector<TestEntry> entries) {
    // Sorted as small keys, then put in that order once: the entries are
    // large to move and far apart to compare.
    struct Key {
      std::string_view name;
      std::uint32_t index;
      // A case of a parameterised test, whose name may end in an index.
      bool is_case;
    };
    std::vector<Key> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      keys.push_back(
          {entries[i].name, static_cast<std::uint32_t>(i), entries[i].case_body != nullptr});
    }
    std::sort(keys.begin(), keys.end(), [&entries](const Key& a, const Key& b) {
      if (const int order = a.name.compare(b.name); order != 0) {
        // Only the names of two cases can both hold an index, where
        // test_name_less differs from byte order.
        return a.is_case && b.is_case ? test_name_less(a.name, b.name) : order < 0;
      }
      const TestEntry& first = entries[a.index];
      const TestEntry& second = entries[b.index];
      if (first.source_path != second.source_path) return first.source_path < second.source_path;
      return first.start_line < second.start_line;
    });
    // In place, one cycle of the permutation at a time: a second table
    // would be as large as the first, in pages not yet touched.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].index == i) continue;
      const TestEntry held = entries[i];
      std::size_t at = i;
      while (true) {
        const std::size_t from = keys[at].index;
        keys[at].index = static_cast<std::uint32_t>(at);
        if (from == i) {
          entries[at] = held;
          break;
        }
        entries[at] = entries[from];
        at = from;
      }
    }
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
    if (registered_runtime_tests().empty()) return Registry();
    return RegistryBuilder::build(registered_runtime_tests().size(), [](const auto&) {});
  }
  const char* const begin = __start_proctor_records;
  const char* const end = __stop_proctor_records;
  constexpr std::size_t kWords = sizeof(std::uint32_t);
  return RegistryBuilder::build(
      static_cast<std::size_t>(end - begin) / sizeof(detail::PackedRecord) +
          registered_runtime_tests().size(),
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
