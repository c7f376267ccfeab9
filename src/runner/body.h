#pragma once

#include <string>

namespace proctor {

/// How a test body ended, before its attributes are considered.
struct BodyOutcome {
  bool failed = false;
  /// The failure message; empty when the body returned without failing.
  std::string message;
};

/// Runs `body` in this process: the first failure recorded by an assertion
/// or PROCTOR_FAIL wins (even when the body swallowed what they throw), else
/// an exception escaping the body fails it with its type and message.
BodyOutcome run_body(void (*body)());

/// "uncaught exception of type {type}: {what}", for the exception being
/// handled; call only inside a catch block.
std::string describe_current_exception();

}  // namespace proctor
