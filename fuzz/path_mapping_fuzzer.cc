// Maps request paths to file paths. Checked: no mapped path can leave the served directory: it
// never starts with "/", holds no empty, "." or ".." component and is UTF-8; mapping is the same
// for the path with extra leading or repeated slashes; a mapped path, sent again as a request
// path (every byte percent-encoded), maps to itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "fuzz/check.h"
#include "static_files/internal/path_mapping.h"

namespace orvanta::static_files::internal {
namespace {

using fuzz::check;

std::string encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/') {
      out += '/';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

void run(std::string_view raw) {
  const std::optional<std::string> mapped = map_request_path(raw);
  check(mapped == map_request_path("//" + std::string(raw)));
  if (!mapped) return;
  check(is_valid_utf8(*mapped));
  check(!mapped->starts_with('/') && !mapped->ends_with('/'));
  std::string_view rest = *mapped;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    check(!component.empty() && component != "." && component != "..");
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  check(map_request_path(encoded(*mapped)) == mapped);
}

}  // namespace
}  // namespace orvanta::static_files::internal

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvanta::static_files::internal::run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
