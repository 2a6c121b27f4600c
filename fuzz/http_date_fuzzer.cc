// Parses HTTP dates. Checked: an accepted date lies in 1970..9999 and, written back as an
// IMF-fixdate, parses to the same instant; a text in that form that was accepted is exactly what
// writing its instant gives (after trimming); every instant derived from the input round-trips.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "http/http_date.h"

namespace orvanta::http {
namespace {

using fuzz::check;

std::string_view trimmed(std::string_view text) {
  const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && white(text.front())) text.remove_prefix(1);
  while (!text.empty() && white(text.back())) text.remove_suffix(1);
  return text;
}

void run(std::string_view text) {
  char written[kHttpDateSize];
  if (std::optional<std::int64_t> seconds = parse_http_date(text)) {
    check(*seconds >= 0 && *seconds <= kLastHttpDate);
    format_http_date(*seconds, written);
    const std::string_view imf(written, kHttpDateSize);
    check(parse_http_date(imf) == seconds);
    const std::string_view input = trimmed(text);
    if (input.size() == kHttpDateSize && input.ends_with(" GMT") && input[3] == ',') {
      check(input == imf);
    }
  }
  // The input's first bytes as an instant: formatting and parsing agree on it.
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
    bits |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  const auto instant =
      static_cast<std::int64_t>(bits % static_cast<std::uint64_t>(kLastHttpDate + 1));
  format_http_date(instant, written);
  check(parse_http_date(std::string_view(written, kHttpDateSize)) == instant);
}

}  // namespace
}  // namespace orvanta::http

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvanta::http::run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
