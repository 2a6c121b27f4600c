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
  // The tag is compared as text and strongly, so neither another spelling of the same instant nor
  // a W/ tag matches, and one malformed field spoils a correct one beside it.
  const Case cases[] = {
      {__LINE__, kPlain, {quoted("2030-01-01T10:00:00.123Z")}},  // the same instant, other text
      {__LINE__, kPlain, {"W/" + quoted(kPlainVersion)}},
      {__LINE__, kPlain, {std::string(kPlainVersion)}},  // malformed: no quotes
      {__LINE__, kPlain, {quoted(kPlainVersion) + " x"}},
      {__LINE__, kPlain, {""}},
      {__LINE__, kPlain, {"\"a\", \"b\""}},
      {__LINE__, kPlain, {quoted(kPlainVersion), "bad"}},
      // Duplicate identifiers compare with the first entry that has it.
      {__LINE__, kTwice, {quoted(kSecondVersion)}},
      {__LINE__, kTwice, {quoted(kPlainVersion)}},  // its created_at: it has been updated
  };
  for (const Case& c : cases) {
    // The cases share one server and rely on each refusal: a change let through would alter the
    // entries for the requests after it.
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

TEST_F(GuardedChanges, AnUnknownIdentifierAnswersAsUnguarded) {
  const std::string unknown = "2c3d4e5f-6071-4b8c-9d0e-1f2a3b4c5d6e";
  // With no entry there is no version to compare, so the tag does not lead to 412: PUT reports
  // 404, while DELETE answers 204 and saves although nothing was removed.
  EXPECT_EQ(guarded("PUT", unknown, {"\"x\""}).status, 404);
  EXPECT_EQ(guarded("DELETE", unknown, {"\"x\""}).status, 204);
  EXPECT_TRUE(server_->wait_for_output_lines("Database saved to", 1));
}

}  // namespace
}  // namespace orvanta::testing
