/*
 * Answers lookups from a map in memory, so a test decides which variables code sees through the
 * Environment interface.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/environment.h"

namespace proctor::testing {

/// A fixed environment for unit tests; records which variables were read.
class FakeEnvironment final : public Environment {
 public:
  FakeEnvironment() = default;
  FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars)
      : vars_(vars) {}

  void set(const std::string& name, const std::string& value) { vars_[name] = value; }

  std::optional<std::string_view> raw(const char* name) const override {
    // Logged before the lookup, so a name that is not set counts as read too.
    reads_.emplace_back(name);
    const auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    // The view points into vars_, so it holds only until set() changes that variable.
    return std::string_view(it->second);
  }

  bool was_read(const std::string& name) const {
    for (const auto& read : reads_) {
      if (read == name) return true;
    }
    return false;
  }

 private:
  std::map<std::string, std::string> vars_;
  mutable std::vector<std::string> reads_;
};

}  // namespace proctor::testing
