/*
 * Strips, decodes and checks the request path, then rebuilds it component by component, so that a
 * result neither begins nor ends with a slash.
 */
#include "static_files/internal/path_mapping.h"

#include "base/percent.h"
#include "base/utf8.h"

namespace orvanta::static_files::internal {

std::optional<std::string> map_request_path(std::string_view raw_path) {
  while (!raw_path.empty() && raw_path.front() == '/') raw_path.remove_prefix(1);
  const std::string decoded = percent_decode(raw_path);
  // A slash still in front after the strip came from an escape: "/%2Fetc" decodes to "/etc".
  if (!is_valid_utf8(decoded) || decoded.starts_with('/')) return std::nullopt;

  std::string relative;
  relative.reserve(decoded.size());
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    // Refused, not resolved: "a/../b" is invalid although it would stay inside.
    if (component == "..") return std::nullopt;
    if (!relative.empty()) relative += '/';
    relative += component;
  }
  return relative;
}

}  // namespace orvanta::static_files::internal
