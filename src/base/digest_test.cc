/*
 * Feeds one text to the digest in pieces of several sizes and expects one value, then alters the
 * text and expects another.
 */
#include "base/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

std::uint64_t digest_in_pieces(std::string_view text, std::size_t piece) {
  Digest digest;
  // substr shortens the last piece to what is left.
  for (std::size_t at = 0; at < text.size(); at += piece) digest.update(text.substr(at, piece));
  return digest.value();
}

TEST(Digest, PiecesCutAnywhereGiveTheValueOfTheWholeAndAnyChangeAnother) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "entry " + std::to_string(i) + ",\n";
  const std::uint64_t whole = digest_in_pieces(text, text.size());
  // The sizes lie below, at and just above the 32-byte block, so both the pending buffer and the
  // direct path are exercised.
  for (const std::size_t piece : {1u, 7u, 31u, 32u, 33u, 64u, 500u}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(digest_in_pieces(text, piece), whole);
  }
  std::string changed = text;
  changed[text.size() / 2] ^= 1;
  EXPECT_NE(digest_in_pieces(changed, 7), whole);
  // Trailing zero bytes are not padding: the length counts.
  EXPECT_NE(digest_in_pieces(text + std::string(3, '\0'), 7), whole);
  Digest counted;
  counted.update(text);
  EXPECT_EQ(counted.length(), text.size());
}

}  // namespace
}  // namespace orvanta
