#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace proctor {

/// Every option of the command line, in table order.
enum class OptionId : unsigned char {
  kIncludeIgnored,
  kIgnored,
  kForceRunInProcess,
  kExcludeShouldPanic,
  kTest,
  kBench,
  kList,
  kFailFast,
  kHelp,
  kLogfile,
  kNoCapture,
  kTestThreads,
  kSkip,
  kQuiet,
  kExact,
  kColor,
  kFormat,
  kShowOutput,
  kUnstableOptions,  // -Z, the gate itself
  kReportTime,
  kEnsureTime,
  kShuffle,
  kShuffleSeed,
  kNocaptureDeprecated,  // accepted, never shown in the help
};

inline constexpr std::size_t kOptionCount = 24;

enum class Arity : unsigned char { kFlag, kValue };
enum class Occurrence : unsigned char { kOnce, kRepeatable };

/// One row of the option table.
struct OptionSpec {
  OptionId id;
  char short_name;  ///< '\0' when the option has none
  std::string_view long_name;  ///< empty when the option has none
  std::string_view hint;  ///< the value word shown in the help; empty for flags
  std::string_view description;
  Arity arity;
  Occurrence occurrence;

  /// The long name when there is one, else the short name.
  std::string_view primary_name() const {
    return long_name.empty() ? std::string_view(&short_name, 1) : long_name;
  }
};

/// Rows 1 to 24: everything the parser accepts, in table order.
std::span<const OptionSpec> parse_table();

/// Rows 1 to 23: the rows the help text shows, in table order.
std::span<const OptionSpec> option_table();

}  // namespace proctor
