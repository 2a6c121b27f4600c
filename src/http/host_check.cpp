/*
 * Puts a gate in front of a handler: the request's target is searched for an authority first, and
 * the Host fields are consulted only when it has none. Either value goes through names_local_host,
 * which strips the port and then tests the remaining name as an IPv4 address, a bracketed IPv6
 * address or a localhost name. It is a check of the text alone, with no name lookup, and no state
 * is kept between requests.
 */
#include "http/host_check.h"

#include <arpa/inet.h>

#include <optional>
#include <string>
#include <utility>

#include "base/ascii.h"

namespace orvanta::http {
namespace {

constexpr std::string_view kLocalName = "localhost";

// The host without a port ("name", "1.2.3.4", "[::1]"); nullopt for a malformed port.
std::optional<std::string_view> without_port(std::string_view host) {
  std::size_t colon = std::string_view::npos;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return std::nullopt;
      colon = close + 1;
    }
  } else {
    colon = host.rfind(':');
  }
  if (colon == std::string_view::npos) return host;
  // An empty port passes, so "localhost:" gives "localhost".
  for (char c : host.substr(colon + 1)) {
    if (!is_ascii_digit(c)) return std::nullopt;
  }
  return host.substr(0, colon);
}

// Takes exactly four dot-separated parts of one to three digits, each at most 255. The length
// limit, tested before the digits are summed, keeps `value` at 999 or below, so it cannot
// overflow.
bool is_ipv4(std::string_view text) {
  int parts = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (!is_ascii_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool is_bracketed_ipv6(std::string_view text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  // inet_pton needs a null-terminated string, which a view does not promise, hence the copy.
  const std::string inside(text.substr(1, text.size() - 2));
  in6_addr address{};
  return ::inet_pton(AF_INET6, inside.c_str(), &address) == 1;
}

// The authority of an absolute-form target ("http://localhost:3030/x" gives "localhost:3030").
std::optional<std::string_view> absolute_form_authority(std::string_view target) {
  if (target.empty() || target.front() == '/' || target.front() == '*') return std::nullopt;
  const std::size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string_view rest = target.substr(scheme_end + 3);
  return rest.substr(0, rest.find_first_of("/?"));
}

struct HostGuard {
  Handler inner;

  asio::awaitable<Response> operator()(const Request& request, RequestContext& context,
                                       Body& body) const {
    // An absolute-form target names its host itself, and then the Host field does not count.
    if (std::optional<std::string_view> authority = absolute_form_authority(request.target)) {
      if (!names_local_host(*authority)) co_return refusal(*authority);
    } else {
      // Every Host field has to pass, so a foreign one after "localhost" is still refused.
      for (const Header& field : request.headers) {
        if (equal_ignoring_case(field.name, "host") && !names_local_host(field.value)) {
          co_return refusal(field.value);
        }
      }
    }
    co_return co_await inner(request, context, body);
  }

  static Response refusal(std::string_view host) {
    return Response::plain_text(
        403, "Refused: the request names the host \"" + std::string(host) +
                 "\", which is not this computer. orvanta answers only requests for localhost or "
                 "an IP address, so that no web page can reach it under a name of its own.");
  }
};

}  // namespace

bool names_local_host(std::string_view host) {
  std::optional<std::string_view> name = without_port(host);
  if (!name) return false;
  // Only a wholly empty value passes; ":80" has a port but no name and fails.
  if (name->empty()) return host.empty();
  if (name->ends_with('.')) name->remove_suffix(1);
  if (is_ipv4(*name) || is_bracketed_ipv6(*name)) return true;
  if (equal_ignoring_case(*name, kLocalName)) return true;
  // Something must precede the suffix: "a.localhost" has 11 characters, more than 10, and its last
  // 10 are compared, while a bare ".localhost" fails. The size test also keeps the subtraction
  // from wrapping around.
  return name->size() > kLocalName.size() + 1 &&
         equal_ignoring_case(name->substr(name->size() - kLocalName.size() - 1), ".localhost");
}

Handler refuse_foreign_hosts(Handler inner) { return make_handler(HostGuard{std::move(inner)}); }

}  // namespace orvanta::http
