#include "base/variables.h"

#include <cstring>

#include "base/utf8.h"
#include "base/variable_names.h"

namespace proctor {

namespace {

constexpr char kEvery[] = "every test executable";
constexpr char kWithTests[] = "test executables with tests";

}  // namespace

// clang-format off
const std::array<VariableInfo, kVariableCount> kVariables = {{
    {Variable::kUnstable, PROCTOR_ENV_UNSTABLE,
     "set to any value: `-Z unstable-options` is accepted", "the unstable options are refused", kEvery},
    {Variable::kTestThreads, PROCTOR_ENV_TEST_THREADS,
     "how many tests run at once, when `--test-threads` is not given", "the processors of the affinity mask", kEvery},
    {Variable::kNoCapture, PROCTOR_ENV_NOCAPTURE,
     "any value but `0`: as `--no-capture`", "output is captured", kEvery},
    {Variable::kShuffle, PROCTOR_ENV_SHUFFLE,
     "any value but `0`: as `--shuffle` (with the unstable options)", "name order", kEvery},
    {Variable::kShuffleSeed, PROCTOR_ENV_SHUFFLE_SEED,
     "as `--shuffle-seed` (with the unstable options)", "no seed", kEvery},
    {Variable::kTimeUnit, PROCTOR_ENV_TIME_UNIT,
     "`WARN,CRITICAL` milliseconds of unit tests, with `--report-time`/`--ensure-time`", "`50,100`", kEvery},
    {Variable::kTimeIntegration, PROCTOR_ENV_TIME_INTEGRATION,
     "`WARN,CRITICAL` milliseconds of integration suites, likewise", "`500,1000`", kEvery},
    {Variable::kTimeDoctest, PROCTOR_ENV_TIME_DOCTEST,
     "`WARN,CRITICAL` milliseconds of documentation examples, likewise", "`500,1000`", kEvery},
    {Variable::kTestTimeoutPerTest, PROCTOR_ENV_TEST_TIMEOUT,
     "seconds a test without a time limit of its own may run", "no limit", kWithTests},
    {Variable::kTotalShards, "TEST_TOTAL_SHARDS",
     "the number of shards the tests are split into (with `TEST_SHARD_INDEX`)", "one shard", kEvery},
    {Variable::kShardIndex, "TEST_SHARD_INDEX",
     "the shard this process runs or lists, from 0", "one shard", kEvery},
    {Variable::kShardStatusFile, "TEST_SHARD_STATUS_FILE",
     "touched to say the sharding was understood", "nothing touched", kEvery},
    {Variable::kXmlOutputFile, "XML_OUTPUT_FILE",
     "a file that receives the run's JUnit document, whatever the console format", "no file", kEvery},
    {Variable::kTestOnly, "TESTBRIDGE_TEST_ONLY",
     "a name filter, used when the command line has none (`bazel test --test_filter`)", "no filter", kWithTests},
    {Variable::kRunnerFailFast, "TESTBRIDGE_TEST_RUNNER_FAIL_FAST",
     "any value but empty or `0`: as `--fail-fast` (`--test_runner_fail_fast`)", "every test runs", kWithTests},
    {Variable::kPrematureExitFile, "TEST_PREMATURE_EXIT_FILE",
     "created when a run starts, removed when its report is complete", "no file", kEvery},
    {Variable::kRunTimeout, "TEST_TIMEOUT",
     "seconds the whole run may take: shortly before, the running tests are ended and reported", "no limit", kWithTests},
    {Variable::kRandomSeed, "TEST_RANDOM_SEED",
     "the shuffle seed when shuffling is on and no seed is given (`--runs_per_test`)", "a seed from the clock", kWithTests},
    {Variable::kTmpdir, "TEST_TMPDIR",
     "the directory of the harness's temporary files; tests inherit it", "`/tmp`", kEvery},
    {Variable::kUndeclaredOutputsDir, "TEST_UNDECLARED_OUTPUTS_DIR",
     "where tests leave files to keep; the harness passes it on", "none", kEvery},
    {Variable::kWarningsFile, "TEST_WARNINGS_OUTPUT_FILE",
     "receives a line per harness warning: a long-running test, the run's time limit", "no file", kWithTests},
    {Variable::kInfrastructureFailureFile, "TEST_INFRASTRUCTURE_FAILURE_FILE",
     "receives the error that stopped a run which could not run its tests", "no file", kEvery},
    {Variable::kTerm, "TERM",
     "the terminal whose description colours the console report", "no colour", kEvery},
    {Variable::kTerminfo, "TERMINFO",
     "the first directory searched for terminal descriptions", "not searched", kEvery},
    {Variable::kTerminfoDirs, "TERMINFO_DIRS",
     "more directories of terminal descriptions, `:`-separated", "the system's directories", kEvery},
    {Variable::kHome, "HOME",
     "`$HOME/.terminfo` is searched for terminal descriptions", "the password database", kEvery},
    {Variable::kMsyscon, "MSYSCON",
     "`mintty.exe`: a built-in terminal description when none is found", "no description", kEvery},
    {Variable::kLlvmProfileFile, "LLVM_PROFILE_FILE",
     "in a coverage build, where each worker's profile goes (`%p` added)", "`default.profraw`", kWithTests},
}};
// clang-format on

const VariableInfo& variable_info(Variable id) { return kVariables[static_cast<std::size_t>(id)]; }

std::optional<std::string_view> EnvironmentSnapshot::raw(const char* name) const {
  for (const VariableInfo& info : kVariables) {
    if (info.name[0] == name[0] && std::strcmp(info.name, name) == 0) return raw(info.id);
  }
  return source_.raw(name);
}

std::optional<std::string_view> EnvironmentSnapshot::raw(Variable id) const {
  take();
  return values_[static_cast<std::size_t>(id)];
}

std::optional<std::string_view> EnvironmentSnapshot::get(Variable id) const {
  auto value = raw(id);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

bool EnvironmentSnapshot::may_have_prefix(std::initializer_list<std::string_view> prefixes) const {
  take();
  for (const VariableInfo& info : kVariables) {
    if (!values_[static_cast<std::size_t>(info.id)]) continue;
    const std::string_view name(info.name);
    for (const std::string_view prefix : prefixes) {
      if (name.substr(0, prefix.size()) == prefix) return true;
    }
  }
  return false;
}

void EnvironmentSnapshot::take() const {
  if (taken_) return;
  taken_ = true;
  std::array<const char*, kVariableCount> names{};
  for (std::size_t i = 0; i < kVariableCount; ++i) names[i] = kVariables[i].name;
  source_.raw_all(names, values_);
}

}  // namespace proctor
