#pragma once

#include <span>
#include <string_view>

namespace proctor {

/// One entry of a test table.
struct TestEntry {
  std::string_view name;
  bool benchmark = false;
  bool ignored = false;
};

/// The ordered, immutable table of tests handed to the harness.
using TestTable = std::span<const TestEntry>;

}  // namespace proctor
