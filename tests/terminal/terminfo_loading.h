#pragma once

// The terminfo loader's steps as values, for tests that look at what a step
// gives rather than at the description it fills.

#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/result.h"
#include "terminal/terminfo.h"

namespace proctor::testing {

/// The loader's steps fill a description in place; these give the filled
/// description of a fresh one, or the step's error.
inline Result<TerminalDescription> decode_entry(std::string_view bytes) {
  TerminalDescription description;
  if (auto decoded = description.decode(bytes); !decoded) return decoded.error();
  return description;
}

inline Result<TerminalDescription> read_entry_file(const std::string& path) {
  TerminalDescription description;
  if (auto read = read_terminfo_file(path.c_str(), description); !read) return read.error();
  return description;
}

inline Result<TerminalDescription> find_entry(const Environment& env, std::string_view name) {
  TerminalDescription description;
  if (auto found = find_terminfo_entry(env, name, description); !found) return found.error();
  return description;
}

}  // namespace proctor::testing
