#pragma once

#include <optional>
#include <string_view>

namespace proctor {

/// Read-only access to the process environment. The process reads it through
/// this interface so that tests can supply a fixed map instead.
class Environment {
 public:
  virtual ~Environment() = default;

  /// The raw bytes of a variable, or nothing when it is absent.
  virtual std::optional<std::string_view> raw(const char* name) const = 0;

  /// The value of a variable that is *set*: present and valid UTF-8. An
  /// absent variable and one whose value is not UTF-8 are both unset.
  std::optional<std::string_view> get(const char* name) const;
};

/// The environment of this process (getenv).
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string_view> raw(const char* name) const override;
};

}  // namespace proctor
