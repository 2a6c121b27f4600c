// Requests for a host other than this computer are refused before they reach the application.
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

// Sends requests written out by hand, so that the Host field can be absent, empty or repeated, and
// checks which ones the server answers and which it refuses with 403. One test runs a table of
// hosts against both the entries endpoint and a static page; the other checks that a refused POST
// changes neither the list nor data.json and logs no save.
class HostCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.file("static"));
    dir_.write("static/index.html", "home");
    dir_.write("data.json", "[]");
  }

  TempDir dir_;
  ServerProcess server_{dir_};
};

TEST_F(HostCheck, OnlyLocalNamesAndAddressesAreServed) {
  struct Case {
    std::string target;
    std::string fields;  // header lines
    bool served;
  };
  // Local names pass in upper or lower case, with a port or a final dot, and so do address
  // literals and a missing or empty Host. 127.0.0.1.example.com only begins like an address. One
  // bad field of two is enough to refuse, and the host in an absolute target outranks the Host
  // field, both ways.
  const Case cases[] = {
      {"/", "host: 127.0.0.1:3030\r\n", true},
      {"/", "host: localhost\r\n", true},
      {"/", "host: LOCALHOST:3030\r\n", true},
      {"/", "host: localhost.\r\n", true},
      {"/", "host: app.localhost\r\n", true},
      {"/", "host: [::1]:3030\r\n", true},
      {"/", "host: 10.0.0.5\r\n", true},
      {"/", "host:\r\n", true},
      {"/", "", true},
      {"/", "host: 127.0.0.1.example.com\r\n", false},
      {"/", "host: evil.example\r\n", false},
      {"/", "host: localhost\r\nhost: evil.example\r\n", false},
      {"http://localhost:3030/", "host: evil.example\r\n", true},
      {"http://evil.example/", "host: localhost\r\n", false},
  };
  for (std::string_view path : {"/api/entries", "/index.html"}) {
    for (const Case& c : cases) {
      // An absolute target already ends in a slash, so the path drops its own before the two are
      // joined.
      std::string target =
          c.target == "/" ? std::string(path) : c.target + std::string(path.substr(1));
      SCOPED_TRACE(target + " with " + c.fields);
      HttpResponse response =
          exchange("GET " + target + " HTTP/1.1\r\n" + c.fields + "connection: close\r\n\r\n");
      if (c.served) {
        EXPECT_EQ(response.status, 200);
      } else {
        EXPECT_EQ(response.status, 403);
        EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
        EXPECT_NE(response.body.find(".example"), std::string::npos) << response.body;
      }
    }
  }
}

TEST_F(HostCheck, ARefusedChangeLeavesTheStoreAndTheFileAlone) {
  const std::string before = dir_.read("data.json");
  const std::string body = R"({"template_type":"task","title":"x","details":null})";
  HttpResponse refused = exchange(
      "POST /api/entries HTTP/1.1\r\nhost: evil.example:3030\r\n"
      "content-type: application/json\r\ncontent-length: " +
      std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" + body);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(dir_.read("data.json"), before);
  EXPECT_EQ(request("GET", "/api/entries").body, "[]");
  EXPECT_EQ(server_.out().find("Database saved"), std::string::npos);
}

}  // namespace
}  // namespace orvanta::testing
