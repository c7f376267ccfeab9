/*
 * Picks the tests of a run by dropping each table entry that fails a name, kind, ignored or
 * should-fail condition of the options; the rest keep the table's order.
 */
#include "driver/selection.h"

namespace proctor {

namespace {

bool name_matches(std::string_view name, std::string_view pattern, bool exact) {
  // Unless `exact` is set, an empty pattern matches every name.
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool any_matches(std::string_view name, const std::vector<std::string_view>& patterns, bool exact) {
  for (const auto pattern : patterns) {
    if (name_matches(name, pattern, exact)) return true;
  }
  return false;
}

}  // namespace

std::vector<const TestEntry*> filter_tests(TestTable tests, const RunOptions& options) {
  std::vector<const TestEntry*> kept;
  for (const auto& entry : tests) {
    // An empty list matches nothing, so having no filters must be checked separately or no test
    // would be kept.
    if (!options.filters.empty() &&
        !any_matches(entry.name, options.filters, options.exact_match)) {
      continue;
    }
    if (any_matches(entry.name, options.skip_patterns, options.exact_match)) continue;
    if (entry.benchmark ? !options.select_benchmarks : !options.select_tests) continue;
    if (options.ignored_selection == IgnoredSelection::kOnly && !entry.ignored) continue;
    if (options.exclude_should_panic && entry.should_fail) continue;
    kept.push_back(&entry);
  }
  return kept;
}

}  // namespace proctor
