#pragma once

#include <initializer_list>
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

  /// Whether some variable's "NAME=value" entry may start with one of
  /// `prefixes`; false only when certainly none does. Lets a caller skip a
  /// group of lookups in the usual case where none of them is set.
  virtual bool may_have_prefix(std::initializer_list<std::string_view> prefixes) const;
};

/// The environment of this process (getenv).
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string_view> raw(const char* name) const override;
  /// One pass over `environ`.
  bool may_have_prefix(std::initializer_list<std::string_view> prefixes) const override;
};

}  // namespace proctor
