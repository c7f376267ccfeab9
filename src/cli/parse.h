#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"
#include "cli/run_options.h"
#include "base/environment.h"
#include "base/output.h"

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

/// Splits `args` (without the program name) into options and free
/// arguments and checks repetitions. On failure `failure` holds the message
/// of the first problem: arguments left to right, then rows in table order.
struct GenericParse {
  ParsedArgs parsed;
  std::string failure;
};
GenericParse parse_arguments(std::span<const std::string_view> args);

struct ParseOutcome {
  enum class Kind : unsigned char {
    kReady,      ///< `options` holds the record
    kHelpShown,  ///< the help text has been written
    kFailed,     ///< a command-line error; `message` has no line terminator
    kFatal,      ///< a malformed environment setting or an unwritable
                 ///< standard output for the help; the process must stop
                 ///< with the fatal report of `message`
  };
  Kind kind = Kind::kFailed;
  std::string message;
  RunOptions options;
};

/// Turns the process arguments (program name first; the list may be empty)
/// into an outcome. Reads the gate variable and the environment settings at
/// their fixed points of the validation order, writes the help text to `out`
/// when asked for, and writes the `--logfile` deprecation warning to
/// `warning_fd` when every check has passed.
ParseOutcome parse_run_options(std::span<const std::string_view> args, const Environment& env,
                               Output& out = standard_output(), int warning_fd = 2);

}  // namespace proctor
