#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/environment.h"
#include "base/fatal_error.h"
#include "base/output.h"
#include "cli/option_table.h"
#include "cli/run_options.h"

namespace proctor {

/// What the generic parse found: the occurrences of every row of the parse
/// table and the free arguments, all in command-line order.
struct ParsedArgs {
  std::array<std::size_t, kOptionCount> counts{};
  /// The first value of each value option that is present.
  std::array<std::string_view, kOptionCount> first_values{};
  /// Every value of the repeatable options, in order; a once-only option
  /// keeps only its first, since a second one is an error anyway.
  std::array<std::vector<std::string_view>, kOptionCount> repeated_values;
  std::vector<std::string_view> free;

  bool present(OptionId id) const { return counts[static_cast<std::size_t>(id)] > 0; }
  /// The first value of a value option that is present.
  std::string_view value(OptionId id) const { return first_values[static_cast<std::size_t>(id)]; }
};

/// A malformed command line: one message without a line terminator.
struct UsageError {
  std::string message;
};

/// Splits `args` (without the program name) into options and free
/// arguments and checks repetitions. Fails with the first problem:
/// arguments left to right, then rows in table order.
Expected<ParsedArgs, UsageError> parse_arguments(std::span<const std::string_view> args);

/// The help text has been written to standard output.
struct HelpShown {};

/// What a command line comes to: the options of a run or a listing, the
/// help shown, a command-line error, or a fatal stop (a malformed
/// environment setting, or help that could not be written).
using ParseOutcome = std::variant<RunOptions, HelpShown, UsageError, FatalError>;

/// Turns the process arguments (program name first; the list may be empty)
/// into an outcome. Reads the gate variable and the environment settings at
/// their fixed points of the validation order, writes the help text to `out`
/// when asked for, and writes the `--logfile` deprecation warning to
/// `warning_fd` when every check has passed.
ParseOutcome parse_run_options(std::span<const std::string_view> args, const Environment& env,
                               Output& out = standard_output(), int warning_fd = 2);

}  // namespace proctor
