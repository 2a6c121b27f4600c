/*
 * Checks that an integer takes one stored form whichever constructor receives it, and that
 * set_member keeps members sorted and unique. The object test compares compact text, so that
 * member order and replaced values both show in one string.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "json/internal/test_printing.h"
#include "json/writer.h"

namespace orvanta::json {
namespace {

std::string compact(const Value& v) {
  std::string out;
  write(out, v, Style::kCompact);
  return out;
}

TEST(ValueTest, SignedIntegersHaveOneForm) {
  EXPECT_EQ(Value(std::int64_t{-1}).kind(), Value::Kind::kInt);
  EXPECT_EQ(Value(std::int64_t{0}).kind(), Value::Kind::kUInt);
  EXPECT_EQ(Value(7), Value(std::uint64_t{7}));
  EXPECT_EQ(Value(std::numeric_limits<std::int64_t>::min()).as_int(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_NE(Value(1), Value(1.0));
}

TEST(SetMember, KeepsByteOrderAndReplaces) {
  Object object;
  // The second "a" finds its key present and replaces the value, so these eight calls leave seven
  // members.
  for (const char* key : {"b", "\xc3\xa9", "a", "B", "", "ab", "\x7f", "a"}) {
    set_member(object, key, Value(key));
  }
  set_member(object, "b", Value(1));
  // Bytes compare as unsigned: 0x7f and 0xc3 sort after every letter.
  EXPECT_EQ(compact(Value(object)),
            "{\"\":\"\",\"B\":\"B\",\"a\":\"a\",\"ab\":\"ab\",\"b\":1,\"\x7f\":\"\x7f\","
            "\"\xc3\xa9\":\"\xc3\xa9\"}");
}

}  // namespace
}  // namespace orvanta::json
