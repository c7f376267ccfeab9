/*
 * Turns the environment into the settings of a run or a listing, and keeps the small files a test
 * runner watches. Settings are read in stages, and the first malformed value ends the reading with
 * a fatal stop, so the order of the stages decides which error the user sees. Settings whose stage
 * is skipped keep their defaults. Among the files, the premature-exit mark stops the run when it
 * cannot be handled, while appended lines are dropped silently.
 */
#include "driver/runner_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/output.h"
#include "cli/env_settings.h"
#include "cli/number.h"
#include "driver/gtest_variables.h"

namespace proctor {

namespace {

std::optional<std::string_view> path_of(const Environment& env, Variable id) {
  return env.get(variable_info(id).name);
}

}  // namespace

Checked<std::uint64_t> read_run_timeout_ms(const Environment& env) {
  const char* const name = variable_info(Variable::kRunTimeout).name;
  const auto value = env.get(name);
  if (!value) return std::uint64_t{0};
  const auto seconds = parse_unsigned(*value);
  // The upper bound keeps the conversion to milliseconds far from overflow: at most 4,000,000,000.
  // Zero is refused because a result of 0 means no limit.
  constexpr std::uint64_t kMostSeconds = 4'000'000;
  if (!seconds.ok() || seconds.value == 0 || seconds.value > kMostSeconds) {
    return FatalError{std::string(name) + " is `" + std::string(*value) +
                      "`, should be a positive whole number of seconds."};
  }
  return seconds.value * 1000;
}

std::uint64_t run_deadline_ms(std::uint64_t run_timeout_ms) {
  // A limit of 300000 ms has a margin of 15000 and yields 285000; 10000 has its margin raised from
  // 500 to 1000 and yields 9000.
  std::uint64_t margin = run_timeout_ms / 20;
  if (margin < 1000) margin = 1000;
  if (margin > 30000) margin = 30000;
  // For limits up to one second the margin would use up everything, so half is taken: 1000 gives
  // 500. A limit of 0 stays 0, which arms no deadline.
  if (margin >= run_timeout_ms) return run_timeout_ms / 2;
  return run_timeout_ms - margin;
}

Checked<void> read_runner_settings(RunnerSettings& settings, const Environment& env, bool has_tests,
                                   SettingsUse use, std::optional<std::uint64_t> thread_count,
                                   GoogleTestSettings* google_test) {
  if (use == SettingsUse::kRun) {
    auto threads = resolve_thread_count(env, thread_count);
    if (!threads) return std::move(threads).error();
    settings.threads = threads.value();
  }
  // The variables of external test runners are usually all absent: one
  // look settles that.
  if (env.may_have_prefix({"TEST_", "XML_OUTPUT_FILE"})) {
    if (google_test == nullptr) {
      auto shard = read_shard(env);
      if (!shard) return std::move(shard).error();
      settings.shard = shard.value();
      settings.shard_status_file = env.raw(variable_info(Variable::kShardStatusFile).name);
    }
    settings.xml_output_file = path_of(env, Variable::kXmlOutputFile);
    settings.premature_exit_file = path_of(env, Variable::kPrematureExitFile);
    settings.temporary_directory = path_of(env, Variable::kTmpdir);
    settings.infrastructure_failure_file = path_of(env, Variable::kInfrastructureFailureFile);
    // An empty directory name counts as unset, so later code sees either no value or a non-empty
    // one.
    if (settings.temporary_directory && settings.temporary_directory->empty()) {
      settings.temporary_directory.reset();
    }
  }
  if (google_test != nullptr) {
    if (auto read = read_google_test_variables(settings, *google_test, env, use); !read) {
      return read;
    }
  }
  if (!has_tests) return {};
  // A listing leaves here, before the time limits and the seed are parsed, so malformed ones
  // cannot stop it.
  if (use == SettingsUse::kList) {
    if (env.may_have_prefix({"TESTBRIDGE_"})) {
      settings.test_filter = env.get(variable_info(Variable::kTestOnly).name);
    }
    return {};
  }

  auto timeout = read_default_timeout_ms(env);
  if (!timeout) return std::move(timeout).error();
  settings.default_timeout_ms = timeout.value();
  settings.trace_file = path_of(env, Variable::kTraceFile);
  if (settings.trace_file && settings.trace_file->empty()) settings.trace_file.reset();
  if (env.may_have_prefix({"TEST"})) {
    auto run_timeout = read_run_timeout_ms(env);
    if (!run_timeout) return std::move(run_timeout).error();
    settings.run_timeout_ms = run_timeout.value();
    settings.warnings_file = path_of(env, Variable::kWarningsFile);
    settings.test_filter = env.get(variable_info(Variable::kTestOnly).name);
    const auto fail_fast = env.get(variable_info(Variable::kRunnerFailFast).name);
    // Unset, empty and exactly "0" mean off; any other text, even "false", turns it on.
    settings.fail_fast = fail_fast && !fail_fast->empty() && *fail_fast != "0";
    const char* const seed_name = variable_info(Variable::kRandomSeed).name;
    if (const auto seed = env.get(seed_name)) {
      const auto parsed = parse_unsigned(*seed);
      if (!parsed.ok()) {
        return FatalError{std::string(seed_name) + " is `" + std::string(*seed) +
                          "`, should be a number."};
      }
      settings.random_seed = parsed.value;
    }
  }
  return {};
}

void append_line(std::string_view path, std::string_view line) {
  const std::string name(path);
  // O_APPEND puts the text after what the file already holds, so earlier lines survive.
  const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return;
  // The newline is joined to the line first, so both are handed over in a single call.
  std::string text(line);
  text += '\n';
  (void)write_all(fd, text);
  (void)::close(fd);
}

Checked<void> create_premature_exit_file(std::string_view path) {
  const std::string name(path);
  // Without O_TRUNC an existing file keeps its contents; only its presence matters.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    return FatalError{"Failed to create the premature-exit file `" + name + "` (" +
                          variable_info(Variable::kPrematureExitFile).name + ")",
                      IoError::from_errno(errno)};
  }
  (void)::close(fd);
  return {};
}

Checked<void> remove_premature_exit_file(std::string_view path) {
  const std::string name(path);
  // A file that is already gone is the wanted end state, so ENOENT counts as success and removing
  // twice does no harm.
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
    return FatalError{"Failed to remove the premature-exit file `" + name + "` (" +
                          variable_info(Variable::kPrematureExitFile).name + ")",
                      IoError::from_errno(errno)};
  }
  return {};
}

}  // namespace proctor
