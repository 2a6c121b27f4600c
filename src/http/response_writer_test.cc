/*
 * Checks the response heads byte for byte, along with the body plan and keep-alive decision
 * returned with them. A table pairs each response and exchange with its expected head, and one
 * loop builds the response from the row and runs the writer. Error heads and chunk size lines have
 * short tests of their own. The date is passed in as a constant, so the results do not depend on
 * the clock.
 */
#include "http/internal/response_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/testing/case_trace.h"
#include "http/message.h"

namespace orvanta::http::internal {
namespace {

constexpr std::string_view kDate = "Sun, 06 Nov 1994 08:49:37 GMT";

// A stream that only has a length to report, or nullopt for an unknown one. The head writer asks
// for nothing else, so `next` can yield an empty span whatever the length says.
class FixedStream final : public BodyStream {
 public:
  explicit FixedStream(std::optional<std::uint64_t> length) : length_(length) {}
  std::optional<std::uint64_t> length() const override { return length_; }
  asio::awaitable<Result<std::span<const char>, std::string>> next() override {
    co_return std::span<const char>();
  }

 private:
  std::optional<std::uint64_t> length_;
};

// Header names are made from literals only: nothing that may be gone when the head is written.
static_assert(std::is_constructible_v<HeaderName, const char (&)[5]>);
// A writable array also matches the const overload, so it takes the deleted one to refuse it.
static_assert(!std::is_constructible_v<HeaderName, char (&)[5]>);
// A pointer carries no array size, so N cannot be deduced and no constructor fits.
static_assert(!std::is_constructible_v<HeaderName, const char*>);
static_assert(!std::is_constructible_v<HeaderName, std::string_view>);
static_assert(!std::is_constructible_v<HeaderName, std::string>);

// Picks which response member a row fills: `body`, or `stream` with or without a length. The last
// two matter because an unknown length leads to chunks or to a closed connection.
enum class BodyKind { kBytes, kStreamWithLength, kStreamWithoutLength };

TEST(ResponseWriter, Heads) {
  struct Case {
    // Set from __LINE__ in each row, so that a failure inside the shared loop can be traced to its
    // row.
    int line;
    std::uint16_t status;
    Exchange exchange;
    HeaderFields headers;
    BodyKind body_kind;
    std::string body;  // bytes, or for streams with a length its size
    std::string head;
    BodyPlan plan;
    bool keep_alive;
  };
  // The values after the version are whether the request was HEAD and whether the connection may
  // persist. HTTP/1.1 and HTTP/1.0 each appear with persistence on and off, since their defaults
  // are opposite.
  const Exchange http11{Version::kHttp11, false, true};
  const Exchange http11_close{Version::kHttp11, false, false};
  const Exchange http11_head{Version::kHttp11, true, true};
  const Exchange http10{Version::kHttp10, false, false};
  const Exchange http10_keep_alive{Version::kHttp10, false, true};
  // The expected `keep_alive` can differ from the one in the exchange. The 206 row asks for a
  // persistent HTTP/1.0 connection but has a stream of unknown length, so it expects false. The
  // row with the application's own "Connection: close" expects false for the same request settings
  // that persist elsewhere.
  const Case cases[] = {
      {__LINE__,
       200,
       http11,
       {{"content-type", "application/json"}},
       BodyKind::kBytes,
       "[1]",
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 3\r\n"
       "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kBytes,
       true},
      {__LINE__,
       404,
       http10_keep_alive,
       {},
       BodyKind::kBytes,
       "",
       "HTTP/1.0 404 Not Found\r\nconnection: keep-alive\r\ncontent-length: 0\r\n"
       "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kNone,
       true},
      {__LINE__,
       200,
       http10,
       {},
       BodyKind::kBytes,
       "ok",
       "HTTP/1.0 200 OK\r\ncontent-length: 2\r\ndate: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kBytes,
       false},
      {__LINE__,
       201,
       http11_close,
       {{"X-Trace", "a"}},
       BodyKind::kBytes,
       "",
       "HTTP/1.1 201 Created\r\nx-trace: a\r\nconnection: close\r\ncontent-length: 0\r\n"
       "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kNone,
       false},
      // The application's own connection, framing and date fields replace the added ones.
      {__LINE__,
       200,
       http11,
       {{"Connection", "close"}, {"content-length", "9"}, {"date", "x"}},
       BodyKind::kBytes,
       "123456789",
       "HTTP/1.1 200 OK\r\nconnection: close\r\ncontent-length: 9\r\ndate: x\r\n\r\n",
       BodyPlan::kBytes,
       false},
      {__LINE__,
       200,
       http10_keep_alive,
       {{"connection", "keep-alive"}},
       BodyKind::kBytes,
       "",
       "HTTP/1.0 200 OK\r\nconnection: keep-alive\r\ncontent-length: 0\r\n"
       "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kNone,
       true},
      // HEAD keeps the length the body would have, and sends none of it.
      {__LINE__,
       200,
       http11_head,
       {{"content-type", "application/json"}},
       BodyKind::kBytes,
       "[1,2]",
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 5\r\n"
       "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kNone,
       true},
      {__LINE__,
       200,
       http11_head,
       {},
       BodyKind::kBytes,
       "",
       "HTTP/1.1 200 OK\r\ndate: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kNone,
       true},
      {__LINE__,
       200,
       http11_head,
       {},
       BodyKind::kStreamWithLength,
       "12345678",
       "HTTP/1.1 200 OK\r\ncontent-length: 8\r\ndate: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kNone,
       true},
      {__LINE__,
       204,
       http11,
       {},
       BodyKind::kBytes,
       "dropped",
       "HTTP/1.1 204 No Content\r\ndate: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kNone,
       true},
      {__LINE__,
       304,
       http11,
       {{"last-modified", "y"}},
       BodyKind::kBytes,
       "",
       "HTTP/1.1 304 Not Modified\r\nlast-modified: y\r\ndate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
       "\r\n",
       BodyPlan::kNone,
       true},
      // Streams.
      {__LINE__,
       200,
       http11,
       {},
       BodyKind::kStreamWithLength,
       "1234",
       "HTTP/1.1 200 OK\r\ncontent-length: 4\r\ndate: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kStreamSized,
       true},
      {__LINE__,
       200,
       http11,
       {},
       BodyKind::kStreamWithoutLength,
       "",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\ndate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
       "\r\n",
       BodyPlan::kStreamChunked,
       true},
      {__LINE__,
       206,
       http10_keep_alive,
       {},
       BodyKind::kStreamWithoutLength,
       "",
       "HTTP/1.0 206 Partial Content\r\ndate: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kStreamRaw,
       false},
      // Status lines without a standard phrase.
      {__LINE__,
       299,
       http11,
       {},
       BodyKind::kBytes,
       "",
       "HTTP/1.1 299 <none>\r\ncontent-length: 0\r\ndate: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kNone,
       true},
      {__LINE__,
       1000,
       http11,
       {},
       BodyKind::kBytes,
       "",
       "HTTP/1.1 500 Internal Server Error\r\ncontent-length: 0\r\n"
       "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       BodyPlan::kNone,
       true},
  };
  // Starts out non-empty, and later rows find the previous head in it, so a writer that failed to
  // clear the string would fail the comparison.
  std::string out = "left over from the last response";
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    Response response;
    response.status = c.status;
    response.headers = c.headers;
    switch (c.body_kind) {
      case BodyKind::kBytes:
        response.body = c.body;
        break;
      case BodyKind::kStreamWithLength:
        // Only the size of the row's text is used: "1234" stands for a stream of 4 bytes.
        response.stream = std::make_unique<FixedStream>(c.body.size());
        break;
      case BodyKind::kStreamWithoutLength:
        response.stream = std::make_unique<FixedStream>(std::nullopt);
        break;
    }
    ResponsePlan plan = write_response_head(response, c.exchange, kDate, out);
    // Comparing the whole head checks the order of the fields too: the application's first, then
    // connection, framing and date.
    EXPECT_EQ(out, c.head);
    EXPECT_EQ(plan.body, c.plan);
    EXPECT_EQ(plan.keep_alive, c.keep_alive);
    // Of the plans in this table, only the sized stream carries a length; byte bodies have their
    // own size.
    if (c.plan == BodyPlan::kStreamSized) {
      EXPECT_EQ(plan.length, c.body.size());
    }
  }
}

// HTTP/1.1 must say that the connection closes, while HTTP/1.0 leaves it unsaid. The same string
// serves all three calls, so the later ones also show that old text is dropped.
TEST(ResponseWriter, ErrorHeads) {
  std::string out;
  write_error_head(400, Version::kHttp11, kDate, out);
  EXPECT_EQ(out,
            "HTTP/1.1 400 Bad Request\r\nconnection: close\r\ncontent-length: 0\r\n"
            "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
  write_error_head(431, Version::kHttp10, kDate, out);
  EXPECT_EQ(out,
            "HTTP/1.0 431 Request Header Fields Too Large\r\ncontent-length: 0\r\n"
            "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
  write_error_head(414, Version::kHttp11, kDate, out);
  // The status line takes 27 characters: 8 for the version, a space, 3 digits, a space, 12 for the
  // phrase and 2 for the line end.
  EXPECT_EQ(out.substr(0, 27), "HTTP/1.1 414 URI Too Long\r\n");
}

TEST(ResponseWriter, ChunkSizeLine) {
  std::string out;
  append_chunk_size_line(65536, out);
  append_chunk_size_line(10, out);
  // 65536 is 16 to the fourth power, hence "10000", and 10 is the single digit "a". Both lines are
  // present because the second call adds to the first.
  EXPECT_EQ(out, "10000\r\na\r\n");
}

}  // namespace
}  // namespace orvanta::http::internal
