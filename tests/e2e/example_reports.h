#pragma once

// What the end-to-end tests over an example suite share: the report builders
// of suite_util.h, the four report formats, and selecting from a table.

#include <algorithm>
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

/// Checks a report of several workers against the one of one worker: the
/// same lines (characters, for terse) in some order, and the same failure
/// section (the run has failures).
inline void expect_in_any_order(Format f, const std::string& out, const Selection& s) {
  const std::string got = mask_times(out);
  const std::string want = report(f, s);
  switch (f) {
    case Format::kPretty:
    case Format::kJson: EXPECT_EQ(sorted(lines_of(got)), sorted(lines_of(want))); break;
    case Format::kTerse: {
      std::string got_sorted = got;
      std::string want_sorted = want;
      std::sort(got_sorted.begin(), got_sorted.end());
      std::sort(want_sorted.begin(), want_sorted.end());
      EXPECT_EQ(got_sorted, want_sorted);
      break;
    }
    case Format::kJunit: expect_junit_in_any_order(out, s); return;
  }
  if (f != Format::kJson) {
    const auto failures = want.find("\nfailures:");
    ASSERT_NE(got.find("\nfailures:"), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.find("\nfailures:")), want.substr(failures));
  }
}

/// How the workers of a run are arranged, for expect_every_format.
enum class Workers { kOne, kSeveral, kHarnessProcess };

/// Runs the example in each format, with its tests in one worker, several
/// or the harness's own process, and checks the exit status, an empty
/// standard error and the report: exactly `s`'s, or the same lines in some
/// order for several workers.
inline void expect_every_format(const Selection& s, Workers workers, int status) {
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    std::vector<std::string> args = {"--format", f.name};
    std::vector<std::string> env;
    switch (workers) {
      case Workers::kOne: args.insert(args.end(), {"--test-threads", "1"}); break;
      case Workers::kSeveral: env.emplace_back("PROCTOR_TEST_THREADS=4"); break;
      case Workers::kHarnessProcess: args.emplace_back("--force-run-in-process"); break;
    }
    const auto r = run_example(args, env);
    EXPECT_EQ(r.exit_status, status);
    EXPECT_EQ(r.err, "");
    if (workers == Workers::kSeveral) {
      expect_in_any_order(f.format, r.out, s);
    } else {
      EXPECT_EQ(mask_times(r.out), report(f.format, s));
    }
  }
}

}  // namespace proctor::testing::suite
