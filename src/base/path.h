// Splitting "/"-separated file paths by their text alone, without asking the file system.
#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// The last component: what follows the last "/", or the whole path without one.
constexpr std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The directory holding the last component: "." for a bare name, "/" for a name right below the
// root, else everything before the last "/".
inline std::string directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace orvanta
