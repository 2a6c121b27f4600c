/*
 * Reads a server address from text and writes it back in one normal form. parse_url() works from
 * the front: the scheme, then the host, in brackets or plain, then the port. Each error quotes the
 * text as it was given. text() builds on authority(), which puts back the brackets that parsing
 * removed.
 */
#include "client/url.h"

#include "base/ascii.h"

namespace orvanta::client {
namespace {

constexpr std::string_view kScheme = "http://";

bool is_name_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.'; }

bool is_ipv6_char(char c) { return hex_digit_value(c) >= 0 || c == ':' || c == '.'; }

}  // namespace

std::string Url::text() const { return std::string(kScheme) + authority(); }

std::string Url::authority() const {
  // Among parsed hosts only the bracketed form can hold a colon, since is_name_char() admits none.
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Result<Url, std::string> parse_url(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  if (text.size() < kScheme.size() ||
      !equal_ignoring_case(text.substr(0, kScheme.size()), kScheme)) {
    return fail(quoted + " is not an http:// URL");
  }
  std::string_view rest = text.substr(kScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find('/') != std::string_view::npos || rest.find('?') != std::string_view::npos) {
    return fail(quoted + " has a path: give the server alone, as http://HOST:PORT");
  }
  Url url;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return fail(quoted + " has no ']' after its IPv6 address");
    const std::string_view address = rest.substr(1, close - 1);
    for (char c : address) {
      if (!is_ipv6_char(c)) return fail(quoted + " has a malformed IPv6 address");
    }
    url.host = std::string(address);
    rest.remove_prefix(close + 1);
    if (!rest.empty() && rest.front() != ':') return fail(quoted + " has text after its host");
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // The first colon ends the host, so "h:1:2" gives the port "1:2", which fails the digit check
    // below.
    const std::size_t colon = rest.find(':');
    const std::string_view host = rest.substr(0, colon);
    for (char c : host) {
      if (!is_name_char(c)) return fail(quoted + " has a malformed host");
    }
    for (char c : host) url.host += ascii_lower(c);
    if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    if (colon != std::string_view::npos && port.empty()) return fail(quoted + " has an empty port");
  }
  if (url.host.empty()) return fail(quoted + " names no host");
  // With no port given, url.port keeps its default of 80.
  if (!port.empty()) {
    unsigned value = 0;
    for (char c : port) {
      // The test comes before the multiplication, so value stays at most 655359 and cannot wrap.
      // 65536 is read to its end and refused below by its range, while 99999999999 is refused here
      // at its sixth digit.
      if (!is_ascii_digit(c) || value > 65535) return fail(quoted + " has a malformed port");
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return fail(quoted + " has a port outside 1 to 65535");
    url.port = static_cast<std::uint16_t>(value);
  }
  return url;
}

}  // namespace orvanta::client
