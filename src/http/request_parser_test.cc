/*
 * Exercises the request parser with literal heads and compares status, error code, framing data
 * and the filled request. Two helpers drive it: one feeds the input whole, the other as prefixes
 * growing by one byte, and malformed heads must fail alike through both. Most tests are tables
 * whose rows carry their source line for tracing. Limits are probed on both sides, with the
 * largest accepted size and one byte or field more. The last tests compare both ways of feeding
 * and check that nothing leaks through reset().
 */
#include "http/internal/request_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/testing/case_trace.h"

namespace orvanta::http::internal {
namespace {

// What one parse produced. `error` stays 0 unless the status is kError, and the members below it
// are filled for kComplete alone, so tests assert the status before reading them.
struct Parsed {
  ParseStatus status = ParseStatus::kNeedMore;
  std::uint16_t error = 0;
  std::size_t head_size = 0;
  HeadInfo info;
  Request request;
  std::string head;  // the copy `request` points into
};

// Feeds the whole input in a single call.
Parsed parse_all(std::string_view input) {
  Parsed parsed;
  RequestParser parser;
  parsed.status = parser.feed(input);
  if (parsed.status == ParseStatus::kError) parsed.error = parser.error_status();
  if (parsed.status == ParseStatus::kComplete) {
    parsed.head_size = parser.head_size();
    parsed.info = parser.info();
    // Callers pass temporaries such as a concatenated string, which are gone by the time the
    // result is examined, so the request must not view `input`. Filling from a copy also shows
    // that the recorded offsets work on a buffer other than the one parsed.
    parsed.head = std::string(input.substr(0, parser.head_size()));
    parser.fill(parsed.head, parsed.request);
  }
  return parsed;
}

// Feeds `input` one more byte at a time, as a connection would when bytes trickle in.
Parsed parse_bytewise(std::string_view input) {
  Parsed parsed;
  RequestParser parser;
  // Each prefix starts at the first byte again, as feed() requires; passing just the new byte
  // would break the parser's offsets. The loop stops at the first final status, so bytes after the
  // head are not fed.
  for (std::size_t size = 1; size <= input.size(); ++size) {
    parsed.status = parser.feed(input.substr(0, size));
    if (parsed.status != ParseStatus::kNeedMore) break;
  }
  if (parsed.status == ParseStatus::kError) parsed.error = parser.error_status();
  if (parsed.status == ParseStatus::kComplete) {
    parsed.head_size = parser.head_size();
    parsed.info = parser.info();
    parsed.head = std::string(input.substr(0, parser.head_size()));
    parser.fill(parsed.head, parsed.request);
  }
  return parsed;
}

// Wraps header text in a minimal HTTP/1.1 request and adds the blank line. Several fields can be
// passed at once if the caller joins them with CR LF.
std::string with_field(std::string_view field) {
  return "GET / HTTP/1.1\r\n" + std::string(field) + "\r\n\r\n";
}

// Covers a head with a query, padded and empty values, and bytes following the blank line.
TEST(RequestParser, ParsesCompleteHead) {
  std::string input =
      "POST /api/entries?x=1&y HTTP/1.1\r\nHost: localhost:3030\r\n"
      "Content-Type: \t application/json \t\r\nX-Empty:\r\nContent-Length: 2\r\n\r\n{}GET";
  Parsed parsed = parse_all(input);
  ASSERT_EQ(parsed.status, ParseStatus::kComplete);
  // The five bytes "{}GET" are the body and the start of another request; the head must end before
  // them although they were in the same input.
  EXPECT_EQ(parsed.head_size, input.size() - 5);
  const Request& request = parsed.request;
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/entries?x=1&y");
  EXPECT_EQ(request.path, "/api/entries");
  EXPECT_EQ(request.query, "x=1&y");
  EXPECT_EQ(request.version, Version::kHttp11);
  ASSERT_EQ(request.headers.size(), 4u);
  EXPECT_EQ(request.headers[0].name, "Host");
  EXPECT_EQ(request.headers[0].value, "localhost:3030");
  // The blanks and tabs on both sides of the value are not part of it.
  EXPECT_EQ(request.headers[1].value, "application/json");
  EXPECT_EQ(request.headers[2].name, "X-Empty");
  // Here CR follows the colon directly, so the value is an empty view and the field is still
  // listed.
  EXPECT_EQ(request.headers[2].value, "");
  // Lookup by name ignores case, while the stored name keeps the spelling received.
  EXPECT_EQ(request.header("content-TYPE"), "application/json");
  EXPECT_EQ(request.header("accept"), std::nullopt);
  EXPECT_EQ(parsed.info.framing, BodyFraming::kLength);
  EXPECT_EQ(parsed.info.content_length, 2u);
  EXPECT_TRUE(parsed.info.keep_alive);
  EXPECT_FALSE(parsed.info.expect_continue);

  // Every view lies inside the copy that fill() was given.
  const char* begin = parsed.head.data();
  const char* end = begin + parsed.head.size();
  for (const Header& field : request.headers) {
    // The end of a view may equal the end of the copy, hence <=.
    EXPECT_TRUE(field.name.data() >= begin && field.name.data() + field.name.size() <= end);
    EXPECT_TRUE(field.value.data() >= begin && field.value.data() + field.value.size() <= end);
  }
  // Holds because this path is cut from the target. For an absolute target without a path, fill()
  // uses a literal "/" that lies outside the copy.
  EXPECT_TRUE(request.path.data() >= begin && request.path.data() < end);
}

// Covers origin, absolute, asterisk and authority forms, with the path and query each should
// yield.
TEST(RequestParser, TargetForms) {
  struct Case {
    int line;
    std::string method;
    std::string target;
    std::string path;
    // Tells an absent query from an empty one: "/a/b?" expects "", "/" expects nullopt.
    std::optional<std::string> query;
  };
  // The rows also pin the less obvious splits: a second '?' stays in the query, percent-encoding
  // is passed on undecoded, an absolute target without a path gives "/", and CONNECT gives an
  // empty path.
  const Case cases[] = {
      {__LINE__, "GET", "/", "/", std::nullopt},
      {__LINE__, "GET", "/a/b?", "/a/b", ""},
      {__LINE__, "GET", "/a?b?c=/d", "/a", "b?c=/d"},
      {__LINE__, "GET", "/%7Efile;v=1,2@x:y!$&'()*+", "/%7Efile;v=1,2@x:y!$&'()*+", std::nullopt},
      {__LINE__, "GET", "/{a}|b^[c]\\\"`", "/{a}|b^[c]\\\"`", std::nullopt},
      {__LINE__, "GET", "http://example.com:8080/a/b?x=1", "/a/b", "x=1"},
      {__LINE__, "GET", "http://example.com", "/", std::nullopt},
      {__LINE__, "GET", "https://[::1]:3030?q", "/", "q"},
      {__LINE__, "OPTIONS", "*", "*", std::nullopt},
      {__LINE__, "CONNECT", "example.com:443", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    Parsed parsed = parse_all(c.method + " " + c.target + " HTTP/1.1\r\n\r\n");
    // A failed ASSERT leaves the test function, so later rows do not run; the EXPECT checks below
    // let the loop go on.
    ASSERT_EQ(parsed.status, ParseStatus::kComplete);
    EXPECT_EQ(parsed.request.target, c.target);
    EXPECT_EQ(parsed.request.path, c.path);
    EXPECT_EQ(parsed.request.query, c.query);
  }
}

// Each row has one expected error status, checked for both ways of feeding so that the answer
// cannot depend on how the bytes were split.
TEST(RequestParser, MalformedHeads) {
  struct Case {
    int line;
    std::string input;
    std::uint16_t status;
  };
  // Two rows need care when edited. The one with a NUL byte passes the length 6, since a
  // std::string built from the bare literal would stop at the NUL. The one with "\x01" is split
  // into two literals, because a following 'c' would be read as another hex digit. The "PRI *" row
  // already fails at its target, as "*" is accepted for OPTIONS alone, so its version is not
  // reached.
  const Case cases[] = {
      // Request line.
      {__LINE__, "G(T / HTTP/1.1\r\n\r\n", 400},
      {__LINE__, " GET / HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET  / HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET / HTTP/1.1 \r\n\r\n", 400},
      {__LINE__, "GET / HTTP/2.0\r\n\r\n", 400},
      {__LINE__, "GET / HTTP/1.2\r\n\r\n", 400},
      {__LINE__, "GET / http/1.1\r\n\r\n", 400},
      {__LINE__, "GET / HTTP/1.10\r\n\r\n", 400},
      {__LINE__, "GET /\r\n\r\n", 400},
      {__LINE__, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 400},
      // Targets.
      {__LINE__, "GET foo HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET /a#b HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET /a<b> HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET /\x7f HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET /\xc3\xa9 HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET /a\tb HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET * HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET example.com:80 HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET http:///a HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET http://user@host/ HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET http://host:8x/ HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "GET 1http://host/ HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "CONNECT /a HTTP/1.1\r\n\r\n", 400},
      {__LINE__, "CONNECT example.com HTTP/1.1\r\n\r\n", 400},
      // Line endings.
      {__LINE__, "GET / HTTP/1.1\n\r\n", 400},
      {__LINE__, "GET / HTTP/1.1\r\nHost: a\n\r\n", 400},
      {__LINE__, "GET / HTTP/1.1\r\nHost: a\r\n\n", 400},
      {__LINE__, "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", 400},
      {__LINE__, "\n\nGET / HTTP/1.1\r\n\r\n", 400},
      // Header names and values.
      {__LINE__, with_field("Bad Name: x"), 400},
      {__LINE__, with_field("Name : x"), 400},
      {__LINE__, with_field(": x"), 400},
      {__LINE__, with_field("NoColon"), 400},
      {__LINE__, with_field("Na\"me: x"), 400},
      {__LINE__,
       with_field("A: b\x01"
                  "c"),
       400},
      {__LINE__, with_field(std::string("A: b\0c", 6)), 400},
      {__LINE__, with_field("A: b\x7f"), 400},
      {__LINE__, "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
      {__LINE__, "GET / HTTP/1.1\r\n\tA: b\r\n\r\n", 400},
      // Content-Length.
      {__LINE__, with_field("Content-Length: abc"), 400},
      {__LINE__, with_field("Content-Length: +5"), 400},
      {__LINE__, with_field("Content-Length: -1"), 400},
      {__LINE__, with_field("Content-Length: 5, 5"), 400},
      {__LINE__, with_field("Content-Length: 0x10"), 400},
      {__LINE__, with_field("Content-Length:"), 400},
      {__LINE__, with_field("Content-Length: 5\r\nContent-Length: 6"), 400},
      {__LINE__, with_field("Content-Length: 18446744073709551614"), 431},
      {__LINE__, with_field("Content-Length: 18446744073709551616"), 431},
      {__LINE__, with_field("Content-Length: 99999999999999999999999999"), 431},
      {__LINE__, with_field("Content-Length: 99999999999999999999999999x"), 400},
      // Transfer-Encoding.
      {__LINE__, with_field("Transfer-Encoding: gzip"), 400},
      {__LINE__, with_field("Transfer-Encoding: chunked, gzip"), 400},
      {__LINE__, with_field("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip"), 400},
      {__LINE__, with_field("Transfer-Encoding:"), 400},
      {__LINE__, "GET / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      // A Transfer-Encoding that does not frame the body does not lift a Content-Length error.
      {__LINE__, with_field("Transfer-Encoding: gzip\r\nContent-Length: 18446744073709551614"),
       400},
      {__LINE__, with_field("Content-Length: x\r\nTransfer-Encoding: chunked, gzip"), 400},
      {__LINE__, "GET / HTTP/1.0\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    Parsed whole = parse_all(c.input);
    ASSERT_EQ(whole.status, ParseStatus::kError);
    EXPECT_EQ(whole.error, c.status);
    // An error may be reported from a shorter prefix here than in the whole parse; the status code
    // must still match.
    Parsed bytewise = parse_bytewise(c.input);
    ASSERT_EQ(bytewise.status, ParseStatus::kError);
    EXPECT_EQ(bytewise.error, c.status);
  }
}

// Checks that 100 fields pass and one more does not.
TEST(RequestParser, HeaderFieldLimit) {
  std::string head = "GET / HTTP/1.1\r\n";
  // Leaves the head without its blank line, so the same string serves both the complete case and
  // the one still being read.
  for (int i = 0; i < 100; ++i) head += "X-Field-" + std::to_string(i) + ": value\r\n";
  Parsed hundred = parse_all(head + "\r\n");
  ASSERT_EQ(hundred.status, ParseStatus::kComplete);
  EXPECT_EQ(hundred.request.headers.size(), 100u);

  // The 101st field is refused as soon as its first byte arrives.
  RequestParser parser;
  // All hundred fields are stored and the parser waits for either another field or the blank line.
  EXPECT_EQ(parser.feed(head), ParseStatus::kNeedMore);
  // The input is the earlier text plus one byte, not the byte alone. The two strings are different
  // buffers, which is allowed because the parser keeps offsets.
  EXPECT_EQ(parser.feed(head + "X"), ParseStatus::kError);
  EXPECT_EQ(parser.error_status(), 431);
}

TEST(RequestParser, TargetLengthLimit) {
  // The leading slash counts towards the limit, hence one 'a' fewer.
  std::string longest = "/" + std::string(kMaxTargetLength - 1, 'a');
  Parsed accepted = parse_all("GET " + longest + " HTTP/1.1\r\n\r\n");
  ASSERT_EQ(accepted.status, ParseStatus::kComplete);
  // Pins the limit as a number, so a change of the constant shows up here.
  EXPECT_EQ(accepted.request.target.size(), 65534u);

  // One byte more is refused before the line ends.
  RequestParser parser;
  // The last byte has offset kMaxTargetLength - 1 within the target and still passes; the parser
  // then waits for the blank that ends it.
  EXPECT_EQ(parser.feed("GET " + longest), ParseStatus::kNeedMore);
  // The added byte has offset kMaxTargetLength, which gives 414 although no blank has arrived.
  EXPECT_EQ(parser.feed("GET " + longest + "a"), ParseStatus::kError);
  EXPECT_EQ(parser.error_status(), 414);
}

TEST(RequestParser, BufferedHeadLimit) {
  // Few large fields, the last one cut off by the limit.
  std::string head = "GET / HTTP/1.1\r\n";
  while (head.size() < kMaxHeadBytes) head += "X: " + std::string(50000, 'v') + "\r\n";
  // The loop above may overshoot, so the text is cut to exactly the limit, leaving no blank line
  // in it.
  head.resize(kMaxHeadBytes);
  RequestParser parser;
  // One byte below the limit the head is merely unfinished. This also shows that the field count
  // was not exceeded, which would give the same status 431.
  EXPECT_EQ(parser.feed(std::string_view(head).substr(0, kMaxHeadBytes - 1)),
            ParseStatus::kNeedMore);
  // With the input as long as the limit and the head still open, no further byte could complete
  // it, so the parser gives up.
  EXPECT_EQ(parser.feed(head), ParseStatus::kError);
  EXPECT_EQ(parser.error_status(), 431);

  // A head that ends exactly at the limit is complete.
  std::string exact = "GET / HTTP/1.1\r\nX: ";
  // The 4 makes room for the two CR LF pairs that end the value's line and the head.
  exact += std::string(kMaxHeadBytes - exact.size() - 4, 'v') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), kMaxHeadBytes);
  Parsed parsed = parse_all(exact);
  // Completion is found while reading, before feed() compares the size with the limit.
  ASSERT_EQ(parsed.status, ParseStatus::kComplete);
  EXPECT_EQ(parsed.head_size, kMaxHeadBytes);
}

// Checks how Content-Length and Transfer-Encoding combine into one framing, in either order.
TEST(RequestParser, BodyFraming) {
  struct Case {
    int line;
    std::string fields;
    BodyFraming framing;
    std::uint64_t length;
  };
  // Rows worth knowing: leading zeros are accepted ("007" is 7), equal repeated lengths count
  // once, and 18446744073709551613 is the largest length taken, as the next number gives 431 in
  // MalformedHeads. For ",chunked," the empty elements are skipped, and an empty second
  // Transfer-Encoding field leaves the earlier "chunked" as the last coding.
  const Case cases[] = {
      {__LINE__, "Host: a", BodyFraming::kNone, 0},
      {__LINE__, "Content-Length: 10", BodyFraming::kLength, 10},
      {__LINE__, "Content-Length: 0", BodyFraming::kLength, 0},
      {__LINE__, "Content-Length: 007", BodyFraming::kLength, 7},
      {__LINE__, "Content-Length: 5\r\ncontent-length: 5", BodyFraming::kLength, 5},
      {__LINE__, "Content-Length: 18446744073709551613", BodyFraming::kLength,
       18446744073709551613u},
      {__LINE__, "Transfer-Encoding: chunked", BodyFraming::kChunked, 0},
      {__LINE__, "Transfer-Encoding: Chunked\r\nContent-Length: 5", BodyFraming::kChunked, 0},
      {__LINE__, "Content-Length: 5\r\nTransfer-Encoding: chunked", BodyFraming::kChunked, 0},
      {__LINE__, "Transfer-Encoding: gzip, chunked", BodyFraming::kChunked, 0},
      {__LINE__, "Transfer-Encoding: gzip\r\nTransfer-Encoding: ,chunked,", BodyFraming::kChunked,
       0},
      {__LINE__, "Transfer-Encoding: chunked, chunked", BodyFraming::kChunked, 0},
      {__LINE__, "Transfer-Encoding: chunked\r\nTransfer-Encoding:", BodyFraming::kChunked, 0},
      // With the body chunked, Content-Length fields are not looked at, wherever they stand.
      {__LINE__, "Content-Length: abc\r\nTransfer-Encoding: chunked", BodyFraming::kChunked, 0},
      {__LINE__, "Transfer-Encoding: chunked\r\nContent-Length: 18446744073709551614",
       BodyFraming::kChunked, 0},
      {__LINE__, "Content-Length: 1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked",
       BodyFraming::kChunked, 0},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    Parsed parsed = parse_all(with_field(c.fields));
    ASSERT_EQ(parsed.status, ParseStatus::kComplete);
    EXPECT_EQ(parsed.info.framing, c.framing);
    // Chunked rows expect 0 even where "Content-Length: 5" was read first, because finish_head()
    // clears the stored length.
    EXPECT_EQ(parsed.info.content_length, c.length);
  }
}

// Checks the default for each version and how the Connection and Expect fields change it.
TEST(RequestParser, KeepAliveAndExpect) {
  struct Case {
    int line;
    std::string input;
    bool keep_alive;
    bool expect_continue;
  };
  // Options are compared as whole list elements without regard to case, so "closed" and
  // "keep-alive-ish" have no effect. They add up over repeated Connection fields, and with both
  // "keep-alive" and "close" the connection is not kept.
  const Case cases[] = {
      {__LINE__, "GET / HTTP/1.1\r\n\r\n", true, false},
      {__LINE__, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false, false},
      {__LINE__, "GET / HTTP/1.1\r\nConnection: Upgrade, CLOSE\r\n\r\n", false, false},
      {__LINE__, "GET / HTTP/1.1\r\nConnection: closed\r\n\r\n", true, false},
      {__LINE__, "GET / HTTP/1.1\r\nConnection: x\r\nConnection: close\r\n\r\n", false, false},
      {__LINE__, "GET / HTTP/1.0\r\n\r\n", false, false},
      {__LINE__, "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true, false},
      {__LINE__, "GET / HTTP/1.0\r\nConnection: Upgrade,Keep-Alive\r\n\r\n", true, false},
      {__LINE__, "GET / HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n", false, false},
      {__LINE__, "GET / HTTP/1.0\r\nConnection: keep-alive-ish\r\n\r\n", false, false},
      {__LINE__, "GET / HTTP/1.1\r\nExpect: 100-Continue\r\n\r\n", true, true},
      {__LINE__, "GET / HTTP/1.1\r\nExpect: 100-continue-x\r\n\r\n", true, false},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    Parsed parsed = parse_all(c.input);
    ASSERT_EQ(parsed.status, ParseStatus::kComplete);
    EXPECT_EQ(parsed.info.keep_alive, c.keep_alive);
    EXPECT_EQ(parsed.info.expect_continue, c.expect_continue);
  }
}

// Compares the results of both helpers member by member on heads that complete.
TEST(RequestParser, BytewiseFeedingMatchesWholeInput) {
  // The first input has two empty lines in front, bytes from 0x80 up in a value and four bytes
  // after the head. The others cover an absolute target with chunked framing and a repeated equal
  // Content-Length.
  const std::string inputs[] = {
      "\r\n\r\nGET /a?b HTTP/1.0\r\nConnection: keep-alive\r\nX: \xff\x80 y \r\n\r\nrest",
      "POST http://h:1/p HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n",
      "OPTIONS * HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n",
  };
  for (const std::string& input : inputs) {
    // Adds the input to the message of a failure inside this round of the loop.
    SCOPED_TRACE(input);
    Parsed whole = parse_all(input);
    Parsed bytewise = parse_bytewise(input);
    ASSERT_EQ(whole.status, ParseStatus::kComplete);
    ASSERT_EQ(bytewise.status, ParseStatus::kComplete);
    // The whole parse saw the bytes after the head and the bytewise one stopped before them, yet
    // both must report the same end.
    EXPECT_EQ(bytewise.head_size, whole.head_size);
    EXPECT_EQ(bytewise.request.method, whole.request.method);
    EXPECT_EQ(bytewise.request.target, whole.request.target);
    EXPECT_EQ(bytewise.request.path, whole.request.path);
    EXPECT_EQ(bytewise.request.query, whole.request.query);
    EXPECT_EQ(bytewise.request.version, whole.request.version);
    // Asserted, not merely expected, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(bytewise.request.headers.size(), whole.request.headers.size());
    for (std::size_t i = 0; i < whole.request.headers.size(); ++i) {
      EXPECT_EQ(bytewise.request.headers[i].name, whole.request.headers[i].name);
      EXPECT_EQ(bytewise.request.headers[i].value, whole.request.headers[i].value);
    }
    EXPECT_EQ(bytewise.info.framing, whole.info.framing);
    EXPECT_EQ(bytewise.info.content_length, whole.info.content_length);
    EXPECT_EQ(bytewise.info.keep_alive, whole.info.keep_alive);
    EXPECT_EQ(bytewise.info.expect_continue, whole.info.expect_continue);
  }
  Parsed first = parse_all(inputs[0]);
  // Only "rest" is left out; the empty lines before the request line count as part of the head.
  EXPECT_EQ(first.head_size, inputs[0].size() - 4);
  // The trailing blank is dropped and the inner one kept.
  EXPECT_EQ(first.request.headers[1].value, "\xff\x80 y");
}

// Uses one parser for two heads whose settings differ, so that state left over from the first
// would show.
TEST(RequestParser, ResetServesTheNextHead) {
  RequestParser parser;
  ASSERT_EQ(parser.feed("GET / HTTP/1.1\r\nConnection: close\r\nContent-Length: 4\r\n\r\n"),
            ParseStatus::kComplete);
  parser.reset();
  // The second head is fed from its own first byte, since reset() also puts the position back to
  // the start.
  std::string second = "HEAD /b HTTP/1.1\r\nA: 1\r\n\r\n";
  ASSERT_EQ(parser.feed(second), ParseStatus::kComplete);
  Request request;
  // The string that was fed serves as the buffer here, and it outlives the request's use below.
  parser.fill(second, request);
  EXPECT_EQ(request.method, "HEAD");
  // The field storage is carried over by reset(), but the two fields of the first head must be
  // gone.
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0].name, "A");
  // The first head asked for "close" and gave a length of 4; neither may carry over.
  EXPECT_TRUE(parser.info().keep_alive);
  EXPECT_EQ(parser.info().framing, BodyFraming::kNone);
}

}  // namespace
}  // namespace orvanta::http::internal
