// Requests that name a host other than this computer are refused, so that a web page which
// points a name of its own at the loopback address (DNS rebinding) cannot reach the service
// through the user's browser.
#pragma once

#include <string_view>

#include "http/message.h"

namespace orvanta::http {

// Whether `host` (a Host value or a target's authority, with or without a port) names this
// computer: an IPv4 address, an IPv6 address in brackets, "localhost" or a name ending in
// ".localhost", in any letter case, a trailing dot allowed. The empty value counts as local.
bool names_local_host(std::string_view host);

// Wraps `inner`: a request whose target authority (absolute form) or any of whose Host fields
// names another host is answered 403 with a short text saying which host and why, and `inner`
// never sees it. Requests without a Host field, or with an empty one, pass.
Handler refuse_foreign_hosts(Handler inner);

}  // namespace orvanta::http
