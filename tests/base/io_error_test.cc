/*
 * Pins the exact text of rendered errors: a snake_case kind, a colon and a message, followed by
 * the number only when the error came from the operating system.
 */
#include "base/io_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace proctor {
namespace {

TEST(RenderIoError, OperatingSystemErrors) {
  // The numbers and messages are those of Linux with glibc. EHWPOISON has a system message but
  // renders as "other", and 4242 has neither a kind nor a message of its own.
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {EPIPE, "broken_pipe: Broken pipe (os error 32)"},
      {ENOENT, "no_such_file_or_directory: No such file or directory (os error 2)"},
      {ENOSPC, "no_space_on_device: No space left on device (os error 28)"},
      {EACCES, "permission_denied: Permission denied (os error 13)"},
      {EISDIR, "is_a_directory: Is a directory (os error 21)"},
      {EAGAIN, "resource_unavailable_try_again: Resource temporarily unavailable (os error 11)"},
      {EOPNOTSUPP, "not_supported: Operation not supported (os error 95)"},
      {EHWPOISON, "other: Memory page has hardware error (os error 133)"},
      {4242, "other: Unknown error 4242 (os error 4242)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(render_io_error(IoError::from_errno(c.code)), c.text);
  }
}

TEST(RenderIoError, FixedErrors) {
  // write_zero brings its own message, while fixed takes both kind and message from the caller.
  EXPECT_EQ(render_io_error(IoError::write_zero()), "write_zero: failed to write whole buffer");
  EXPECT_EQ(render_io_error(IoError::fixed(IoError::Kind::kInvalidData, "stack underflow")),
            "invalid_data: stack underflow");
}

}  // namespace
}  // namespace proctor
