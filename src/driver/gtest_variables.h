#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/fatal_error.h"
#include "base/test_entry.h"
#include "driver/runner_settings.h"

namespace proctor {

// The variables that CI scripts set for GoogleTest executables. A suite
// written in GoogleTest's dialect honours them as well as the harness's own.
inline constexpr char kGoogleTestFilterVariable[] = "GTEST_FILTER";
inline constexpr char kGoogleTestOutputVariable[] = "GTEST_OUTPUT";
inline constexpr char kGoogleTestTotalShardsVariable[] = "GTEST_TOTAL_SHARDS";
inline constexpr char kGoogleTestShardIndexVariable[] = "GTEST_SHARD_INDEX";
inline constexpr char kGoogleTestShardStatusFileVariable[] = "GTEST_SHARD_STATUS_FILE";

/// The report file GTEST_OUTPUT names when it is just "xml".
inline constexpr char kGoogleTestDefaultReportFile[] = "test_detail.xml";

/// Whether `name` matches the GoogleTest pattern `pattern` as a whole: '*'
/// stands for any run of bytes (the empty one too), '?' for any one byte,
/// and every other byte for itself.
bool google_test_pattern_matches(std::string_view pattern, std::string_view name);

/// Whether `name` passes the GoogleTest filter `filter`,
/// "POSITIVE[-NEGATIVE]": each part a ':'-separated list of patterns, the
/// name matching one of the positive patterns (any name, when that part is
/// empty) and none of the negative ones.
bool google_test_filter_matches(std::string_view filter, std::string_view name);

/// The entries of `entries` that pass `filter`, in their order. A test
/// written in GoogleTest's dialect is matched by its GoogleTest name
/// ("Suite.Name"), any other by its own.
std::vector<const TestEntry*> keep_google_test_matches(std::vector<const TestEntry*> entries,
                                                       std::string_view filter);

/// What GoogleTest's variables ask of a run beyond what RunnerSettings
/// holds. Texts view the environment.
struct GoogleTestSettings {
  /// The executable's base name, which names the report file when
  /// GTEST_OUTPUT names a directory. Set before the variables are read.
  std::string_view executable;
  /// GTEST_FILTER, applied after the harness's own selection.
  std::optional<std::string_view> filter;
  /// The directory GTEST_OUTPUT names ("xml:DIRECTORY/", with its '/'):
  /// the report goes to a new file there, see reserve_report_file.
  std::optional<std::string_view> report_directory;
  /// RunnerSettings::xml_output_file came from GTEST_OUTPUT, whose name
  /// the errors of the file then carry.
  bool report_named_by_output = false;
};

/// Completes `runner`, as read_runner_settings leaves it for a suite in
/// GoogleTest's dialect, with the GoogleTest variables: the shard (each of
/// GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX standing in for its TEST_
/// counterpart, the pair checked by parse_shard's rules under the names
/// that were read), the shard status file, and, for a run, the report file
/// GTEST_OUTPUT names. A fatal stop, naming both, when a GoogleTest
/// variable and its counterpart are set to different values; a fatal stop
/// for a GTEST_OUTPUT that does not ask for the XML report. Touches
/// nothing on disk.
Checked<void> read_google_test_variables(RunnerSettings& runner, GoogleTestSettings& settings,
                                         const Environment& env, SettingsUse use);

/// Picks the report file of "xml:DIRECTORY/" and creates it, empty, so that
/// processes started together (the shards of one run) each get their own:
/// DIRECTORY/{executable}.xml, or when that exists the first of
/// DIRECTORY/{executable}_1.xml, _2.xml, ... that does not. When the
/// directory cannot take a new file, the unnumbered name: writing the
/// report there then fails with the reason.
std::string reserve_report_file(std::string_view directory, std::string_view executable);

}  // namespace proctor
