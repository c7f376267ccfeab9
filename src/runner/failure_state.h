#pragma once

#include <optional>
#include <string>

namespace proctor {

/// What an assertion throws after recording its failure: deliberately not a
/// std::exception, so that the usual `catch (const std::exception&)` in a
/// test does not stop it.
struct TestFailure {};

/// Forgets any failure recorded so far; called before each test body.
void clear_recorded_failure();

/// The first failure recorded since the last clear, if any.
std::optional<std::string> take_recorded_failure();

}  // namespace proctor
