#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/environment.h"

namespace proctor {

/// Every environment variable the harness reads, in the order of the table
/// below. docs/environment.md shows the table as it is; a test keeps the
/// two in step.
enum class Variable : unsigned char {
  kUnstable,
  kTestThreads,
  kNoCapture,
  kShuffle,
  kShuffleSeed,
  kTimeUnit,
  kTimeIntegration,
  kTimeDoctest,
  kTestTimeoutPerTest,
  kTotalShards,
  kShardIndex,
  kShardStatusFile,
  kXmlOutputFile,
  kTestOnly,
  kRunnerFailFast,
  kPrematureExitFile,
  kRunTimeout,
  kRandomSeed,
  kTmpdir,
  kUndeclaredOutputsDir,
  kWarningsFile,
  kInfrastructureFailureFile,
  kTerm,
  kTerminfo,
  kTerminfoDirs,
  kHome,
  kMsyscon,
  kLlvmProfileFile,
};

/// One row of the table: what a variable is for, what holds when it is
/// unset, and which executables act on it.
struct VariableInfo {
  Variable id;
  const char* name;
  const char* meaning;
  const char* unset;
  const char* honoured_by;
};

inline constexpr std::size_t kVariableCount = 28;

/// The table, one row per Variable in enumeration order.
extern const std::array<VariableInfo, kVariableCount> kVariables;

/// The row of `id`.
const VariableInfo& variable_info(Variable id);

/// The values of every variable of the table, taken from a source
/// environment in one pass the first time any of them is asked for, and
/// kept for the rest of the process: whatever reads a variable later in the
/// run sees the value the first reader saw. A name outside the table is
/// passed on to the source.
class EnvironmentSnapshot final : public Environment {
 public:
  explicit EnvironmentSnapshot(const Environment& source) : source_(source) {}

  using Environment::get;
  std::optional<std::string_view> raw(const char* name) const override;
  bool may_have_prefix(std::initializer_list<std::string_view> prefixes) const override;

  /// The raw value of a variable of the table.
  std::optional<std::string_view> raw(Variable id) const;
  /// Its value when it is set (present and UTF-8).
  std::optional<std::string_view> get(Variable id) const;

 private:
  void take() const;

  const Environment& source_;
  mutable bool taken_ = false;
  mutable std::array<std::optional<std::string_view>, kVariableCount> values_{};
};

}  // namespace proctor
