#include "base/environment.h"

#include <cstdlib>

#include "base/utf8.h"

namespace proctor {

std::optional<std::string_view> Environment::get(const char* name) const {
  auto value = raw(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string_view> ProcessEnvironment::raw(const char* name) const {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace proctor
