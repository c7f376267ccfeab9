#pragma once

#include <vector>

#include "base/test_entry.h"
#include "cli/run_options.h"

namespace proctor {

/// The entries that the name filters and selection settings of `options`
/// keep, in table order: any filter matches (all when there is none), no
/// skip pattern matches, the kind is selected, and with `only` only ignored
/// entries remain, and with `exclude_should_panic` no test that is expected
/// to fail. Matching is by substring, or whole names with `exact`.
std::vector<const TestEntry*> filter_tests(TestTable tests, const RunOptions& options);

}  // namespace proctor
