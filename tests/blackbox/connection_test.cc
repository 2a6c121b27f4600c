// What a peer sees at the connection level: status lines and keep-alive by version, the automatic
// error responses and the limits of a request head, request body framing, the interim response,
// pipelining, half-closed and idle connections, and the accept loop running out of descriptors.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"
#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

using namespace std::chrono_literals;

using http_client::mask_dates;

// The largest Content-Length the server admits. The tests also send 2^64 - 2, one past it, and
// 2^64, which no longer fits in 64 bits; both are refused.
const std::string kLengthLimit = "18446744073709551613";  // 2^64 - 3

// The whole automatic response to a bad HTTP/1.1 head, with the date written as mask_dates leaves
// it, so tests can compare complete output.
std::string error_head(std::string_view status_line) {
  return std::string(status_line) +
         "\r\nconnection: close\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n";
}

// The title goes into the JSON unescaped, so it must hold no quotes, backslashes or control
// characters. The text is 50 bytes plus the title: entry("slow") has 54.
std::string entry(std::string_view title) {
  return R"({"template_type":"task","title":")" + std::string(title) + R"(","details":null})";
}

// Each field in extra_fields must bring its own line end, since the content-length field follows
// directly.
std::string post_entry(std::string_view title, std::string_view extra_fields = "") {
  const std::string body = entry(title);
  return "POST /api/entries HTTP/1.1\r\ncontent-type: application/json\r\n" +
         std::string(extra_fields) + "content-length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// Sends the body as one chunk, its size in hexadecimal, then the zero chunk that ends it: 14 bytes
// go out under the size line "e". The body must not be empty, or its own size line would already
// be the end and the rest would be read as another request.
std::string chunked(std::string_view body) {
  std::ostringstream text;
  text << std::hex << body.size() << "\r\n" << body << "\r\n0\r\n\r\n";
  return text.str();
}

// Exactly count fields and nothing else, not even a host field, so that count can be set against
// the server's field limit.
std::string with_fields(std::string_view target, std::size_t count) {
  std::string head = "GET " + std::string(target) + " HTTP/1.1\r\n";
  for (std::size_t i = 0; i < count; ++i) head += "x-field-" + std::to_string(i) + ": v\r\n";
  return head + "\r\n";
}

// A head of exactly `size` bytes, its end included, padded by one long field.
std::string head_of_size(std::size_t size) {
  std::string head = "GET /missing HTTP/1.1\r\nx-pad: ";
  // The 4 is the blank line's "\r\n\r\n". The text before the padding is 30 bytes, so a size of
  // 417792 takes 417758 letters; a size below 34 would wrap around in the unsigned subtraction.
  head += std::string(size - head.size() - 4, 'p');
  return head + "\r\n\r\n";
}

// Gives each test its own server on a new directory, so every test starts with an empty list of
// entries. dir_ must stay declared before server_: the server is built on it, and members are
// destroyed in reverse order, so the directory outlives the server.
class ConnectionLevel : public ::testing::Test {
 protected:
  TempDir dir_;
  ServerProcess server_{dir_};
};

// A connection field appears in the response only where the outcome differs from the version's
// default. HTTP/1.1 stays open without saying so and announces a close; HTTP/1.0 closes without
// saying so and announces keep-alive.
TEST_F(ConnectionLevel, StatusLineAndConnectionFieldFollowVersionAndKeepAlive) {
  const std::string list = "content-type: application/json\r\ncontent-length: 2\r\n";
  struct Case {
    int line;
    std::string request;
    std::string response;  // masked
    bool stays_open;
    // Set for HEAD requests, whose response may carry a content-length with no body after it;
    // read_response has to be told, or it would wait for bytes that never come.
    bool to_head = false;
  };
  // The rows share one server, so none may add an entry: the "[]" bodies and the length of 2
  // depend on the list staying empty. "Upgrade, CLOSE" shows that the connection field is read as
  // a list and without regard to case.
  const Case cases[] = {
      {__LINE__, "GET /api/entries HTTP/1.1\r\nhost: localhost\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + list + "date: <date>\r\n\r\n[]", true},
      {__LINE__, "GET /api/entries HTTP/1.1\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + list + "date: <date>\r\n\r\n[]", true},
      {__LINE__, "GET /api/entries HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nconnection: close\r\n"
       "content-length: 2\r\ndate: <date>\r\n\r\n[]",
       false},
      {__LINE__, "GET /api/entries HTTP/1.1\r\nConnection: Upgrade, CLOSE\r\n\r\n",
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nconnection: close\r\n"
       "content-length: 2\r\ndate: <date>\r\n\r\n[]",
       false},
      {__LINE__, "GET /api/entries HTTP/1.0\r\n\r\n",
       "HTTP/1.0 200 OK\r\n" + list + "date: <date>\r\n\r\n[]", false},
      {__LINE__, "GET /api/entries HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
       "HTTP/1.0 200 OK\r\ncontent-type: application/json\r\nconnection: keep-alive\r\n"
       "content-length: 2\r\ndate: <date>\r\n\r\n[]",
       true},
      // No switch to HTTP/2 by upgrade: the request is served as it is.
      {__LINE__,
       "GET /api/entries HTTP/1.1\r\nconnection: Upgrade, HTTP2-Settings\r\nupgrade: h2c\r\n"
       "http2-settings: AAMAAABkAARAAAAAAAIAAAAA\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + list + "date: <date>\r\n\r\n[]", true},
      {__LINE__, "GET http://127.0.0.1:3030/api/entries?x HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + list + "date: <date>\r\n\r\n[]", true},
      {__LINE__, "GET /missing HTTP/1.1\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n", true},
      {__LINE__, "GET /missing HTTP/1.0\r\n\r\n",
       "HTTP/1.0 404 Not Found\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n", false},
      {__LINE__, "PUT /api/entries HTTP/1.1\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\nallow: GET,HEAD,POST\r\ncontent-length: 0\r\n"
       "date: <date>\r\n\r\n",
       true},
      // No body, and no framing field either, after 204 and after HEAD of an empty body.
      {__LINE__, "DELETE /api/entries/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d HTTP/1.1\r\n\r\n",
       "HTTP/1.1 204 No Content\r\ndate: <date>\r\n\r\n", true},
      {__LINE__, "HEAD /missing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\ndate: <date>\r\n\r\n",
       true, true},
      // HEAD keeps the length the body would have.
      {__LINE__, "HEAD /api/entries HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + list + "date: <date>\r\n\r\n", true, true},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    Connection connection;
    connection.send(c.request);
    HttpResponse response = connection.read_response(c.to_head);
    // Head and body are compared as one text, so an extra, missing or reordered field fails too.
    EXPECT_EQ(mask_dates(response.head) + response.body, c.response);
    if (c.stays_open) {
      // Still open, and it serves the next request.
      connection.send("GET /api/entries HTTP/1.1\r\n\r\n");
      // A correct answer here also shows that the previous response ended where its framing said,
      // with no stray bytes left over.
      EXPECT_EQ(connection.read_response().body, "[]");
    } else {
      // HTTP/1.0 without keep-alive must close even though the response has no connection field to
      // announce it.
      EXPECT_TRUE(connection.closed_by_server());
    }
  }
}

TEST_F(ConnectionLevel, DateFieldIsTheCurrentSecond) {
  Connection connection;
  auto date_of = [&connection]() -> std::time_t {
    connection.send("GET /api/entries HTTP/1.1\r\n\r\n");
    HttpResponse response = connection.read_response();
    // If the field is missing or cannot be parsed, parts does not hold the current time, and the
    // comparison with the clock fails.
    std::tm parts{};
    std::istringstream(response.header("date").value_or("")) >>
        std::get_time(&parts, "%a, %d %b %Y %H:%M:%S GMT");
    // The field is in GMT, so timegm is needed; mktime would shift the result by the local time
    // zone.
    return ::timegm(&parts);
  };
  const std::time_t first = date_of();
  // Two seconds of slack cover the time between the server's stamp and this reading of the clock.
  EXPECT_LE(std::abs(first - std::time(nullptr)), 2);
  // The cached text is renewed once the clock has passed into another second.
  std::this_thread::sleep_for(1100ms);
  const std::time_t second = date_of();
  // The pause of 1.1 seconds always crosses at least one second boundary, so an unchanged date can
  // only be a stale one.
  EXPECT_GE(second, first + 1);
  EXPECT_LE(std::abs(second - std::time(nullptr)), 2);
}

TEST_F(ConnectionLevel, PipelinedRequestsAreAnsweredInOrderWithUnreadBodiesSkipped) {
  const std::string second = entry("second");
  Connection connection;
  // Everything goes out at once, so the server must find each request's end by itself. The skipped
  // bodies look like requests on purpose: "GET /xxxxx" is exactly the 10 bytes declared, and if it
  // were not skipped it would run into the next request line and upset every answer after it.
  connection.send(
      post_entry("first") +
      // The static service reads no body: the connection skips it, whatever its framing.
      "GET /missing HTTP/1.1\r\ncontent-length: 10\r\n\r\nGET /xxxxx" +
      "GET /missing HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n" + chunked("GET / HTTP/1.1") +
      // A chunked Transfer-Encoding wins over a Content-Length.
      "POST /api/entries HTTP/1.1\r\ncontent-type: application/json\r\ncontent-length: 3\r\n"
      "transfer-encoding: chunked\r\n\r\n" +
      chunked(second) +
      // Equal Content-Length fields count as one.
      post_entry("third", "content-length: " + std::to_string(entry("third").size()) + "\r\n") +
      "HEAD /api/entries HTTP/1.1\r\n\r\n"
      "GET /api/entries HTTP/1.1\r\nconnection: close\r\n\r\n");

  // The responses must be read in the order of the requests; that order is what ties each
  // expectation below to its request.
  HttpResponse first = connection.read_response();
  EXPECT_EQ(first.status, 200);
  EXPECT_NE(first.body.find(R"("title":"first")"), std::string::npos) << first.body;
  EXPECT_EQ(connection.read_response().status, 404);
  EXPECT_EQ(connection.read_response().status, 404);
  // The body is 56 bytes, so its size line is "38". Had the content-length of 3 been used, the
  // entry would have been cut to "38" and a carriage return, and no title could come back.
  HttpResponse chunked_entry = connection.read_response();
  EXPECT_EQ(chunked_entry.status, 200);
  EXPECT_NE(chunked_entry.body.find(R"("title":"second")"), std::string::npos)
      << chunked_entry.body;
  HttpResponse third = connection.read_response();
  EXPECT_EQ(third.status, 200);
  EXPECT_NE(third.body.find(R"("title":"third")"), std::string::npos) << third.body;
  // This answers HEAD, so nothing follows the head although it declares a length.
  HttpResponse head = connection.read_response(true);
  EXPECT_EQ(head.status, 200);
  HttpResponse list = connection.read_response();
  EXPECT_EQ(list.status, 200);
  // Nothing is saved between the HEAD and the GET, so the length announced by the first must equal
  // the body of the second.
  EXPECT_EQ(head.header("content-length"), std::to_string(list.body.size()));
  for (const char* title : {R"("title":"first")", R"("title":"second")", R"("title":"third")"}) {
    EXPECT_NE(list.body.find(title), std::string::npos) << list.body;
  }
  EXPECT_TRUE(connection.closed_by_server());
}

TEST_F(ConnectionLevel, MalformedHeadsGetTheirAutomaticResponseAndTheConnectionCloses) {
  const std::string bad = "HTTP/1.1 400 Bad Request";
  const std::string too_large = "HTTP/1.1 431 Request Header Fields Too Large";
  struct Case {
    int line;
    std::string request;
    std::string status_line;
  };
  // Rows expecting 400 break the grammar or the framing: method, version, target, field name,
  // field value, line ends, folding, and lengths or transfer codings that leave the body's end in
  // doubt. Rows expecting 431 or 414 are about size. The 414 target is 65535 bytes, the slash and
  // 65534 letters. The last row never ends its head, so the server must refuse it by size without
  // waiting for the blank line.
  const Case cases[] = {
      {__LINE__, "G(T / HTTP/1.1\r\n\r\n", bad},
      {__LINE__, "GET / HTTP/2.0\r\n\r\n", bad},
      {__LINE__, "GET / HTTP/1.2\r\n\r\n", bad},
      {__LINE__, "GET / HTTP/1.1 \r\n\r\n", bad},
      // Starts like the HTTP/2 preface but leaves it: served, and refused, as HTTP/1.
      {__LINE__, "PRI * HTTP/2.0\r\n\r\nXY\r\n\r\n", bad},
      {__LINE__, "GET api/entries HTTP/1.1\r\n\r\n", bad},
      {__LINE__, "GET /a#b HTTP/1.1\r\n\r\n", bad},
      {__LINE__, "GET /\xc3\xa9 HTTP/1.1\r\n\r\n", bad},
      {__LINE__, "GET / HTTP/1.1\r\nbad name: x\r\n\r\n", bad},
      {__LINE__, "GET / HTTP/1.1\r\nname: a\x01z\r\n\r\n", bad},
      {__LINE__, "GET / HTTP/1.1\r\nhost: a\nx: b\r\n\r\n", bad},
      {__LINE__, "GET / HTTP/1.1\r\nhost: a\r\n folded\r\n\r\n", bad},
      {__LINE__, "POST / HTTP/1.1\r\ncontent-length: 1x\r\n\r\n", bad},
      {__LINE__, "POST / HTTP/1.1\r\ncontent-length: +1\r\n\r\n", bad},
      {__LINE__, "POST / HTTP/1.1\r\ncontent-length: 1\r\ncontent-length: 2\r\n\r\n", bad},
      {__LINE__, "POST / HTTP/1.1\r\ntransfer-encoding: gzip\r\n\r\n", bad},
      {__LINE__, "POST / HTTP/1.1\r\ntransfer-encoding: chunked, gzip\r\n\r\n", bad},
      {__LINE__, "POST / HTTP/1.0\r\ntransfer-encoding: chunked\r\n\r\n", bad},
      {__LINE__, "POST / HTTP/1.1\r\ncontent-length: 18446744073709551614\r\n\r\n", too_large},
      {__LINE__, "POST / HTTP/1.1\r\ncontent-length: 18446744073709551616\r\n\r\n", too_large},
      // The limits, one past each.
      {__LINE__, with_fields("/missing", 101), too_large},
      {__LINE__, "GET /" + std::string(65534, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 414 URI Too Long"},
      {__LINE__, head_of_size(417793), too_large},
      {__LINE__, "GET /missing HTTP/1.1\r\n" + std::string(500000, 'x'), too_large},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    Connection connection;
    // The server may answer and close while a long request is still being sent, so the close can
    // come before the last byte is out.
    connection.send_until_closed(c.request);
    // Reading to the end checks three things at once: the exact response, that nothing follows it,
    // and that the server closes.
    EXPECT_EQ(mask_dates(connection.read_to_end()), error_head(c.status_line));
  }
}

TEST_F(ConnectionLevel, LimitsAdmitTheLargestAllowedHead) {
  struct Case {
    int line;
    std::string request;
  };
  // These rows sit exactly on the limits that the previous test exceeds by one. The long target is
  // "/missing?" with 65525 letters, 9 + 65525 = 65534 bytes. A 404 is the success here: the head
  // was accepted and the request reached the file lookup.
  const Case cases[] = {
      {__LINE__, with_fields("/missing", 100)},
      // The query keeps the file name short: a name that long would be the file system's error.
      {__LINE__, "GET /missing?" + std::string(65525, 'a') + " HTTP/1.1\r\n\r\n"},
      {__LINE__, head_of_size(417792)},
      // The largest body length; the body is never sent, and the answer does not wait for it.
      {__LINE__, "GET /missing HTTP/1.1\r\ncontent-length: " + kLengthLimit + "\r\n\r\n"},
      // A chunked body makes any Content-Length irrelevant, even one that would be refused.
      {__LINE__,
       "GET /missing HTTP/1.1\r\ncontent-length: 18446744073709551614\r\n"
       "transfer-encoding: chunked\r\n\r\n0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    Connection connection;
    connection.send(c.request);
    EXPECT_EQ(mask_dates(connection.read_response().head),
              "HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n");
  }
}

// A head that cannot be parsed has no version to rely on, so the one from the last good request on
// the connection is used, whatever the bad head claims.
TEST_F(ConnectionLevel, AutomaticErrorAnswersInTheVersionOfThePreviousRequest) {
  const std::string ok = "content-type: application/json\r\n";
  {
    Connection connection;
    connection.send(
        "GET /api/entries HTTP/1.0\r\nconnection: keep-alive\r\n\r\n"
        "GET / HTTP/1.1\r\nbad name: x\r\n\r\n");
    // The bad head says HTTP/1.1, but the answer is HTTP/1.0 and therefore has no "connection:
    // close", closing being the default there.
    EXPECT_EQ(mask_dates(connection.read_to_end()),
              "HTTP/1.0 200 OK\r\n" + ok +
                  "connection: keep-alive\r\ncontent-length: 2\r\ndate: <date>\r\n\r\n[]"
                  "HTTP/1.0 400 Bad Request\r\ncontent-length: 0\r\ndate: <date>\r\n\r\n");
  }
  {
    Connection connection;
    connection.send(
        "GET /api/entries HTTP/1.1\r\n\r\n"
        "GET / HTTP/1.0\r\nbad name: x\r\n\r\n");
    // The reverse case: the bad head says HTTP/1.0, yet the answer is HTTP/1.1 and has to announce
    // the close.
    EXPECT_EQ(mask_dates(connection.read_to_end()),
              "HTTP/1.1 200 OK\r\n" + ok + "content-length: 2\r\ndate: <date>\r\n\r\n[]" +
                  error_head("HTTP/1.1 400 Bad Request"));
  }
}

TEST_F(ConnectionLevel, Http2PrefaceIsClosedWithoutAByte) {
  const std::string preface("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
  // An empty SETTINGS frame, as a client sends right after the preface.
  const std::string settings("\0\0\0\x04\0\0\0\0\0", 9);
  {
    Connection connection;
    connection.send(preface + settings);
    EXPECT_EQ(connection.read_to_end(), "");
  }
  {
    // In pieces: the server waits for all 24 bytes before it decides.
    Connection connection;
    // Sends the pieces at 0, 5, 10 and 15, 20 bytes in all. The first 18 bytes already form a
    // complete HTTP/1 head, so a server that decided too early would break the silence after the
    // fourth piece.
    for (std::size_t at = 0; at + 5 < preface.size(); at += 5) {
      connection.send(preface.substr(at, 5));
      EXPECT_TRUE(connection.stays_quiet_for(20ms)) << at;
    }
    // 24 / 5 * 5 is 20 in integer division, so this sends the last 4 bytes.
    connection.send(preface.substr(preface.size() / 5 * 5));
    EXPECT_EQ(connection.read_to_end(), "");
  }
}

TEST_F(ConnectionLevel, ContinueIsWrittenWhenTheBodyIsFirstRead) {
  // The two spellings show that the expectation is matched without regard to case.
  for (const std::string expect : {"100-continue", "100-CONTINUE"}) {
    SCOPED_TRACE(expect);
    const std::string body = entry("waited");
    Connection connection;
    // Only the head is sent. The body is held back until the interim response arrives, as a client
    // using this field does.
    connection.send("POST /api/entries HTTP/1.1\r\ncontent-type: application/json\r\nexpect: " +
                    expect + "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n");
    HttpResponse interim = connection.read_response();
    // The interim response is a bare status line and blank line, without a date or any other
    // field.
    EXPECT_EQ(interim.head, "HTTP/1.1 100 Continue\r\n\r\n");
    connection.send(body);
    HttpResponse created = connection.read_response();
    EXPECT_EQ(created.status, 200);
    EXPECT_NE(created.body.find(R"("title":"waited")"), std::string::npos) << created.body;
  }
}

// The interim response needs both an HTTP/1.1 request and a handler that really reads a body. Each
// part of this test takes one of the two away.
TEST_F(ConnectionLevel, NoContinueWithoutAnHttp11BodyRead) {
  const std::string body = entry("x");
  const std::string length = "content-length: " + std::to_string(body.size()) + "\r\n";
  {
    // HTTP/1.0: nothing comes before the body is sent.
    Connection connection;
    connection.send(
        "POST /api/entries HTTP/1.0\r\nconnection: keep-alive\r\ncontent-type: application/json"
        "\r\nexpect: 100-continue\r\n" +
        length + "\r\n");
    // Silence is the expected result, so the wait has to be long enough for a wrong interim
    // response to show up.
    EXPECT_TRUE(connection.stays_quiet_for(300ms));
    connection.send(body);
    // The first thing read is the final response; an interim one sent late would appear here
    // instead.
    EXPECT_TRUE(connection.read_response().status_line.starts_with("HTTP/1.0 200 "));
  }
  struct Case {
    int line;
    std::string request;
    int status;
  };
  const Case cases[] = {
      // Answered without reading the body: refused for its content type, or for its method on a
      // static path.
      {__LINE__,
       "POST /api/entries HTTP/1.1\r\ncontent-type: text/plain\r\nexpect: 100-continue\r\n" +
           length + "\r\n",
       415},
      {__LINE__, "POST /missing HTTP/1.1\r\nexpect: 100-continue\r\n" + length + "\r\n", 405},
      // An empty body.
      {__LINE__,
       "POST /api/entries HTTP/1.1\r\ncontent-type: application/json\r\nexpect: 100-continue\r\n"
       "content-length: 0\r\n\r\n",
       400},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    Connection connection;
    connection.send(c.request);
    // read_response hands back an interim response like any other, so an unwanted 100 would show
    // as the wrong status.
    EXPECT_EQ(connection.read_response().status, c.status);
  }
}

// The peer closes only its sending side and can still read, so each part can tell silence from an
// answer. What comes back depends on how far the request had got.
TEST_F(ConnectionLevel, PeerEndingItsSide) {
  {
    // After a complete request, before the response: the response is lost.
    for (const std::string& request :
         {std::string("GET /api/entries HTTP/1.1\r\n\r\n"), post_entry("lost")}) {
      // Only the lack of a response is checked; whether the posted entry was stored is left open.
      Connection connection;
      connection.send_and_shut_down(request);
      EXPECT_EQ(connection.read_to_end(), "");
    }
  }
  {
    // Inside the head: no response.
    Connection connection;
    connection.send_and_shut_down("GET /api/entries HTTP/1.1\r\nhost:");
    EXPECT_EQ(connection.read_to_end(), "");
  }
  {
    // Inside the body: the application's answer to the failed read, then the end.
    Connection connection;
    // Declares 100 bytes but sends 8, so the server meets the end of input while it is still
    // reading the body.
    connection.send_and_shut_down(
        "POST /api/entries HTTP/1.1\r\ncontent-type: application/json\r\ncontent-length: 100"
        "\r\n\r\n{\"title\"");
    HttpResponse response = connection.read_response();
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.header("connection"), "close");
    // Only the start of the message is fixed; the reason that follows the colon is not part of the
    // check.
    EXPECT_TRUE(response.body.starts_with("Failed to buffer the request body: ")) << response.body;
    EXPECT_TRUE(connection.closed_by_server());
  }
}

// Four peers stop at different points: before any byte, inside a field name, inside a sized body
// and inside a chunk. They are held for two seconds while others are served, and then each one
// finishes its request normally.
TEST_F(ConnectionLevel, IdleAndSlowPeersStayConnectedWithoutHoldingUpOthers) {
  Connection idle;
  Connection mid_head;
  mid_head.send("GET /api/entries HTTP/1.1\r\nhos");
  Connection mid_body;
  const std::string body = entry("slow");
  mid_body.send("POST /api/entries HTTP/1.1\r\ncontent-type: application/json\r\ncontent-length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5));
  Connection mid_chunk;
  // The entry is 55 bytes, so the chunked text starts with the size line "37". The first 10
  // characters are that line, 4 bytes with its end, and 6 bytes of the body, which leaves the
  // chunk unfinished.
  mid_chunk.send(
      "POST /api/entries HTTP/1.1\r\ncontent-type: application/json\r\n"
      "transfer-encoding: chunked\r\n\r\n" +
      chunked(entry("chunk")).substr(0, 10));

  // Meanwhile other connections are served, again and again.
  const auto until = std::chrono::steady_clock::now() + 2s;
  Connection busy;
  while (std::chrono::steady_clock::now() < until) {
    busy.send("GET /api/entries HTTP/1.1\r\n\r\n");
    // ASSERT leaves the test at the first failure, so a stuck server is not asked again on every
    // round.
    ASSERT_EQ(busy.read_response().status, 200);
    ASSERT_EQ(request("GET", "/api/entries").status, 200);
    std::this_thread::sleep_for(50ms);
  }

  for (Connection* waiting : {&idle, &mid_head, &mid_body, &mid_chunk}) {
    // None of the four may have been sent anything, such as a timeout response, during the wait.
    EXPECT_TRUE(waiting->stays_quiet_for(10ms));
  }
  // Completes the field begun as "hos", so the server must have kept the partial head exactly as
  // it was.
  mid_head.send("t: localhost\r\n\r\n");
  EXPECT_EQ(mid_head.read_response().status, 200);
  mid_body.send(body.substr(5));
  EXPECT_EQ(mid_body.read_response().status, 200);
  // The text is built again from the same title, so cutting it at 10 continues exactly where the
  // first part stopped.
  mid_chunk.send(chunked(entry("chunk")).substr(10));
  EXPECT_EQ(mid_chunk.read_response().status, 200);
  // The idle connection asks last, after both entries were answered, so its list must contain
  // them.
  idle.send("GET /api/entries HTTP/1.1\r\n\r\n");
  HttpResponse list = idle.read_response();
  EXPECT_NE(list.body.find(R"("title":"slow")"), std::string::npos) << list.body;
  EXPECT_NE(list.body.find(R"("title":"chunk")"), std::string::npos) << list.body;
}

TEST_F(ConnectionLevel, ResetConnectionsLeaveNoTrace) {
  for (int i = 0; i < 20; ++i) {
    Connection connection;
    // Every other connection has an unfinished head when it is reset, so the server meets resets
    // both before and during a request.
    if (i % 2 == 1) connection.send("GET /api/entries HTTP/1.1\r\n");
    connection.reset();
  }
  EXPECT_EQ(request("GET", "/api/entries").status, 200);
  // The exact text proves that no reset was logged. It also means that nothing in this test may
  // save an entry, since a save prints a line of its own.
  EXPECT_EQ(server_.out(), "Orvanta running at http://127.0.0.1:3030\n");
  EXPECT_EQ(server_.err(), "");
}

std::size_t open_descriptors(pid_t pid) {
  std::size_t count = 0;
  // Linux lists one entry per open descriptor here. The directory belongs to the server process,
  // so the descriptor this loop opens in the test process is not counted.
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

// The time of a console log line ("2026-01-02T03:04:05.678901Z ERROR ..."), in seconds.
double log_time(const std::string& line) {
  std::tm parts{};
  std::istringstream text(line);
  // get_time stops after the whole seconds, leaving ".678901Z". The number read next takes the
  // fraction and stops at the Z.
  text >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%S");
  double fraction = 0;
  text >> fraction;
  // The fraction matters because the gaps between events are compared with a bound just under one
  // second.
  return static_cast<double>(::timegm(&parts)) + fraction;
}

// Lowers the running server's descriptor limit, fills it with connections until one is left
// waiting, and checks that the accept loop logs, pauses and recovers without a restart. It starts
// its own server because it needs an environment variable that the fixture does not set.
TEST(ConnectionLimits, RunningOutOfDescriptorsIsLoggedEachSecondAndEndsByItself) {
  TempDir dir;
  // Keeps color codes out of the log, since the pattern below has to match whole lines.
  ServerProcess server(dir, ServerProcess::Options{{{"NO_COLOR", "1"}}});
  // Every path a request takes runs once while descriptors are plenty.
  request("GET", "/api/entries");
  request("GET", "/missing");
  // This request also causes the save line expected in the output, and its entry is looked for in
  // the last response.
  request("POST", "/api/entries", entry("warm"));

  // Room for a few more connections (descriptors below the limit that are free are taken first).
  const std::size_t in_use = open_descriptors(server.pid());
  // The limit bounds descriptor numbers, not how many are open. With 10 open as 0 to 9, a limit of
  // 12 leaves 10 and 11; gaps in the numbering leave room for more, so the loop below finds out
  // how many connections fit.
  rlimit limit{in_use + 2, in_use + 2};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
  std::vector<std::unique_ptr<Connection>> taken;
  std::unique_ptr<Connection> waiting;
  // The cap of 16 ends the loop if the limit has no effect; waiting then stays empty and the
  // assertion after the loop reports it.
  while (!waiting && taken.size() < 16) {
    auto connection = std::make_unique<Connection>();  // the kernel completes it in any case
    connection->send("GET /api/entries HTTP/1.1\r\n\r\n");
    // Silence for half a second after a complete request is taken to mean that the server has not
    // accepted this connection.
    if (connection->stays_quiet_for(500ms)) {
      waiting = std::move(connection);
    } else {
      EXPECT_EQ(connection->read_response().status, 200);
      // Accepted connections are kept open so that each goes on holding its descriptor.
      taken.push_back(std::move(connection));
    }
  }
  ASSERT_TRUE(waiting) << "the server took every connection";
  // A peer that gives up while it waits leaves no trace of its own.
  Connection impatient;
  impatient.reset();

  // The banner, the save of the warm-up entry and three events.
  ASSERT_TRUE(server.wait_for_output_lines("", 5));
  EXPECT_TRUE(waiting->stays_quiet_for(10ms));
  const std::regex event(
      "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}Z ERROR "
      "orvanta::http::server: accept error: Too many open files \\(os error 24\\)");
  std::istringstream lines(server.out());
  std::string line;
  std::getline(lines, line);
  // The first two lines are fixed, and every line after them must be an accept error. That also
  // rules out a line caused by the connection that was reset.
  EXPECT_EQ(line, "Orvanta running at http://127.0.0.1:3030");
  std::getline(lines, line);
  EXPECT_EQ(line, "Database saved to data.json");
  std::vector<double> times;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, event)) << line;
    times.push_back(log_time(line));
  }
  // Each event is followed by a pause of a second.
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.95) << i;

  // Descriptors freed, the waiting connection is taken and answered.
  taken.clear();
  // The request was sent long ago and has waited in the socket since, so it is answered without
  // being sent again.
  HttpResponse late = waiting->read_response();
  EXPECT_EQ(late.status, 200);
  EXPECT_NE(late.body.find(R"("title":"warm")"), std::string::npos) << late.body;
  EXPECT_EQ(server.err(), "");
}

}  // namespace
}  // namespace orvanta::testing
