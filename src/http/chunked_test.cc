/*
 * Checks ChunkedDecoder against well-formed, split, oversized and malformed chunked bodies.
 * Several tests go through one helper that plays the connection's part: it hands the decoder a
 * piece of input, drops what was consumed, and offers the rest again until the body finishes,
 * fails or runs out. The others call the decoder directly, to see what a single call reports or
 * what state it leaves for the next one.
 */
#include "http/internal/chunked.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/testing/case_trace.h"

namespace orvanta::http::internal {
namespace {

// Input that runs out early leaves `ok` true and `finished` false; a decoding error clears `ok`
// and leaves `finished` false. `consumed` adds up the successful calls only.
struct Decoded {
  bool ok = true;
  std::string error;
  std::string body;
  std::size_t consumed = 0;
  bool finished = false;
};

// Feeds `input` in pieces of at most `piece` bytes, `max` body bytes per call, keeping the
// unconsumed rest of each piece in front of the next one as a connection's buffer does.
Decoded decode_in_pieces(std::string_view input, std::size_t piece, std::size_t max = SIZE_MAX) {
  Decoded decoded;
  ChunkedDecoder decoder;
  std::string pending;
  std::size_t fed = 0;
  while (!decoder.finished()) {
    // A new piece is taken only when the last one is used up, so no call sees bytes from two
    // pieces and the decoder must carry a split size line or CR LF in its own state.
    if (pending.empty()) {
      if (fed == input.size()) break;
      std::size_t take = std::min(piece, input.size() - fed);
      pending.append(input.substr(fed, take));
      fed += take;
    }
    auto progress = decoder.decode(pending, &decoded.body, max);
    if (!progress) {
      decoded.ok = false;
      decoded.error = progress.error();
      return decoded;
    }
    EXPECT_LE(progress->produced, max);
    // Without this stop the same pending bytes would be offered forever, since no new input is
    // taken while some are left.
    if (progress->consumed == 0 && !decoder.finished()) {
      ADD_FAILURE() << "no progress";
      break;
    }
    decoded.consumed += progress->consumed;
    pending.erase(0, progress->consumed);
  }
  decoded.finished = decoder.finished();
  return decoded;
}

// Sizes are hexadecimal: 4 + 5 + 14 (E) = 23 decoded bytes. The CR LF pairs inside the third chunk
// are data, and the quoted semicolon belongs to an extension value.
constexpr std::string_view kBody =
    "4;name=value;flag\r\nWiki\r\n"
    "5 \t; x=\"quoted; text\"\r\npedia\r\n"
    "E\r\n in\r\n\r\nchunks.\r\n"
    "0;last\r\nExpires: never\r\nX-Checksum: abc\r\n\r\n";
constexpr std::string_view kDecoded = "Wikipedia in\r\n\r\nchunks.";

TEST(ChunkedDecoder, DecodesExtensionsAndTrailers) {
  std::string input = std::string(kBody) + "GET / HTTP/1.1\r\n";
  Decoded decoded = decode_in_pieces(input, input.size());
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_TRUE(decoded.finished);
  EXPECT_EQ(decoded.body, kDecoded);
  EXPECT_EQ(decoded.consumed, kBody.size());  // the next request is left alone
}

// Piece size 1 cuts inside every CR LF, size line and trailer; the largest size passes the body
// whole.
TEST(ChunkedDecoder, SameResultWhateverTheSplit) {
  for (std::size_t piece = 1; piece <= kBody.size(); ++piece) {
    SCOPED_TRACE(testing::Message() << "piece " << piece);
    Decoded decoded = decode_in_pieces(kBody, piece);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.body, kDecoded);
    EXPECT_EQ(decoded.consumed, kBody.size());
  }
}

TEST(ChunkedDecoder, HonoursMaxAndSkipping) {
  // At most 3 bytes per call, so the 23 decoded bytes need at least 8 calls, with chunks
  // interrupted midway.
  Decoded limited = decode_in_pieces(kBody, kBody.size(), 3);
  ASSERT_TRUE(limited.ok) << limited.error;
  EXPECT_TRUE(limited.finished);
  EXPECT_EQ(limited.body, kDecoded);

  ChunkedDecoder decoder;
  // With a null output the data is still counted in `produced` but stored nowhere, which is how a
  // request body is discarded.
  auto skipped = decoder.decode(kBody, nullptr, SIZE_MAX);
  ASSERT_TRUE(skipped.ok());
  EXPECT_EQ(skipped->produced, kDecoded.size());
  EXPECT_EQ(skipped->consumed, kBody.size());
  EXPECT_TRUE(decoder.finished());
}

TEST(ChunkedDecoder, MalformedBodies) {
  struct Case {
    int line;
    std::string input;
    std::string error;
  };
  const std::string size_line = "invalid chunk size line";
  const std::string chunk_end = "invalid chunk end: expected CR LF after the chunk data";
  const std::string trailer = "invalid trailer line";
  // In the last two rows 17 significant hex digits exceed 64 bits (the first is exactly 2^64);
  // leading zeros do not count towards that.
  const Case cases[] = {
      {__LINE__, "x\r\n", size_line},
      {__LINE__, "\r\n", size_line},
      {__LINE__, " 4\r\nWiki\r\n0\r\n\r\n", size_line},
      {__LINE__, "0x4\r\nWiki\r\n0\r\n\r\n", size_line},
      {__LINE__, "4 5\r\n", size_line},
      {__LINE__, "4\nWiki\r\n0\r\n\r\n", size_line},
      {__LINE__, "4\r\r", size_line},
      {__LINE__, "4;a\x01\r\n", size_line},
      {__LINE__, "4;a\nb\r\n", size_line},
      {__LINE__, "4\r\nWikiX\r\n", chunk_end},
      {__LINE__, "4\r\nWiki\n0\r\n\r\n", chunk_end},
      {__LINE__, "4\r\nWiki\r\r", chunk_end},
      {__LINE__, "0\r\nA: b\x01\r\n\r\n", trailer},
      {__LINE__, "0\r\n folded\r\n\r\n", trailer},
      {__LINE__, "0\r\nA: b\n\r\n", trailer},
      {__LINE__, "0\r\n\n", trailer},
      {__LINE__, "0\r\n\r\r", trailer},
      {__LINE__, "10000000000000000\r\n", "chunk size too large"},
      {__LINE__, "00000000000000000000fffffffffffffffff\r\n", "chunk size too large"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    // Whole and byte by byte, the same error text must come out.
    for (std::size_t piece : {c.input.size(), std::size_t{1}}) {
      Decoded decoded = decode_in_pieces(c.input, piece);
      EXPECT_FALSE(decoded.ok);
      EXPECT_EQ(decoded.error, c.error);
    }
  }
}

TEST(ChunkedDecoder, LargestSizeIsCountedNotStored) {
  ChunkedDecoder decoder;
  std::string out;
  // 2^64 - 1 bytes announced; the few that arrive are delivered as they come.
  auto progress = decoder.decode("0000ffffffffffffffff\r\nabc", &out, SIZE_MAX);
  ASSERT_TRUE(progress.ok());
  EXPECT_EQ(out, "abc");
  // 20 size digits, CR LF and 3 data bytes make 25.
  EXPECT_EQ(progress->consumed, 25u);
  EXPECT_FALSE(decoder.finished());
}

TEST(ChunkedDecoder, FailureSticks) {
  ChunkedDecoder decoder;
  std::string out;
  EXPECT_FALSE(decoder.decode("z", &out, SIZE_MAX).ok());
  // A fresh decoder would take this as a complete empty body; after the failure the first error is
  // returned again.
  auto again = decoder.decode("0\r\n\r\n", &out, SIZE_MAX);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "invalid chunk size line");
  EXPECT_FALSE(decoder.finished());
}

}  // namespace
}  // namespace orvanta::http::internal
