/*
 * Looks variables up in the C environment and scans it for name prefixes, with UTF-8 validation
 * layered on top of the raw lookup.
 */
#include "base/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/utf8.h"

namespace proctor {

std::optional<std::string_view> Environment::get(const char* name) const {
  auto value = raw(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// True is the cautious answer: a caller then does its lookups instead of skipping them.
bool Environment::may_have_prefix(std::initializer_list<std::string_view>) const { return true; }

bool ProcessEnvironment::may_have_prefix(std::initializer_list<std::string_view> prefixes) const {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* const text = *entry;
    // Prefixes must be non-empty, because their first byte is read before the length counts.
    for (const std::string_view prefix : prefixes) {
      // The first byte settles almost every entry without a call.
      if (text[0] == prefix[0] && std::strncmp(text, prefix.data(), prefix.size()) == 0) {
        return true;
      }
    }
  }
  return false;
}

std::optional<std::string_view> ProcessEnvironment::raw(const char* name) const {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace proctor
