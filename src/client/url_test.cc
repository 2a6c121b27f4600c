/*
 * Checks parse_url() from both sides: accepted texts by the normal form and the authority they
 * give back, refused ones by the exact error message.
 */
#include "client/url.h"

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"

namespace orvanta::client {
namespace {

TEST(ParseUrl, AcceptedForms) {
  struct Case {
    int line;
    const char* text;
    const char* normal;
    const char* authority;
  };
  // The second case covers a scheme in upper case, a host that must be lowered and the trailing
  // slash; the third covers the default port, which is written out.
  const Case cases[] = {
      {__LINE__, "http://127.0.0.1:13031", "http://127.0.0.1:13031", "127.0.0.1:13031"},
      {__LINE__, "HTTP://LocalHost:3030/", "http://localhost:3030", "localhost:3030"},
      {__LINE__, "http://phone.localhost", "http://phone.localhost:80", "phone.localhost:80"},
      {__LINE__, "http://[::1]:3030", "http://[::1]:3030", "[::1]:3030"},
  };
  for (const Case& c : cases) {
    CaseTrace trace(c.line, c.text);
    const auto url = parse_url(c.text);
    // Must be an ASSERT: the lines below read the value, which a failed parse does not have.
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->text(), c.normal);
    EXPECT_EQ(url->authority(), c.authority);
  }
}

TEST(ParseUrl, Refusals) {
  struct Case {
    int line;
    const char* text;
    const char* error;
  };
  // The two ports that are too large differ in their message: 65536 is found out of range after
  // its last digit, the longer one is given up while digits remain.
  const Case cases[] = {
      {__LINE__, "127.0.0.1:3030", "\"127.0.0.1:3030\" is not an http:// URL"},
      {__LINE__, "https://127.0.0.1", "\"https://127.0.0.1\" is not an http:// URL"},
      {__LINE__, "http://127.0.0.1:3030/api/entries",
       "\"http://127.0.0.1:3030/api/entries\" has a path: give the server alone, as "
       "http://HOST:PORT"},
      {__LINE__, "http://", "\"http://\" names no host"},
      {__LINE__, "http://a b", "\"http://a b\" has a malformed host"},
      {__LINE__, "http://h:", "\"http://h:\" has an empty port"},
      {__LINE__, "http://h:0", "\"http://h:0\" has a port outside 1 to 65535"},
      {__LINE__, "http://h:65536", "\"http://h:65536\" has a port outside 1 to 65535"},
      {__LINE__, "http://h:99999999999", "\"http://h:99999999999\" has a malformed port"},
      {__LINE__, "http://[::1", "\"http://[::1\" has no ']' after its IPv6 address"},
  };
  for (const Case& c : cases) {
    CaseTrace trace(c.line, c.text);
    const auto url = parse_url(c.text);
    // Ends the test if the text was accepted, since there would be no error to compare.
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.error(), c.error);
  }
}

}  // namespace
}  // namespace orvanta::client
