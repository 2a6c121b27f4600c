/*
 * Turns errno values into text: os_error_text builds on os_error_description, while os_error_name
 * uses a fixed table and never asks the system.
 */
#include "base/os_error.h"

#include <cerrno>
#include <cstring>
#include <type_traits>

namespace orvanta {

std::string os_error_description(int error_number) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer; the XSI one
  // (bionic, musl, libc++ builds) returns an int. Both are handled.
  auto result = strerror_r(error_number, buffer, sizeof buffer);
  if constexpr (std::is_same_v<decltype(result), char*>) {
    // This pointer may refer to the local buffer; building the returned std::string copies the
    // text before the buffer goes out of scope.
    return result;
  } else {
    if (result != 0) return "Unknown error " + std::to_string(error_number);
    return buffer;
  }
}

// On Linux, 2 gives "No such file or directory (os error 2)". The number stays recognisable even
// where the system translates the description.
std::string os_error_text(int error_number) {
  return os_error_description(error_number) + " (os error " + std::to_string(error_number) + ")";
}

const char* os_error_name(int error_number) {
  switch (error_number) {
    case EACCES:
      return "EACCES";
    case EADDRINUSE:
      return "EADDRINUSE";
    case EADDRNOTAVAIL:
      return "EADDRNOTAVAIL";
    // EWOULDBLOCK has the same value on Linux, so a separate label for it would not compile there.
    case EAGAIN:
      return "EAGAIN";
    case EBADF:
      return "EBADF";
    case ECONNABORTED:
      return "ECONNABORTED";
    case ECONNREFUSED:
      return "ECONNREFUSED";
    case ECONNRESET:
      return "ECONNRESET";
    case EEXIST:
      return "EEXIST";
    case EINTR:
      return "EINTR";
    case EINVAL:
      return "EINVAL";
    case EIO:
      return "EIO";
    case EISDIR:
      return "EISDIR";
    case EMFILE:
      return "EMFILE";
    case ENFILE:
      return "ENFILE";
    case ENOBUFS:
      return "ENOBUFS";
    case ENOENT:
      return "ENOENT";
    case ENOMEM:
      return "ENOMEM";
    case ENOSPC:
      return "ENOSPC";
    case ENOTDIR:
      return "ENOTDIR";
    case EPERM:
      return "EPERM";
    case EPIPE:
      return "EPIPE";
    case EROFS:
      return "EROFS";
    // Valid errors missing from the table also end here, so "E?" does not mean the number is
    // invalid.
    default:
      return "E?";
  }
}

}  // namespace orvanta
