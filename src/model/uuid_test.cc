/*
 * Checks parsing and random generation of identifiers with GoogleTest. Valid notations must all
 * write back as one canonical text, and a table pins the exact failure messages, so rewording a
 * message in parse_uuid() means changing the table too. A further test feeds the parser mutated
 * texts and looks only at the general form of the answer.
 */
#include "model/uuid.h"

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"

namespace orvanta::model {
namespace {

constexpr std::string_view kCanonical = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

TEST(ParseUuid, EveryNotationReadsAsTheSameIdentifier) {
  for (std::string_view text :
       {kCanonical, std::string_view("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"),
        std::string_view("{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"),
        std::string_view("urn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"),
        std::string_view("0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D")}) {
    SCOPED_TRACE(text);
    auto id = parse_uuid(text);
    // ASSERT rather than EXPECT, so that a failed result is never dereferenced on the next line.
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(id->to_string(), kCanonical);
  }
  auto nil = parse_uuid("00000000-0000-0000-0000-000000000000");
  ASSERT_TRUE(nil.ok());
  EXPECT_TRUE(nil->is_nil());
}

TEST(ParseUuid, FailureReasons) {
  // The rows append the offending character and its position, counted in bytes from 1 over the
  // whole text, wrapper included.
  const std::string invalid_character =
      "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
      "found ";
  struct Case {
    // Holds the row's own __LINE__, since the assertions sit in one loop and their line would not
    // tell rows apart.
    int line;
    std::string text;
    std::string reason;
  };
  // Several rows pin the order of checks: "not-a-uuid" also has too few groups, yet its first
  // character is reported. In the braced `é` row one brace and 35 valid bytes come first, so the
  // position is 37, and both bytes of the character are quoted. The row with a double hyphen has
  // the right number of groups and fails only on the empty group 3.
  const Case cases[] = {
      {__LINE__, "URN:UUID:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", invalid_character + "`U` at 1"},
      {__LINE__, "0a1b2c3dx4e5f-4a6b-8c7d-9e0f1a2b3c4d", invalid_character + "`x` at 9"},
      {__LINE__, "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4é}", invalid_character + "`é` at 37"},
      {__LINE__, "urn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g", invalid_character + "`g` at 45"},
      {__LINE__, "not-a-uuid", invalid_character + "`n` at 1"},
      {__LINE__, "", "invalid length: expected length 32 for simple format, found 0"},
      {__LINE__, "1234", "invalid length: expected length 32 for simple format, found 4"},
      {__LINE__, "{}", "invalid group count: expected 5, found 1"},
      {__LINE__, "urn:uuid:", "invalid group count: expected 5, found 1"},
      {__LINE__, "1234-5678", "invalid group count: expected 5, found 2"},
      {__LINE__, "{0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D}", "invalid group count: expected 5, found 1"},
      {__LINE__, "0a1b2c3-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
       "invalid group length in group 0: expected 8, found 7"},
      {__LINE__, "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d0}",
       "invalid group length in group 4: expected 12, found 13"},
      {__LINE__, "0a1b2c3d-4e5f-4a6b--8c7d9e0f1a2b3c4d",
       "invalid group length in group 3: expected 4, found 0"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    auto id = parse_uuid(c.text);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error(), c.reason);
  }
}

TEST(RandomUuid, HasVersion4AndTheRfcVariant) {
  const Uuid a = Uuid::random_v4();
  const Uuid b = Uuid::random_v4();
  // With 122 random bits in each, two equal identifiers are not a practical concern.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.bytes[6] >> 4, 4);
  EXPECT_EQ(a.bytes[8] >> 6, 2);
}

}  // namespace
}  // namespace orvanta::model

namespace orvanta::model {
namespace {

// Mutations of valid texts give an identifier that writes back canonically, or a reason that
// starts with one of the five known texts.
TEST(ParseUuid, ArbitraryBytesGiveAKnownAnswer) {
  const std::string reasons[] = {"invalid character: ", "invalid length: ", "invalid group count: ",
                                 "invalid group length in group "};
  const std::string bases[] = {
      "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}",
      "urn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d"};
  // Bytes are picked one at a time, so halves of the two-byte `é` and the byte 0xff, which UTF-8
  // never uses, produce malformed sequences.
  const std::string alphabet = "0aF-{}:urn\xc3\xa9\xff";
  // A fixed seed makes every run try the same texts. It must not be zero, because the shifts and
  // xors below would then yield zero for ever.
  std::uint64_t seed = 0x2545F4914F6CDD1Du;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text = bases[next() % 4];
    const std::size_t at = next() % text.size();
    if (next() % 2 == 0) {
      text[at] = alphabet[next() % alphabet.size()];
    } else {
      // Removes up to two bytes, fewer at the end of the text; removing none leaves a valid text,
      // so success must be accepted as well.
      text.erase(at, next() % 3);
    }
    auto id = parse_uuid(text);
    if (id.ok()) {
      // A replaced digit can give a different valid identifier, so only the length is compared,
      // not the value.
      EXPECT_EQ(id->to_string().size(), 36u);
      continue;
    }
    bool known = false;
    for (const std::string& reason : reasons) known = known || id.error().starts_with(reason);
    EXPECT_TRUE(known) << text << ": " << id.error();
  }
}

}  // namespace
}  // namespace orvanta::model
