#include "driver/gtest_variables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "cli/number.h"
#include "driver/sharding.h"
#include "driver/xml_report_file.h"

namespace proctor {

namespace {

constexpr std::string_view kXmlFormat = "xml";

// Whether one of the ':'-separated patterns of `patterns` matches `name`.
bool any_pattern_matches(std::string_view patterns, std::string_view name) {
  for (std::size_t from = 0;;) {
    const std::size_t colon = patterns.find(':', from);
    if (google_test_pattern_matches(patterns.substr(from, colon - from), name)) return true;
    if (colon == std::string_view::npos) return false;
    from = colon + 1;
  }
}

std::string disagreement(const char* google, std::string_view google_value, const char* own,
                         std::string_view own_value) {
  return std::string(google) + " is `" + printable_value(google_value) + "`, but " + own + " is `" +
         printable_value(own_value) + "`; set one of them, or both to the same value.";
}

// Whether two values of a sharding variable say the same: the same text, or
// the same number written differently ("4" and "04").
bool same_setting(std::string_view a, std::string_view b, bool numbers) {
  if (a == b) return true;
  if (!numbers) return false;
  const auto first = parse_unsigned(a);
  const auto second = parse_unsigned(b);
  return first.ok() && second.ok() && first.value == second.value;
}

// The GoogleTest variable `google` when it is set, else its counterpart
// `own`; a fatal stop when both are set and disagree. Raw bytes, as the
// sharding variables are read.
Checked<ShardVariable> either(const Environment& env, const char* google, const char* own,
                              bool numbers) {
  const auto google_value = env.raw(google);
  const auto own_value = env.raw(own);
  if (!google_value) return ShardVariable{own, own_value};
  if (own_value && !same_setting(*google_value, *own_value, numbers)) {
    return FatalError{disagreement(google, *google_value, own, *own_value)};
  }
  return ShardVariable{google, google_value};
}

Checked<void> read_sharding(RunnerSettings& runner, const Environment& env) {
  auto total = either(env, kGoogleTestTotalShardsVariable, kTotalShardsVariable, true);
  if (!total) return std::move(total).error();
  auto index = either(env, kGoogleTestShardIndexVariable, kShardIndexVariable, true);
  if (!index) return std::move(index).error();
  // One of the pair set alone is reported with the missing one of its own
  // family.
  const bool google_total = total.value().name == kGoogleTestTotalShardsVariable;
  const bool google_index = index.value().name == kGoogleTestShardIndexVariable;
  if (!index.value().value && google_total) index.value().name = kGoogleTestShardIndexVariable;
  if (!total.value().value && google_index) total.value().name = kGoogleTestTotalShardsVariable;
  auto shard = parse_shard(total.value(), index.value());
  if (!shard) return std::move(shard).error();
  runner.shard = shard.value();
  auto status = either(env, kGoogleTestShardStatusFileVariable, kShardStatusFileVariable, false);
  if (!status) return std::move(status).error();
  runner.shard_status_file = status.value().value;
  return {};
}

FatalError malformed_output(std::string_view value) {
  return FatalError{std::string(kGoogleTestOutputVariable) + " is `" + printable_value(value) +
                    "`, should be `xml`, `xml:FILE` or `xml:DIRECTORY/`: the XML report is the "
                    "only one written to a file."};
}

// GTEST_OUTPUT: "xml", "xml:FILE" or "xml:DIRECTORY/". Set but empty, it
// asks for nothing, as GoogleTest reads it.
Checked<void> read_output(RunnerSettings& runner, GoogleTestSettings& settings,
                          const Environment& env) {
  const auto value = env.get(kGoogleTestOutputVariable);
  if (!value || value->empty()) return {};
  std::string_view path;
  if (*value == kXmlFormat) {
    path = kGoogleTestDefaultReportFile;
  } else if (value->size() > kXmlFormat.size() + 1 && value->substr(0, 4) == "xml:") {
    path = value->substr(kXmlFormat.size() + 1);
  } else {
    return malformed_output(*value);
  }
  const bool directory = path.back() == '/';
  const std::string file =
      directory ? std::string(path) + std::string(settings.executable) + ".xml" : std::string(path);
  if (runner.xml_output_file) {
    // The runner's own variable names the file already; GTEST_OUTPUT may
    // only agree with it.
    if (*runner.xml_output_file != file) {
      return FatalError{disagreement(kGoogleTestOutputVariable, *value, XmlReportFile::kVariable,
                                     *runner.xml_output_file)};
    }
    return {};
  }
  if (directory) {
    settings.report_directory = path;
  } else {
    runner.xml_output_file = path;
    settings.report_named_by_output = true;
  }
  return {};
}

}  // namespace

bool google_test_pattern_matches(std::string_view pattern, std::string_view name) {
  // One pass, with a single backtracking point: the last '*' seen and the
  // position in the name it was last tried at. A later '*' can cover
  // anything an earlier one could, so older ones are never retried.
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = kNone;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != kNone) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool google_test_filter_matches(std::string_view filter, std::string_view name) {
  const std::size_t dash = filter.find('-');
  const std::string_view positive = filter.substr(0, dash);
  if (!positive.empty() && !any_pattern_matches(positive, name)) return false;
  return dash == std::string_view::npos || !any_pattern_matches(filter.substr(dash + 1), name);
}

std::vector<const TestEntry*> keep_google_test_matches(std::vector<const TestEntry*> entries,
                                                       std::string_view filter) {
  std::size_t kept = 0;
  for (const TestEntry* entry : entries) {
    const std::string_view name = entry->foreign_name.empty() ? entry->name : entry->foreign_name;
    if (google_test_filter_matches(filter, name)) entries[kept++] = entry;
  }
  entries.resize(kept);
  return entries;
}

Checked<void> read_google_test_variables(RunnerSettings& runner, GoogleTestSettings& settings,
                                         const Environment& env, SettingsUse use) {
  if (auto sharding = read_sharding(runner, env); !sharding) return sharding;
  if (use == SettingsUse::kRun) {
    if (auto output = read_output(runner, settings, env); !output) return output;
  }
  settings.filter = env.get(kGoogleTestFilterVariable);
  return {};
}

std::string reserve_report_file(std::string_view directory, std::string_view executable) {
  const std::string stem = std::string(directory) + std::string(executable);
  const std::string first = stem + ".xml";
  // Enough for every shard of any real run; past it, the first name is
  // replaced as an ordinary report file would be.
  constexpr int kNumberedNames = 10000;
  for (int number = 0; number < kNumberedNames; ++number) {
    const std::string path = number == 0 ? first : stem + "_" + std::to_string(number) + ".xml";
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      (void)::close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  return first;
}

}  // namespace proctor
