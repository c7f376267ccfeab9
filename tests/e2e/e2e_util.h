#pragma once

#include <regex>
#include <string>

#include "support/process.h"

namespace proctor::testing {

/// The run report with its time replaced by "T" so it can be compared
/// exactly; the time itself must have the form of two decimals.
inline std::string mask_finished_time(const std::string& text) {
  static const std::regex kTime("finished in [0-9]+\\.[0-9][0-9]s");
  return std::regex_replace(text, kTime, "finished in Ts");
}

inline constexpr char kRunReport[] =
    "\nrunning 0 tests\n"
    "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
    "finished in Ts\n\n";

inline constexpr char kUnstable[] = "PROCTOR_UNSTABLE=";

}  // namespace proctor::testing
