#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "cli/run_options.h"

namespace proctor {

/// One entry of a test table.
struct TestEntry {
  std::string_view name;
  bool benchmark = false;
  bool ignored = false;
};

/// The ordered, immutable table of tests handed to the harness.
using TestTable = std::span<const TestEntry>;

/// The entries that the name filters and selection settings of `options`
/// keep, in table order: any filter matches (all when there is none), no
/// skip pattern matches, the kind is selected, and with `only` only ignored
/// entries remain. Matching is by substring, or whole names with `exact`.
std::vector<const TestEntry*> filter_tests(TestTable tests, const RunOptions& options);

}  // namespace proctor
