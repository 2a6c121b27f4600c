// The entries endpoints as a client sees them.
#include <string>

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"
#include "blackbox/server_process.h"
#include "json/reader.h"
#include "json/writer.h"

namespace orvanta::testing {
namespace {

// Starts a server in a temporary directory for each test and checks over HTTP what the entries
// endpoints answer, what the list then shows and when data is saved. Tests build a body with
// entry_body, post it through create, read it back with list or parse and pick values out with
// member. A failed parse or lookup is recorded and yields a default value, so the test runs on.
// Saves are seen from outside, in the server's output lines and data.json.
json::Value parse(const std::string& text) {
  auto value = json::parse(text, 128);
  if (!value.ok()) {
    ADD_FAILURE() << "not JSON: " << text << ": " << value.error().detail();
    return {};
  }
  return std::move(value).value();
}

// Returns a reference, so a caller that passes a temporary has to copy what it needs within the
// same statement. The value for a missing key is static, which keeps that reference valid after
// the call.
const json::Value& member(const json::Value& object, std::string_view key) {
  static const json::Value missing;
  for (const auto& [name, value] : object.as_object()) {
    if (name == key) return value;
  }
  ADD_FAILURE() << "no member " << key;
  return missing;
}

std::string text_of(const json::Value& value) {
  std::string out;
  json::write(out, value, json::Style::kCompact);
  return out;
}

// The extra text is pasted in just before the closing brace and so has to bring its own leading
// comma: ,"tags":["x"] ends the body with "details":null,"tags":["x"]}. Neither it nor the title
// is escaped.
std::string entry_body(std::string_view title, std::string_view extra = "") {
  return std::string(R"({"template_type":"task","title":")") + std::string(title) +
         R"(","details":null)" + std::string(extra) + "}";
}

class Entries : public ::testing::Test {
 protected:
  HttpResponse create(std::string_view title, std::string_view extra = "") {
    HttpResponse response = request("POST", "/api/entries", entry_body(title, extra));
    EXPECT_EQ(response.status, 200) << response.body;
    return response;
  }
  json::Value list() {
    HttpResponse response = request("GET", "/api/entries");
    EXPECT_EQ(response.status, 200);
    return parse(response.body);
  }
  std::size_t saves() const { return server_.output_lines("Database saved to data.json"); }

  // Declared before server_, so the directory exists when the server is constructed in it and is
  // destroyed only after the server.
  TempDir dir_;
  ServerProcess server_{dir_};
};

TEST_F(Entries, CreateAnswers200WithTheStoredEntryAsListed) {
  // The request also sets fields that the server decides itself: status and created_at are
  // overruled, while updated_at and tags are kept. description and frequency are left out and come
  // back as an empty string and null.
  HttpResponse created = create("First", R"(,"status":"Done","created_at":"2001-01-01T00:00:00Z",)"
                                         R"("updated_at":"2002-02-02T02:02:02Z","tags":["x"])");
  EXPECT_EQ(created.header("content-type"), "application/json");
  EXPECT_EQ(created.header("content-length"), std::to_string(created.body.size()));
  const json::Value entry = parse(created.body);
  EXPECT_EQ(member(entry, "status").as_string(), "Active");
  EXPECT_NE(member(entry, "created_at").as_string(), "2001-01-01T00:00:00Z");
  EXPECT_EQ(member(entry, "updated_at").as_string(), "2002-02-02T02:02:02Z");
  EXPECT_EQ(member(entry, "description").as_string(), "");
  EXPECT_TRUE(member(entry, "frequency").is_null());
  EXPECT_EQ(request("GET", "/api/entries").body, "[" + created.body + "]");
  // Keys in declaration order.
  EXPECT_TRUE(created.body.starts_with(R"({"id":")")) << created.body;
  // The fragment begins with the quote that closes the id and ends with the one that opens
  // created_at, so the two generated values stay out of the comparison while the keys between them
  // are fixed in order.
  EXPECT_NE(
      created.body.find(R"(","template_type":"task","title":"First","description":"",)"
                        R"("tags":["x"],"frequency":null,"status":"Active","event_date":null,)"
                        R"("details":null,"created_at":")"),
      std::string::npos)
      << created.body;
}

TEST_F(Entries, NilOrMissingIdGetsAFreshOneAndAnyOtherIsKeptEvenTwice) {
  const std::string nil = R"(,"id":"00000000-0000-0000-0000-000000000000")";
  const std::string fixed = R"(,"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")";
  const std::string a = member(parse(create("a", nil).body), "id").as_string();
  const std::string b = member(parse(create("b").body), "id").as_string();
  EXPECT_NE(a, "00000000-0000-0000-0000-000000000000");
  EXPECT_NE(a, b);
  for (const std::string& id : {a, b}) {
    // The text form has 36 characters with dashes at 8, 13, 18 and 23, so index 14 begins the
    // third group and index 19 the fourth.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4') << id;                                          // version 4
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // RFC 4122 variant
  }
  create("c", fixed);
  create("d", fixed);
  // Four entries are stored by now, and exactly two may have the fixed id: the second creation
  // neither replaced the first nor was refused.
  std::size_t sharing = 0;
  const json::Value all = list();
  for (const auto& entry : all.as_array()) {
    if (member(entry, "id").as_string() == "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d") ++sharing;
  }
  EXPECT_EQ(sharing, 2u);
}

TEST_F(Entries, ListIsNewestFirst) {
  create("one");
  create("two");
  create("three");
  std::string titles;
  const json::Value all = list();
  for (const auto& entry : all.as_array()) titles += member(entry, "title").as_string() + " ";
  EXPECT_EQ(titles, "three two one ");
}

TEST_F(Entries, HeadOnTheCollectionHasTheGetHeadersAndNoBody) {
  create("one");
  HttpResponse get = request("GET", "/api/entries");
  HttpResponse head = request("HEAD", "/api/entries");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-type"), "application/json");
  EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
  EXPECT_EQ(head.body, "");
}

TEST_F(Entries, UpdateReplacesTheEditableFieldsOfTheFirstMatch) {
  const std::string id = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  // Both entries get this id, so the PUT has two candidates. tags and frequency are set here and
  // left out of the PUT, which shows whether omitted fields are cleared or kept.
  const std::string with_id = R"(,"id":")" + id + R"(","tags":["keep?"],"frequency":"daily")";
  const json::Value first = parse(create("first", with_id).body);
  create("second", with_id);
  const std::size_t saves_before = saves();
  HttpResponse updated = request("PUT", "/api/entries/" + id,
                                 R"({"template_type":"changed","title":"renamed","status":"Done",)"
                                 R"("created_at":"1999-01-01T00:00:00Z","details":{"k":[1]}})");
  EXPECT_EQ(updated.status, 200);
  EXPECT_EQ(updated.body, "");
  EXPECT_EQ(updated.header("content-length"), "0");
  ASSERT_TRUE(server_.wait_for_output_lines("Database saved to", saves_before + 1));
  const json::Value all = list();
  ASSERT_EQ(all.as_array().size(), 2u);
  const json::Value& changed = all.as_array()[1];  // the older one, listed last
  EXPECT_EQ(member(changed, "title").as_string(), "renamed");
  // The PUT sent other values for template_type, status and created_at, yet the stored ones stay;
  // tags and frequency, not sent, fall back to empty and null.
  EXPECT_EQ(member(changed, "template_type").as_string(), "task");
  EXPECT_EQ(member(changed, "status").as_string(), "Active");
  EXPECT_EQ(member(changed, "created_at"), member(first, "created_at"));
  EXPECT_EQ(member(changed, "tags").as_array().size(), 0u);
  EXPECT_TRUE(member(changed, "frequency").is_null());
  EXPECT_EQ(text_of(member(changed, "details")), R"({"k":[1]})");
  EXPECT_FALSE(member(changed, "updated_at").is_null());
  EXPECT_EQ(member(all.as_array()[0], "title").as_string(), "second");
}

TEST_F(Entries, UpdateOfAnUnknownIdIs404AndSavesNothing) {
  create("one");
  const std::string before = dir_.read("data.json");
  HttpResponse response =
      request("PUT", "/api/entries/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", entry_body("x"));
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ(dir_.read("data.json"), before);
}

TEST_F(Entries, DeleteRemovesEveryMatchAndAlwaysSaves) {
  const std::string id = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  // The two matches have another entry between them, so the DELETE has to go on after its first
  // match and pass over b.
  create("a", R"(,"id":")" + id + "\"");
  create("b");
  create("c", R"(,"id":")" + id + "\"");
  HttpResponse removed = request("DELETE", "/api/entries/" + id);
  EXPECT_EQ(removed.status, 204);
  EXPECT_EQ(removed.header("content-length"), std::nullopt);
  EXPECT_EQ(removed.body, "");
  const json::Value all = list();
  ASSERT_EQ(all.as_array().size(), 1u);
  EXPECT_EQ(member(all.as_array()[0], "title").as_string(), "b");
  EXPECT_EQ(request("DELETE", "/api/entries/" + id).status, 204);
  // Three creations and two DELETEs make 5, so the second DELETE, which finds nothing to remove,
  // counts as a save too.
  EXPECT_TRUE(server_.wait_for_output_lines("Database saved to", 5));
}

TEST_F(Entries, RouteTableAnswers) {
  const std::string id = "/api/entries/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  struct Case {
    int line;
    std::string method;
    std::string target;
    int status;
    // An empty optional means that the header has to be absent, not that it is ignored.
    std::optional<std::string> allow;
  };
  // A known path with the wrong method gives 405 and lists the methods it takes. That is decided
  // before the id is parsed: not-a-uuid gets 405 on GET, not 400. A trailing slash makes a
  // different path with 404, and a query string does not affect the match.
  const Case cases[] = {
      {__LINE__, "GET", id, 405, "PUT,DELETE"},
      {__LINE__, "POST", id, 405, "PUT,DELETE"},
      {__LINE__, "HEAD", id, 405, "PUT,DELETE"},
      {__LINE__, "GET", "/api/entries/not-a-uuid", 405, "PUT,DELETE"},
      {__LINE__, "PUT", "/api/entries", 405, "GET,HEAD,POST"},
      {__LINE__, "DELETE", "/api/entries", 405, "GET,HEAD,POST"},
      {__LINE__, "PATCH", "/api/entries", 405, "GET,HEAD,POST"},
      {__LINE__, "OPTIONS", "/api/entries", 405, "GET,HEAD,POST"},
      {__LINE__, "GET", "/api/entries/", 404, std::nullopt},
      {__LINE__, "DELETE", "/api/entries/", 404, std::nullopt},
      {__LINE__, "DELETE", id + "/", 404, std::nullopt},
      {__LINE__, "GET", "/api/entries?x=1", 200, std::nullopt},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    HttpResponse response = request(c.method, c.target);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("allow"), c.allow);
    if (c.status != 200) {
      EXPECT_EQ(response.body, "");
      // A response to HEAD carries no body and so no zero length either.
      EXPECT_EQ(response.header("content-length"),
                c.method == "HEAD" ? std::nullopt : std::optional<std::string>("0"));
    }
  }
  EXPECT_EQ(saves(), 0u);
}

TEST_F(Entries, MalformedRequestsAreRejectedWithoutTouchingTheStore) {
  struct Case {
    int line;
    std::string method;
    std::string target;
    std::string body;
    std::string content_type;
    int status;
    std::string text;
  };
  // Broken JSON gives 400, JSON of the wrong shape 422 and another content type 415. Columns count
  // from 1: the 5 given as title is character 33, and a missing field is noticed at the closing
  // brace, character 28. A bad id wins over the rest, since the PUT row also has a wrong content
  // type and an unreadable body and still gets the URL error.
  const Case cases[] = {
      {__LINE__, "POST", "/api/entries", "", "application/json", 400,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
      {__LINE__, "POST", "/api/entries", "{", "application/json", 400,
       "Failed to parse the request body as JSON: EOF while parsing an object at line 1 column 1"},
      {__LINE__, "POST", "/api/entries", "x", "application/json", 400,
       "Failed to parse the request body as JSON: expected value at line 1 column 1"},
      {__LINE__, "POST", "/api/entries", R"({"template_type":"task","title":5,"details":null})",
       "application/json", 422,
       "Failed to deserialize the JSON body into the target type: title: invalid type: integer "
       "`5`, expected a string at line 1 column 33"},
      {__LINE__, "POST", "/api/entries", R"({"title":"a","details":null})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: missing field `template_type` "
       "at line 1 column 28"},
      {__LINE__, "POST", "/api/entries", entry_body("t"), "text/json", 415,
       "Expected request with `Content-Type: application/json`"},
      {__LINE__, "POST", "/api/entries", entry_body("t"), "", 415,
       "Expected request with `Content-Type: application/json`"},
      {__LINE__, "PUT", "/api/entries/not-a-uuid", "garbage", "text/plain", 400,
       "Invalid URL: UUID parsing failed: invalid character: expected an optional prefix of "
       "`urn:uuid:` followed by [0-9a-fA-F-], found `n` at 1"},
      {__LINE__, "DELETE", "/api/entries/1234", "", "", 400,
       "Invalid URL: UUID parsing failed: invalid length: expected length 32 for simple format, "
       "found 4"},
      {__LINE__, "DELETE", "/api/entries/%FF", "", "", 400, "Invalid URL: Invalid UTF-8 in `id`"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    HttpResponse response = request(c.method, c.target, c.body, c.content_type);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.text);
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response.header("content-length"), std::to_string(c.text.size()));
  }
  EXPECT_EQ(saves(), 0u);
  // No creation succeeded in this test, so the file has not even been made.
  EXPECT_FALSE(dir_.exists("data.json"));
}

}  // namespace
}  // namespace orvanta::testing
