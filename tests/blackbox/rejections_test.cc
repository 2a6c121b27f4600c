// Requests whose inputs cannot be taken: each gets its status and text, and nothing is stored.
#include <string>

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"
#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

// The shortest entry the tests post: 51 bytes, so the body length of a padded request can be
// worked out from it.
constexpr std::string_view kEntry = R"({"template_type":"task","title":"t","details":null})";

// Builds the raw request by hand, so a case decides exactly which header fields go out. An empty
// `content_type` leaves the field out altogether instead of sending it empty. The length comes
// from `body.size()`, which keeps the framing right for any bytes in the body.
std::string post(std::string_view body, std::string_view content_type) {
  std::string raw = "POST /api/entries HTTP/1.1\r\nhost: localhost\r\n";
  if (!content_type.empty()) raw += "content-type: " + std::string(content_type) + "\r\n";
  raw += "content-length: " + std::to_string(body.size()) + "\r\n\r\n";
  raw += body;
  return raw;
}

// "[0]" for each of `depth` arrays, each entered through its first element.
std::string nested_first_elements(int depth) {
  std::string chain;
  for (int i = 0; i < depth; ++i) chain += "[0]";
  return chain;
}

// Every test gets a fixture object of its own, and with it a fresh directory and a fresh server.
class Rejections : public ::testing::Test {
 protected:
  // The directory must stay declared before the server: it has to exist when the server starts in
  // it, and members are destroyed in reverse order, so the server is killed before its directory
  // goes.
  TempDir dir_;
  ServerProcess server_{dir_};
};

TEST_F(Rejections, ContentTypes) {
  // `line` holds the row's own source line, which `CaseTrace` takes so that a failure can be
  // matched to its row.
  struct Case {
    int line;
    std::string content_type;
    int status;
  };
  // Letter case, parameters and a `+json` suffix are accepted; a type that merely contains or
  // begins with `json` is not. The last row sends no Content-Type field at all.
  const Case cases[] = {
      {__LINE__, "application/json", 200},
      {__LINE__, "Application/JSON", 200},
      {__LINE__, "application/merge-patch+json", 200},
      {__LINE__, "application/json; charset=utf-8", 200},
      {__LINE__, "application/json;charset=\"utf-8\"", 200},
      {__LINE__, "text/json", 415},
      {__LINE__, "application/jsonp", 415},
      {__LINE__, "application/json+xml", 415},
      {__LINE__, "application", 415},
      {__LINE__, "application/", 415},
      {__LINE__, "application/json garbage", 415},
      {__LINE__, "", 415},
  };
  // One connection carries all the cases, so each 415 must also leave it usable for the request
  // that follows. Each response is read before the next request is sent.
  Connection connection;
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    connection.send(post(kEntry, c.content_type));
    HttpResponse response = connection.read_response();
    EXPECT_EQ(response.status, c.status) << response.body;
    if (c.status == 415) {
      EXPECT_EQ(response.body, "Expected request with `Content-Type: application/json`");
    }
  }
  // Only the first Content-Type field counts.
  connection.send(
      "POST /api/entries HTTP/1.1\r\nhost: localhost\r\ncontent-type: text/plain\r\n"
      "content-type: application/json\r\ncontent-length: " +
      std::to_string(kEntry.size()) + "\r\n\r\n" + std::string(kEntry));
  // The second field alone would have given 200, so 415 shows that it was not consulted.
  EXPECT_EQ(connection.read_response().status, 415);
}

TEST_F(Rejections, BodyLimitIsExactly2MiB) {
  Connection connection;
  std::string body = std::string(kEntry);
  // The entry's 51 bytes plus 2,097,101 spaces make 2 * 1024 * 1024 = 2,097,152 bytes, the largest
  // body that is taken.
  body.resize(2'097'152, ' ');  // white space after the entry is not looked at
  connection.send(post(body, "application/json"));
  EXPECT_EQ(connection.read_response().status, 200);
  // One byte more, 2,097,153, is the smallest body that is refused.
  body.push_back(' ');
  connection.send(post(body, "application/json"));
  HttpResponse too_large = connection.read_response();
  EXPECT_EQ(too_large.status, 413);
  EXPECT_EQ(too_large.body, "Failed to buffer the request body: length limit exceeded");
  // The rest of the refused body was skipped: the connection serves the next request.
  connection.send("GET /api/entries HTTP/1.1\r\nhost: localhost\r\n\r\n");
  EXPECT_EQ(connection.read_response().status, 200);
}

TEST_F(Rejections, BodyEndingEarlyIsABufferingFailure) {
  Connection connection;
  // The header promises 100 bytes but only the 8 bytes of `{"title"` follow.
  connection.send(
      "POST /api/entries HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\n"
      "content-length: 100\r\n\r\n{\"title\"");
  // Only the sending side is closed: the server sees the end of the stream, while the response can
  // still be read here.
  connection.shut_down_sending();
  HttpResponse response = connection.read_response();
  EXPECT_EQ(response.status, 400);
  EXPECT_TRUE(response.body.starts_with("Failed to buffer the request body: ")) << response.body;
  EXPECT_FALSE(dir_.exists("data.json"));
}

TEST_F(Rejections, JsonDetailLocatesTheFailure) {
  struct Case {
    int line;
    std::string body;
    int status;
    std::string detail;
  };
  const std::string syntax = "Failed to parse the request body as JSON: ";
  const std::string data = "Failed to deserialize the JSON body into the target type: ";
  // Text that is not JSON gets 400, and JSON that does not fit an entry gets 422. The column is
  // where reading stopped: in the first row 43 bytes lead up to the value, `{"a":` ends at 48 and
  // `tru` at 51, so the `}` found in place of `e` is column 52. In the last row the object is
  // level 1 and the arrays are levels 2 to 128; the 127th bracket is refused at column 43 + 127 =
  // 170, and the path names the 126 arrays entered before it.
  const Case cases[] = {
      {__LINE__, R"({"template_type":"t","title":"t","details":{"a":tru}})", 400,
       syntax + "details.a: expected ident at line 1 column 52"},
      {__LINE__, R"({"template_type":"t","title":"t","details":{"list":[0,1,{"x":}]}})", 400,
       syntax + "details.list[2].x: expected value at line 1 column 62"},
      {__LINE__, "{\"tags\":[\"a\",\n  \"\xff\"]}", 400,
       syntax + "tags[1]: invalid unicode code point at line 2 column 5"},
      {__LINE__, R"({"title":"\ud800"})", 400,
       syntax + "title: unexpected end of hex escape at line 1 column 17"},
      {__LINE__, R"({"details":1e400})", 400,
       syntax + "details: number out of range at line 1 column 16"},
      {__LINE__, R"({"template_type":"t","title":"t","details":1,"title":"u"})", 422,
       data + "duplicate field `title` at line 1 column 52"},
      {__LINE__, R"({"template_type":"t","title":"t","details":1,"id":"{}"})", 422,
       data + "id: UUID parsing failed: invalid group count: expected 5, found 1 at line 1 column "
              "54"},
      {__LINE__,
       R"({"template_type":"t","title":"t","details":1,"event_date":"2024-02-30T00:00:00Z"})", 422,
       data + "event_date: input is out of range at line 1 column 80"},
      {__LINE__, R"(["0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"])", 422,
       data + "invalid length 1, expected struct Entry with 11 elements at line 1 column 40"},
      {__LINE__, R"({"template_type":"t","title":"t","details":)" + std::string(127, '['), 400,
       syntax + "details" + nested_first_elements(126) +
           ": recursion limit exceeded at line 1 column 170"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    HttpResponse response = request("POST", "/api/entries", c.body);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.detail);
  }
  // No row was accepted, so no save may have created the file.
  EXPECT_FALSE(dir_.exists("data.json"));
}

TEST_F(Rejections, NastyBodiesGetTheirClassAndTheServerGoesOn) {
  const std::string entry_with = R"({"template_type":"t","title":"t","details":)";
  struct Case {
    int line;
    std::string body;
    int status;
  };
  // The long bracket runs stay under the body limit, so they reach the parser. At the top level
  // the second bracket already has the wrong type for a text field, giving 422; `details` takes
  // any value, so there the nesting limit is hit, giving 400. The row with a zero byte passes its
  // length 3, as the string would otherwise end at the zero. The integers sit at and just past the
  // 64-bit limits, and the exponents on both sides of what a double can hold: too large is
  // refused, too small is accepted.
  const Case cases[] = {
      {__LINE__, "", 400},
      {__LINE__, "{", 400},
      {__LINE__, std::string(1 << 20, '['), 422},  // an array form whose first field is no text
      {__LINE__, entry_with + std::string(1 << 20, '['), 400},
      {__LINE__, "\xff", 400},
      {__LINE__, std::string("{\0}", 3), 400},
      {__LINE__, R"({"title":"\udc00"})", 400},
      {__LINE__, R"({"title":"\ud800\u0041"})", 400},
      {__LINE__, R"({"title":"a\u0000b","template_type":"t","details":1})", 200},
      {__LINE__, entry_with + "18446744073709551615}", 200},
      {__LINE__, entry_with + "18446744073709551616}", 200},
      {__LINE__, entry_with + "-9223372036854775809}", 200},
      {__LINE__, entry_with + "1.7976931348623157e308}", 200},
      {__LINE__, entry_with + "1e309}", 400},
      {__LINE__, entry_with + "-1e309}", 400},
      {__LINE__, entry_with + "1e-400}", 200},
      {__LINE__, R"({"template_type":"t","title":18446744073709551616,"details":1})", 422},
      {__LINE__, R"({"template_type":"t","title":"t","details":1,"tags":[1]})", 422},
  };
  // Counted from the actual responses, not from the table, so the comparison with the list stays
  // meaningful even when a status is wrong. With every row as expected it ends at 6.
  int stored = 0;
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    HttpResponse response = request("POST", "/api/entries", c.body);
    // The cut keeps a failure message short when the response quotes a very deep path.
    EXPECT_EQ(response.status, c.status) << response.body.substr(0, 200);
    if (response.status == 200) ++stored;
  }
  HttpResponse list = request("GET", "/api/entries");
  ASSERT_EQ(list.status, 200);
  std::size_t listed = 0;
  // Counts entries by their key, quotes included. Quotes inside a JSON string are escaped, so text
  // within a value cannot match.
  for (auto at = list.body.find("\"template_type\""); at != std::string::npos;
       at = list.body.find("\"template_type\"", at + 1)) {
    ++listed;
  }
  EXPECT_EQ(listed, static_cast<std::size_t>(stored));
  // An integer outside the 64-bit range is kept as the nearest double: 18446744073709551616 is
  // listed as 1.8446744073709552e19.
  EXPECT_NE(list.body.find(R"("details":1.8446744073709552e19)"), std::string::npos);
  EXPECT_NE(list.body.find(R"("details":-9.223372036854776e18)"), std::string::npos);
  EXPECT_NE(list.body.find(R"("title":"a\u0000b")"), std::string::npos);
}

TEST_F(Rejections, PathIdentifiers) {
  const std::string reason = "Invalid URL: UUID parsing failed: ";
  struct Case {
    int line;
    std::string method;
    std::string id;
    std::string text;
  };
  // The identifier is percent-decoded before it is parsed: `%7B%7D` becomes `{}`, and in `café`
  // the position counts from 1, so `é` is at 4. `%FF` is not valid UTF-8 and fails before any UUID
  // parsing.
  const Case cases[] = {
      {__LINE__, "DELETE", "1234-5678", reason + "invalid group count: expected 5, found 2"},
      {__LINE__, "DELETE", "%7B%7D", reason + "invalid group count: expected 5, found 1"},
      {__LINE__, "DELETE", "caf%C3%A9",
       reason + "invalid character: expected an optional prefix of `urn:uuid:` followed by "
                "[0-9a-fA-F-], found `é` at 4"},
      {__LINE__, "PUT", "%FF", "Invalid URL: Invalid UTF-8 in `id`"},
      {__LINE__, "PUT", "x",
       reason + "invalid character: expected an optional prefix of `urn:uuid:` followed by "
                "[0-9a-fA-F-], found `x` at 1"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    // A bad identifier wins over a missing content type and a body that is no entry.
    HttpResponse response = request(c.method, "/api/entries/" + c.id, "[", "");
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, c.text);
  }
  EXPECT_FALSE(dir_.exists("data.json"));
}

TEST_F(Rejections, EveryNotationAddressesTheSameEntryAndDeleteIgnoresItsBody) {
  const std::string created = request("POST", "/api/entries",
                                      R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",)"
                                      R"("template_type":"t","title":"t","details":null})")
                                  .body;
  // The entry keeps the identifier sent with it; the requests below depend on that, so the test
  // stops here otherwise.
  ASSERT_NE(created.find("0a1b2c3d"), std::string::npos);
  // Each notation is also written as the title. None of them is the lower-case hyphenated form the
  // entry was created with, so finding it in the list shows that this very PUT took effect.
  for (const std::string id :
       {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d",
        "%7B0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d%7D",
        "urn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(request("PUT", "/api/entries/" + id,
                      R"({"template_type":"t","title":")" + id + R"(","details":null})")
                  .status,
              200);
    EXPECT_NE(request("GET", "/api/entries").body.find(id), std::string::npos);
  }
  EXPECT_EQ(request("DELETE", "/api/entries/urn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
                    "not json", "text/plain")
                .status,
            204);
  // An empty list also shows that none of the PUTs added a second entry.
  EXPECT_EQ(request("GET", "/api/entries").body, "[]");
}

}  // namespace
}  // namespace orvanta::testing
