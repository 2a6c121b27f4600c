// The address of one orvanta store: an http:// URL naming a server and nothing below it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvanta::client {

struct Url {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  std::uint16_t port = 80;

  // "http://127.0.0.1:13031": the scheme, the host in lower case, the port always written.
  std::string text() const;
  // "127.0.0.1:13031": what the Host field of a request to it holds.
  std::string authority() const;

  friend bool operator==(const Url&, const Url&) = default;
};

// Reads "http://HOST[:PORT][/]". The error says what is wrong with the text, for a usage message.
Result<Url, std::string> parse_url(std::string_view text);

}  // namespace orvanta::client
