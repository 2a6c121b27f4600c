// How the connection layer words the errors it reports.
#pragma once

#include <string>
#include <system_error>

#include <asio/error.hpp>

#include "base/os_error.h"

namespace orvanta::http::internal {

// A system error as the program words every OS error ("Connection reset by peer (os error
// 104)"); any other error by its category's own message.
inline std::string describe(const std::error_code& error) {
  // Asio reports system errors in a category of its own.
  if (error.category() == std::system_category() || error.category() == asio::system_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

}  // namespace orvanta::http::internal
