#pragma once

#include <string>

namespace proctor {

/// The error value of every output operation: either an operating-system
/// error carrying its errno, or an error of a fixed kind with a fixed message
/// raised by the output code itself. Cheap to copy; the message of a fixed
/// error must have static storage duration.
class IoError {
 public:
  enum class Kind : unsigned char {
    kOs,           ///< an errno from a system call
    kWriteZero,    ///< a write that accepted no bytes
    kInvalidData,  ///< malformed data, e.g. a terminal capability string
  };

  constexpr IoError() = default;

  /// An operating-system error with the given errno value.
  static constexpr IoError from_errno(int code) {
    IoError error;
    error.kind_ = Kind::kOs;
    error.code_ = code;
    return error;
  }

  /// An error of a fixed kind; `message` must outlive every copy.
  static constexpr IoError fixed(Kind kind, const char* message) {
    IoError error;
    error.kind_ = kind;
    error.message_ = message;
    return error;
  }

  static constexpr IoError write_zero() {
    return fixed(Kind::kWriteZero, "failed to write whole buffer");
  }

  constexpr Kind kind() const { return kind_; }
  /// The errno value; meaningful only for `Kind::kOs`.
  constexpr int os_code() const { return code_; }
  /// The fixed message; empty for `Kind::kOs`.
  constexpr const char* message() const { return message_; }

  friend constexpr bool operator==(const IoError& a, const IoError& b) {
    if (a.kind_ != b.kind_) return false;
    if (a.kind_ == Kind::kOs) return a.code_ == b.code_;
    return std::string_view(a.message_) == std::string_view(b.message_);
  }

 private:
  Kind kind_ = Kind::kOs;
  int code_ = 0;
  const char* message_ = "";
};

/// The classification name of an errno value, as the enumerator of
/// std::errc that carries it ("broken_pipe", "no_such_file_or_directory"),
/// or "other" when there is none.
const char* errno_kind_name(int code);

/// One-line diagnostic text of an error:
///   "{kind}: {system message} (os error {errno})" for an OS error,
///   "{kind}: {message}" for a fixed one.
std::string render_io_error(const IoError& error);

}  // namespace proctor
