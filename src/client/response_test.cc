/*
 * Checks the framing of ResponseReader, on whole responses cut at different places, on a body that
 * only the end of the connection completes, and on input it must refuse. The first test also
 * checks how many bytes were consumed, since a reader that takes too many would eat the start of
 * the next response.
 */
#include "client/response.h"

#include <gtest/gtest.h>

#include <string>

#include "base/testing/case_trace.h"

namespace orvanta::client {
namespace {

using State = ResponseReader::State;

// Feeds `bytes` cut after every `piece` bytes; the state after the last piece, and how many bytes
// the response took.
State feed_in_pieces(ResponseReader& reader, std::string_view bytes, std::size_t piece,
                     std::size_t& taken) {
  State state = State::kNeedMore;
  taken = 0;
  // Stops at the first state other than kNeedMore, so a finished reader gets no further piece and
  // `taken` ends where the response does.
  for (std::size_t at = 0; at < bytes.size() && state == State::kNeedMore; at += piece) {
    std::size_t consumed = 0;
    state = reader.feed(bytes.substr(at, piece), consumed);
    taken += consumed;
  }
  return state;
}

TEST(ResponseReader, FramesResponsesCutAnywhere) {
  struct Case {
    int line;
    std::string bytes;
    bool to_head;
    int status;
    std::string body;
    bool keep_alive;
  };
  // "NEXT" stands for the start of a following response and must be left over. In the third case
  // the answer is to HEAD, so its length of 5 must not make the reader take those four bytes as a
  // body.
  const Case cases[] = {
      {__LINE__, "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\n[]NEXT", false, 200, "[]", true},
      {__LINE__, "HTTP/1.1 204 No Content\r\n\r\nNEXT", false, 204, "", true},
      {__LINE__, "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nNEXT", true, 200, "", true},
      {__LINE__, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxNEXT",
       false, 200, "x", true},
      {__LINE__,
       "HTTP/1.1 412 Precondition Failed\r\nConnection: close\r\ncontent-length: 3\r\n\r\nno!",
       false, 412, "no!", false},
      {__LINE__, "HTTP/1.0 200 OK\r\ncontent-length: 1\r\n\r\nx", false, 200, "x", false},
      {__LINE__, "HTTP/1.0 200 OK\r\nconnection: keep-alive\r\ncontent-length: 1\r\n\r\nx", false,
       200, "x", true},
  };
  for (const Case& c : cases) {
    CaseTrace trace(c.line, c.bytes);
    // A piece of one byte cuts between all neighbouring bytes, and one of the full size makes no
    // cut. The sizes between them let a piece hold the end of the head together with part of the
    // body, or two heads at once.
    for (std::size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      // Each piece size needs a fresh reader, as one reader frames one response.
      ResponseReader reader(c.to_head);
      std::size_t taken = 0;
      ASSERT_EQ(feed_in_pieces(reader, c.bytes, piece, taken), State::kComplete) << piece;
      EXPECT_EQ(reader.response().status, c.status);
      EXPECT_EQ(reader.response().body, c.body);
      EXPECT_EQ(reader.response().keep_alive, c.keep_alive);
      const std::string rest = c.bytes.substr(taken);
      // Some cases end with the response itself, so nothing may be left either.
      EXPECT_TRUE(rest == "NEXT" || rest.empty()) << rest;
    }
  }
}

TEST(ResponseReader, ABodyWithoutLengthRunsToTheEnd) {
  ResponseReader reader;
  std::size_t consumed = 0;
  EXPECT_EQ(reader.feed("HTTP/1.1 200 OK\r\n\r\nall of", consumed), State::kNeedMore);
  EXPECT_EQ(reader.feed(" it", consumed), State::kNeedMore);
  // Both calls to feed() answer kNeedMore although the text is all there; only finish() can tell
  // that no more will come.
  EXPECT_EQ(reader.finish(), State::kComplete);
  EXPECT_EQ(reader.response().body, "all of it");
  EXPECT_FALSE(reader.response().keep_alive);
}

TEST(ResponseReader, Refusals) {
  struct Case {
    int line;
    std::string bytes;
    std::string error;  // after finish() when the bytes end early
  };
  // The last case has no empty line and goes past 65536 bytes, so the size alone must refuse it.
  const Case cases[] = {
      {__LINE__, "HTTP/2 200\r\n\r\n", "malformed status line"},
      {__LINE__, "HTTP/1.1 20 OK\r\n\r\n", "malformed status line"},
      {__LINE__, "HTTP/1.1 200 OK\r\nno colon\r\n\r\n", "malformed header field"},
      {__LINE__, "HTTP/1.1 200 OK\r\ncontent-length: 1x\r\n\r\n", "malformed content-length"},
      {__LINE__, "HTTP/1.1 200 OK\r\ncontent-length: 1\r\ncontent-length: 2\r\n\r\n",
       "conflicting content-length fields"},
      {__LINE__, "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n",
       "a chunked or encoded body, which is not read"},
      {__LINE__, "HTTP/1.1 200 OK\r\ncontent-length: 9\r\n\r\nshort",
       "the connection ended inside the response body"},
      {__LINE__, "HTTP/1.1 200 OK\r\n", "the connection ended inside the response head"},
      {__LINE__, "", "the connection ended before a response"},
      {__LINE__, "HTTP/1.1 200 OK\r\nx: " + std::string(70000, 'a'),
       "the response head exceeds 64 KiB"},
  };
  for (const Case& c : cases) {
    // Traces only the first 60 bytes, as one case holds more than 70000.
    CaseTrace trace(c.line, c.bytes.substr(0, 60));
    ResponseReader reader;
    std::size_t consumed = 0;
    State state = reader.feed(c.bytes, consumed);
    // Cases that are merely cut short pass feed() and get their error here; calling finish() after
    // kBad would replace the error under test.
    if (state == State::kNeedMore) state = reader.finish();
    EXPECT_EQ(state, State::kBad);
    EXPECT_EQ(reader.error(), c.error);
  }
}

}  // namespace
}  // namespace orvanta::client
