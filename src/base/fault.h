// Fault: a programming fault that abandons the current request. The connection task that meets
// one closes its connection without a response and reports `where` and `what()` on standard
// error; every other connection goes on.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "base/source_location.h"

namespace orvanta {

class Fault : public std::exception {
 public:
  Fault(std::string message, SourceLocation where) : message_(std::move(message)), where_(where) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const SourceLocation& where() const noexcept { return where_; }

 private:
  std::string message_;
  SourceLocation where_;
};

// A source file as the build named it, shortened to the project's own part ("src/...").
inline std::string_view project_path(std::string_view file) {
  const std::size_t at = file.rfind("/src/");
  return at == std::string_view::npos ? file : file.substr(at + 1);
}

}  // namespace orvanta
