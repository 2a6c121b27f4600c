/*
 * Checks read_canonical() against the longer route to the same text: parse() builds the value and
 * write() prints it compactly. Both routes get the same input and depth limit. Valid input must
 * give identical text, and malformed input the same error detail and category, so no expected
 * output is spelled out by hand.
 */
#include "json/canonical.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"

namespace orvanta::json {
namespace {

// Canonical text is what the writer makes of the value the reader reads, errors included.
TEST(ReadCanonical, IsTheWrittenValueWithTheSameErrors) {
  const char* const cases[] = {
      "null",
      " true ",
      "-0",
      "1e2",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "0.1",
      "\"\\u00e9\\/\\n\\u0001\"",
      "[]",
      "{}",
      "[1,[2,[3,{}]],[]]",
      R"({"b":1,"a":2})",
      R"({"a":1,"a":2})",
      R"({"z":{"y":[{"b":1,"a":[{"d":0,"c":1,"d":2}]}],"x":null},"a":{"b":1,"a":2,"b":3}})",
      R"({"\u00e9":1,"e":2,"\n":3,"":4})",
      R"({ "k" : [ 1 , 2 ] , "j" : { } })",
      // Malformed: the reader's errors, at the reader's places.
      "[1,]",
      R"({"a":1,})",
      R"({"a":[1,{"b":tru}]})",
      R"({"a":[{"b":1}{]})",
      "[1 2]",
      R"({"a" 1})",
      R"({1:2})",
      "[\"\\x\"]",
      "[1e400]",
      "[",
      R"({"a":)",
      "01",
      "[[[[[[[[[[1]]]]]]]]]]",
  };
  constexpr std::size_t kDepth = 8;  // the last case nests ten levels
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto expected = parse(text, kDepth);
    Reader reader(text, kDepth);
    std::string canonical;
    auto status = read_canonical(reader, canonical);
    // read_canonical() stops after one value; end_document() then covers the rest of the text,
    // which parse() judges as well.
    if (status.ok()) status = reader.end_document();
    // Fatal on purpose: the lines below take the error or the value from both results, which is
    // valid only when they agree.
    ASSERT_EQ(status.ok(), expected.ok());
    if (!expected.ok()) {
      EXPECT_EQ(status.error().detail(), expected.error().detail());
      EXPECT_EQ(status.error().category, expected.error().category);
      continue;
    }
    std::string written;
    write(written, *expected, Style::kCompact);
    EXPECT_EQ(canonical, written);
  }
}

}  // namespace
}  // namespace orvanta::json
