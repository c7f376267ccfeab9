/*
 * Turns an IoError into one line of diagnostic text. The renderer branches on the error's kind: an
 * operating-system error gets its name from the errno table plus the C library's text and the
 * number, while a fixed error gets a name from a small second table plus the message it carries.
 * Both tables return string literals, so the names stay valid for the life of the process and need
 * no freeing.
 */
#include "base/io_error.h"

#include <cerrno>
#include <cstring>

namespace proctor {

// A plain table of cases reads best here, whatever its length.
// NOLINTNEXTLINE(readability-function-size)
const char* errno_kind_name(int code) {
  // One case per distinct errno value; aliases (EWOULDBLOCK, EOPNOTSUPP,
  // EDEADLOCK) share a value with the case that names them.
  switch (code) {
    // Two labels with equal values do not compile, so an errno that is an alias on a supported
    // platform cannot get a case of its own.
    case EAFNOSUPPORT: return "address_family_not_supported";
    case EADDRINUSE: return "address_in_use";
    case EADDRNOTAVAIL: return "address_not_available";
    case EISCONN: return "already_connected";
    case E2BIG: return "argument_list_too_long";
    case EDOM: return "argument_out_of_domain";
    case EFAULT: return "bad_address";
    case EBADF: return "bad_file_descriptor";
    case EBADMSG: return "bad_message";
    case EPIPE: return "broken_pipe";
    case ECONNABORTED: return "connection_aborted";
    case EALREADY: return "connection_already_in_progress";
    case ECONNREFUSED: return "connection_refused";
    case ECONNRESET: return "connection_reset";
    case EXDEV: return "cross_device_link";
    case EDESTADDRREQ: return "destination_address_required";
    case EBUSY: return "device_or_resource_busy";
    case ENOTEMPTY: return "directory_not_empty";
    case ENOEXEC: return "executable_format_error";
    case EEXIST: return "file_exists";
    case EFBIG: return "file_too_large";
    case ENAMETOOLONG: return "filename_too_long";
    case ENOSYS: return "function_not_supported";
    case EHOSTUNREACH: return "host_unreachable";
    case EIDRM: return "identifier_removed";
    case EILSEQ: return "illegal_byte_sequence";
    case ENOTTY: return "inappropriate_io_control_operation";
    case EINTR: return "interrupted";
    case EINVAL: return "invalid_argument";
    case ESPIPE: return "invalid_seek";
    case EIO: return "io_error";
    case EISDIR: return "is_a_directory";
    case EMSGSIZE: return "message_size";
    case ENETDOWN: return "network_down";
    case ENETRESET: return "network_reset";
    case ENETUNREACH: return "network_unreachable";
    case ENOBUFS: return "no_buffer_space";
    case ECHILD: return "no_child_process";
    case ENOLINK: return "no_link";
    case ENOLCK: return "no_lock_available";
    case ENODATA: return "no_message_available";
    case ENOMSG: return "no_message";
    case ENOPROTOOPT: return "no_protocol_option";
    case ENOSPC: return "no_space_on_device";
    case ENOSR: return "no_stream_resources";
    case ENXIO: return "no_such_device_or_address";
    case ENODEV: return "no_such_device";
    case ENOENT: return "no_such_file_or_directory";
    case ESRCH: return "no_such_process";
    case ENOTDIR: return "not_a_directory";
    case ENOTSOCK: return "not_a_socket";
    case ENOSTR: return "not_a_stream";
    case ENOTCONN: return "not_connected";
    case ENOMEM: return "not_enough_memory";
    // On Linux EOPNOTSUPP has this same value, so a socket operation that fails with it is also
    // named "not_supported".
    case ENOTSUP: return "not_supported";
    case ECANCELED: return "operation_canceled";
    case EINPROGRESS: return "operation_in_progress";
    case EPERM: return "operation_not_permitted";
    case EOWNERDEAD: return "owner_dead";
    case EACCES: return "permission_denied";
    case EPROTO: return "protocol_error";
    case EPROTONOSUPPORT: return "protocol_not_supported";
    case EROFS: return "read_only_file_system";
    case EDEADLK: return "resource_deadlock_would_occur";
    case EAGAIN: return "resource_unavailable_try_again";
    case ERANGE: return "result_out_of_range";
    case ENOTRECOVERABLE: return "state_not_recoverable";
    case ETIME: return "stream_timeout";
    case ETXTBSY: return "text_file_busy";
    case ETIMEDOUT: return "timed_out";
    case ENFILE: return "too_many_files_open_in_system";
    case EMFILE: return "too_many_files_open";
    case EMLINK: return "too_many_links";
    case ELOOP: return "too_many_symbolic_link_levels";
    case EOVERFLOW: return "value_too_large";
    case EPROTOTYPE: return "wrong_protocol_type";
    // Codes without a case, 0 among them, end up here; the number is not lost, since
    // render_io_error prints it as well.
    default: return "other";
  }
}

namespace {

// The renderer sends kOs down its errno branch, so that case only completes the switch. With no
// default label, compilers that check enum switches can warn when a new Kind lacks a name.
const char* fixed_kind_name(IoError::Kind kind) {
  switch (kind) {
    case IoError::Kind::kOs: return "other";
    case IoError::Kind::kWriteZero: return "write_zero";
    case IoError::Kind::kInvalidData: return "invalid_data";
  }
  // Reached only if the value matches no enumerator; it keeps every path returning a valid string.
  return "other";
}

}  // namespace

// The kind must be tested first, because it decides which field has meaning: the errno or the
// message. On Linux, ENOENT gives "no_such_file_or_directory: No such file or directory (os error
// 2)".
std::string render_io_error(const IoError& error) {
  std::string text;
  if (error.kind() == IoError::Kind::kOs) {
    const int code = error.os_code();
    text += errno_kind_name(code);
    text += ": ";
    // The process never changes its locale, so this is the C library's
    // English text for the errno.
    text += std::strerror(code);
    // By now the system text has been copied into the string, so a later strerror call that reuses
    // its buffer cannot change this result.
    text += " (os error ";
    text += std::to_string(code);
    text += ')';
  } else {
    // IoError::write_zero() comes out as "write_zero: failed to write whole buffer", with no
    // number, as no errno belongs to it.
    text += fixed_kind_name(error.kind());
    text += ": ";
    text += error.message();
  }
  return text;
}

}  // namespace proctor
