// Changes guarded by If-Match: made only onto the version of the entry the client names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"
#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

// Sends PUT and DELETE with chosen If-Match fields and checks that a tag has to equal the entry's
// current version, which is its updated_at or, when that is null, its created_at. SetUp writes
// three entries with fixed times to data.json and then starts the server, so the tests know the
// first versions in advance. guarded builds the raw requests, and the effect is read from the
// answers, the list, the saved file and the count of save lines.
constexpr std::string_view kPlain = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";  // never updated
constexpr std::string_view kTwice = "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d";  // two entries
constexpr std::string_view kPlainVersion = "2030-01-01T10:00:00.123456Z";    // its created_at
constexpr std::string_view kFirstVersion = "2030-01-02T10:00:00Z";  // the first's updated_at
constexpr std::string_view kSecondVersion = "2030-01-03T10:00:00.500Z";

// updated_at is inserted as raw JSON, so a caller passes either null or a text that quoted has
// wrapped.
std::string stored_entry(std::string_view id, std::string_view title, std::string_view updated_at) {
  return std::string(R"({"id":")") + std::string(id) + R"(","template_type":"task","title":")" +
         std::string(title) +
         R"(","details":{"done":false},"created_at":"2030-01-01T10:00:00.123456Z",)"
         R"("updated_at":)" +
         std::string(updated_at) + "}";
}

// Serves both as a JSON string and as an entity tag, which look the same for these texts; nothing
// is escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

constexpr std::string_view kBody = R"({"template_type":"task","title":"changed","details":null})";

// One request with the given If-Match fields.
HttpResponse guarded(std::string_view method, std::string_view id,
                     const std::vector<std::string>& if_match) {
  std::string raw = std::string(method) + " /api/entries/" + std::string(id) +
                    " HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\n";
  // Each value becomes a field line of its own: an empty vector sends no If-Match at all, while a
  // vector with one empty string sends the field without a value.
  for (const std::string& value : if_match) raw += "if-match: " + value + "\r\n";
  if (method == "PUT") {
    raw += "content-type: application/json\r\ncontent-length: " + std::to_string(kBody.size()) +
           "\r\n\r\n" + std::string(kBody);
  } else {
    raw += "\r\n";
  }
  return exchange(raw);
}

class GuardedChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string file = "[";
    file += stored_entry(kPlain, "plain", "null") + ",";
    file += stored_entry(kTwice, "first", quoted(kFirstVersion)) + ",";
    file += stored_entry(kTwice, "second", quoted(kSecondVersion)) + "]";
    dir_.write("data.json", file);
    // The file has to be in place before the server starts, which is why server_ is an optional
    // and not constructed along with the fixture.
    server_.emplace(dir_);
  }

  std::size_t saves() const { return server_->output_lines("Database saved to"); }

  TempDir dir_;
  std::optional<ServerProcess> server_;
};

TEST_F(GuardedChanges, ATagThatDoesNotMatchIs412AndChangesNothing) {
  const std::string before = dir_.read("data.json");
  const std::string list_before = request("GET", "/api/entries").body;
  struct Case {
    int line;
    std::string_view id;
    std::vector<std::string> if_match;
  };
  const Case cases[] = {
      {__LINE__, kPlain, {quoted("2030-01-01T10:00:00.123Z")}},  // the same instant, other text
      {__LINE__, kPlain, {"W/" + quoted(kPlainVersion)}},
      {__LINE__, kPlain, {std::string(kPlainVersion)}},  // malformed: no quotes
      {__LINE__, kPlain, {quoted(kPlainVersion) + " x"}},
      {__LINE__, kPlain, {""}},
      {__LINE__, kPlain, {"\"a\", \"b\""}},
      {__LINE__, kPlain, {quoted(kPlainVersion), "bad"}},
      // "*" beside a tag, in one field or across two, is no valid field value.
      {__LINE__, kPlain, {"*, " + quoted(kPlainVersion)}},
      {__LINE__, kPlain, {"*", quoted(kPlainVersion)}},
      {__LINE__, kPlain, {quoted(kPlainVersion), "*"}},
      // Duplicate identifiers compare with the first entry that has it.
      {__LINE__, kTwice, {quoted(kSecondVersion)}},
      {__LINE__, kTwice, {quoted(kPlainVersion)}},  // its created_at: it has been updated
  };
  for (const Case& c : cases) {
    for (std::string_view method : {"PUT", "DELETE"}) {
      const CaseTrace trace(c.line, method);
      HttpResponse response = guarded(method, c.id, c.if_match);
      EXPECT_EQ(response.status, 412);
      EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
      EXPECT_FALSE(response.body.empty());
      EXPECT_EQ(response.header("etag"), std::nullopt);
    }
  }
  EXPECT_EQ(request("GET", "/api/entries").body, list_before);
  EXPECT_EQ(saves(), 0u);
  EXPECT_EQ(dir_.read("data.json"), before);
}

TEST_F(GuardedChanges, AMatchingTagLetsTheChangeThroughAndTheNewTagFollows) {
  // A PUT's 200 carries the new version, which the list shows as updated_at.
  HttpResponse first = guarded("PUT", kPlain, {quoted(kPlainVersion)});
  ASSERT_EQ(first.status, 200);
  const std::optional<std::string> tag = first.header("etag");
  ASSERT_TRUE(tag.has_value());
  EXPECT_NE(request("GET", "/api/entries").body.find(R"("title":"changed")"), std::string::npos);
  // The tag comes with its quotes and so is already the JSON string to look for; the brace fits
  // because updated_at is the last key.
  EXPECT_NE(request("GET", "/api/entries").body.find(R"("updated_at":)" + *tag + "}"),
            std::string::npos);
  // The version it replaced is stale now.
  EXPECT_EQ(guarded("PUT", kPlain, {quoted(kPlainVersion)}).status, 412);
  HttpResponse second = guarded("PUT", kPlain, {"\"stale\", " + *tag});
  EXPECT_EQ(second.status, 200);
  ASSERT_TRUE(second.header("etag").has_value());
  EXPECT_NE(second.header("etag"), tag);
  EXPECT_EQ(guarded("PUT", kPlain, {"*"}).status, 200);
  // Unguarded, a PUT answers as ever: no entity tag.
  HttpResponse unguarded = guarded("PUT", kPlain, {});
  EXPECT_EQ(unguarded.status, 200);
  EXPECT_EQ(unguarded.header("etag"), std::nullopt);

  // Of two entries with one identifier, the first is compared and changed.
  HttpResponse twice = guarded("PUT", kTwice, {quoted(kFirstVersion)});
  ASSERT_EQ(twice.status, 200);
  const std::string list = request("GET", "/api/entries").body;
  EXPECT_NE(list.find(R"("title":"second")"), std::string::npos) << list;
  EXPECT_EQ(list.find(R"("title":"first")"), std::string::npos) << list;
  // A DELETE passed by the first removes both.
  EXPECT_EQ(guarded("DELETE", kTwice, {quoted(kFirstVersion)}).status, 412);
  EXPECT_EQ(guarded("DELETE", kTwice, {*twice.header("etag")}).status, 204);
  EXPECT_EQ(request("GET", "/api/entries").body.find(kTwice), std::string::npos);
  // Five PUTs and one DELETE succeeded and the two requests answered with 412 add nothing, which
  // makes 6. The wait comes before the file is read, so that the last save is in it.
  ASSERT_TRUE(server_->wait_for_output_lines("Database saved to", 6));
  EXPECT_EQ(dir_.read("data.json").find(kTwice), std::string::npos);
}

// With no entry to compare, If-Match is false: a guarded DELETE is 412, a PUT stays 404 (it
// would not succeed without the field either). Neither saves.
TEST_F(GuardedChanges, AnUnknownIdentifierIs404ForPutAnd412ForDelete) {
  const std::string before = dir_.read("data.json");
  const std::string unknown = "2c3d4e5f-6071-4b8c-9d0e-1f2a3b4c5d6e";
  for (const std::string& if_match : {std::string("\"x\""), std::string("*")}) {
    SCOPED_TRACE(if_match);
    EXPECT_EQ(guarded("PUT", unknown, {if_match}).status, 404);
    HttpResponse refused = guarded("DELETE", unknown, {if_match});
    EXPECT_EQ(refused.status, 412);
    EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
  }
  EXPECT_EQ(saves(), 0u);
  EXPECT_EQ(dir_.read("data.json"), before);
  // Unguarded, the same DELETE is 204 and saves.
  EXPECT_EQ(guarded("DELETE", unknown, {}).status, 204);
  EXPECT_TRUE(server_->wait_for_output_lines("Database saved to", 1));
}

// The server's clock stands still (a library preloaded into it fixes CLOCK_REALTIME) at the last
// nanosecond of a year: every change still makes a new, later tag, and an old one is refused.
TEST(GuardedChangesOnAFrozenClock, EveryChangeMakesANewTagAndOldOnesAreRefused) {
  if constexpr (sizeof ORVANTA_CLOCK_SHIM == 1) {
    GTEST_SKIP() << "the server is linked statically, so no library can be preloaded to freeze "
                    "its clock; the rule itself is checked by the model's timestamp tests";
  }
  TempDir dir;
  // 2030-12-31T23:59:59.999999999Z
  ServerProcess server(dir, ServerProcess::Options{{{"LD_PRELOAD", ORVANTA_CLOCK_SHIM},
                                                    {"FROZEN_REALTIME", "1924991999.999999999"},
                                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}}});
  HttpResponse created = request("POST", "/api/entries", kBody);
  ASSERT_EQ(created.status, 200);
  auto field = [](const std::string& json, std::string_view key) {
    std::string start = "\"";
    start += key;
    start += "\":\"";
    const std::size_t at = json.find(start);
    if (at == std::string::npos) return std::string();
    const std::size_t begin = at + start.size();
    return json.substr(begin, json.find('"', begin) - begin);
  };
  const std::string id = field(created.body, "id");
  const std::string created_at = field(created.body, "created_at");
  ASSERT_EQ(created_at, "2030-12-31T23:59:59.999999999Z");

  // Changes one after another, each made onto the tag the one before answered (as the
  // front-end chains them): each answers a later tag, which is the list's text.
  std::vector<std::string> tags{quoted(std::string_view(created_at))};
  auto change_onto_last = [&](std::string_view expected) {
    SCOPED_TRACE(expected);
    HttpResponse changed = guarded("PUT", id, {tags.back()});
    ASSERT_EQ(changed.status, 200);
    EXPECT_EQ(changed.header("etag"), quoted(expected));
    EXPECT_EQ(field(request("GET", "/api/entries").body, "updated_at"), expected);
    tags.push_back(quoted(expected));
  };
  change_onto_last("2031-01-01T00:00:00Z");
  change_onto_last("2031-01-01T00:00:00.000000001Z");
  // An unguarded change moves the version on as well.
  EXPECT_EQ(guarded("PUT", id, {}).status, 200);
  EXPECT_EQ(field(request("GET", "/api/entries").body, "updated_at"),
            "2031-01-01T00:00:00.000000002Z");
  EXPECT_EQ(guarded("PUT", id, {tags.back()}).status, 412);
  tags.push_back(quoted("2031-01-01T00:00:00.000000002Z"));
  change_onto_last("2031-01-01T00:00:00.000000003Z");
  // Every earlier tag is stale: a second tab holding one cannot overwrite the changes.
  for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
    SCOPED_TRACE(tags[i]);
    EXPECT_EQ(guarded("PUT", id, {tags[i]}).status, 412);
    EXPECT_EQ(guarded("DELETE", id, {tags[i]}).status, 412);
  }
  EXPECT_EQ(guarded("DELETE", id, {tags.back()}).status, 204);
}

}  // namespace
}  // namespace orvanta::testing
