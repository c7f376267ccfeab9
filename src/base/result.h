#pragma once

#include <optional>
#include <utility>

#include "base/io_error.h"

namespace proctor {

/// A value or an error, shaped like std::expected so that it can become an
/// alias of it once every supported compiler has one. Converts implicitly
/// from either side, so a function returns `value` or `error` plainly.
template <class T, class E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Expected(E error) : error_(std::move(error)) {}  // NOLINT: implicit by design
  /// A value built in place, so that a function can fill and return one
  /// named result without moving the value.
  template <class... Args>
  explicit Expected(std::in_place_t, Args&&... args)
      : value_(std::in_place, std::forward<Args>(args)...) {}

  /// Replaces whatever is held with `error`.
  Expected& operator=(E error) {
    value_.reset();
    error_ = std::move(error);
    return *this;
  }

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }

  // Unchecked, like std::expected's operator*: callers test first. (The
  // error is kept beside the value rather than in a variant so that these
  // stay plain loads on the hot paths that pass small results around.)
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  std::optional<T> value_;
  E error_{};
};

/// Success or an error.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  Expected(E error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

/// The result of an operation that can fail with an I/O error.
template <class T>
using Result = Expected<T, IoError>;

}  // namespace proctor
