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

bool Environment::may_have_prefix(std::initializer_list<std::string_view>) const { return true; }

void Environment::raw_all(std::span<const char* const> names,
                          std::span<std::optional<std::string_view>> values) const {
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) values[i] = raw(names[i]);
}

void ProcessEnvironment::raw_all(std::span<const char* const> names,
                                 std::span<std::optional<std::string_view>> values) const {
  for (auto& value : values) value.reset();
  const std::size_t count = names.size() < values.size() ? names.size() : values.size();
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* const text = *entry;
    for (std::size_t i = 0; i < count; ++i) {
      const char* const name = names[i];
      // The first byte settles almost every pair without a call.
      if (text[0] != name[0]) continue;
      const std::size_t length = std::strlen(name);
      // getenv takes the first of two entries with the same name.
      if (!values[i] && std::strncmp(text, name, length) == 0 && text[length] == '=') {
        values[i] = std::string_view(text + length + 1);
      }
    }
  }
}

bool ProcessEnvironment::may_have_prefix(std::initializer_list<std::string_view> prefixes) const {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* const text = *entry;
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
