#pragma once

// What the end-to-end tests over an example suite share: the report builders
// of suite_util.h, the four report formats, and selecting from a table.

#include <string>
#include <vector>

// g++ 12 at -O3 sees an overlapping copy in std::string's operator+ once
// the report builders are inlined; there is none (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "e2e/suite_util.h"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace proctor::testing::suite {

enum class Format { kPretty, kTerse, kJson, kJunit };

struct FormatCase {
  Format format;
  const char* name;
};

inline constexpr FormatCase kFormats[] = {{Format::kPretty, "pretty"},
                                          {Format::kTerse, "terse"},
                                          {Format::kJson, "json"},
                                          {Format::kJunit, "junit"}};

/// The whole report of `s` in format `f`.
inline std::string report(Format f, const Selection& s) {
  switch (f) {
    case Format::kPretty: return pretty_report(s);
    case Format::kTerse: return terse_report(s);
    case Format::kJson: return json_report(s);
    case Format::kJunit: return junit_report(s);
  }
  return "";
}

/// The tests of `table` for which `pred` holds, in its order; the others
/// count as filtered out.
template <class Pred>
Selection select_from(const std::vector<ExampleTest>& table, Pred pred) {
  Selection s;
  for (const auto& t : table) {
    if (pred(t)) {
      s.tests.push_back(&t);
    } else {
      ++s.filtered_out;
    }
  }
  return s;
}

}  // namespace proctor::testing::suite
