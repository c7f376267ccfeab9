#include "base/variables.h"

#include <cstring>

#include "base/utf8.h"

namespace proctor {

const VariableInfo& variable_info(Variable id) { return kVariables[static_cast<std::size_t>(id)]; }

std::optional<std::string_view> EnvironmentSnapshot::raw(const char* name) const {
  const std::string_view wanted(name);
  for (std::size_t i = 0; i < kVariableCount; ++i) {
    if (kVariableNames[i] == wanted) return raw(kVariables[i].id);
  }
  return source_.raw(name);
}
std::optional<std::string_view> EnvironmentSnapshot::raw(Variable id) const {
  const auto index = static_cast<std::size_t>(id);
  const std::uint32_t bit = std::uint32_t{1} << index;
  if ((taken_ & bit) == 0) {
    taken_ |= bit;
    values_[index] = source_.raw(kVariables[index].name);
  }
  return values_[index];
}

std::optional<std::string_view> EnvironmentSnapshot::get(Variable id) const {
  auto value = raw(id);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace proctor
