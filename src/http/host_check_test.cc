/*
 * Runs names_local_host over a table of host values, the accepted ones first, then foreign names
 * and malformed values.
 */
#include "http/host_check.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orvanta::http {
namespace {

TEST(NamesLocalHost, Cases) {
  struct Case {
    std::string_view host;
    bool local;
  };
  // Many rejected rows sit close to an accepted one: "localhost.." has one dot more than is
  // dropped, and the last colon of "::1" is taken for a port separator, which leaves ":" as the
  // name.
  const Case cases[] = {
      {"127.0.0.1:3030", true},
      {"127.0.0.1", true},
      {"127.0.0.1.", true},
      {"10.0.0.5", true},
      {"0.0.0.0:80", true},
      {"localhost", true},
      {"LOCALHOST:3030", true},
      {"localhost.", true},
      {"localhost.:3030", true},
      {"app.localhost", true},
      {"a.b.LocalHost:1", true},
      {"[::1]:3030", true},
      {"[::1]", true},
      {"[::ffff:127.0.0.1]:3030", true},
      {"", true},
      // Names that DNS may point anywhere, and malformed values.
      {"evil.example", false},
      {"evil.example:3030", false},
      {"127.0.0.1.example.com", false},
      {"localhost.example.com", false},
      {"notlocalhost", false},
      {".localhost", false},
      {"localhost..", false},
      {"256.0.0.1", false},
      {"1.2.3", false},
      {"1.2.3.4.5", false},
      {"0x7f.0.0.1", false},
      {"127.0.0.1:abc", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[not-an-address]", false},
      {"::1", false},
      {"localhost:3030:1", false},
  };
  for (const Case& c : cases) {
    // The rows carry no line number, so the host itself identifies the failing one.
    SCOPED_TRACE(c.host);
    EXPECT_EQ(names_local_host(c.host), c.local);
  }
}

}  // namespace
}  // namespace orvanta::http
