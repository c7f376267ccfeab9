#pragma once

#include <optional>
#include <utility>

#include "base/io_error.h"

namespace proctor {

/// A value or an IoError, shaped like std::expected so that it can become an
/// alias of it once every supported compiler has one.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(IoError error) : error_(error) {}       // NOLINT: implicit by design

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  const IoError& error() const { return error_; }

 private:
  std::optional<T> value_;
  IoError error_;
};

/// Success or an IoError.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(IoError error) : error_(error), failed_(true) {}  // NOLINT: implicit

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const IoError& error() const { return error_; }

 private:
  IoError error_;
  bool failed_ = false;
};

}  // namespace proctor
