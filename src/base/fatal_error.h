#pragma once

#include <optional>
#include <string>

#include "base/io_error.h"
#include "base/result.h"

namespace proctor {

/// A condition that stops the process with a fatal-error report: a
/// malformed environment setting, an impossible clock, an argument that is
/// not UTF-8, a test table that cannot be run. Only the driver reports it.
struct FatalError {
  std::string message;
  /// The I/O error behind the stop, rendered after the message.
  std::optional<IoError> cause{};
};

/// A value, or the fatal stop that reading it ran into.
template <class T>
using Checked = Expected<T, FatalError>;

}  // namespace proctor
