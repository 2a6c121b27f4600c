/*
 * Holds the JSON writer to exact bytes, from single strings and doubles up to whole laid-out
 * documents. Small helpers turn one value into text in a fresh string, and the tests compare that
 * text with literals, with a second way of producing it, or with the value the reader gets back
 * from it. The reader and writer therefore check each other in the round trips, while the literal
 * tables pin down the forms that a round trip alone would let drift. The last tests tie the pretty
 * printer and the size calculation to the writer's own output.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/testing/case_trace.h"
#include "json/internal/test_printing.h"
#include "json/reader.h"
#include "json/value.h"

namespace orvanta::json {
namespace {

using namespace std::string_literals;

// Starts from an empty string, so the result is exactly what the call appended.
std::string string_text(std::string_view s) {
  std::string out;
  append_string(out, s);
  return out;
}

std::string double_text(double d) {
  std::string out;
  append_double(out, d);
  return out;
}

std::string compact(const Value& v) {
  std::string out;
  write(out, v, Style::kCompact);
  return out;
}

std::string pretty(const Value& v) {
  std::string out;
  write(out, v, Style::kPretty);
  return out;
}

TEST(AppendString, Escapes) {
  struct Case {
    int line;
    std::string input;
    std::string expected;
  };
  // Each row carries its own __LINE__, because the one EXPECT_EQ below serves every row. The input
  // holding a zero byte needs the s suffix: built from a plain literal, the std::string would end
  // before that byte and be empty.
  const Case cases[] = {
      {__LINE__, "", R"("")"},
      {__LINE__, "plain text", R"("plain text")"},
      {__LINE__, "a\"b\\c", R"("a\"b\\c")"},
      {__LINE__, "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {__LINE__, "\0"s, R"("\u0000")"},
      {__LINE__, "\x01\x0b\x0e\x1a\x1f", R"("\u0001\u000b\u000e\u001a\u001f")"},
      // Copied as they are: slash, space, DEL, non-ASCII (valid or not).
      {__LINE__, "/ \x7f", "\"/ \x7f\""},
      {__LINE__, "caf\xc3\xa9 \xe2\x82\xac \xff", "\"caf\xc3\xa9 \xe2\x82\xac \xff\""},
      // Escapes at both ends and between long runs.
      {__LINE__, "\nabcdefghijklmnop\"qrstuvwxyz\t", R"("\nabcdefghijklmnop\"qrstuvwxyz\t")"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    EXPECT_EQ(string_text(c.input), c.expected);
  }
}

// The writer scans eight bytes at a time for bytes to escape. Every byte value, at every place
// of a string longer than two such words, among neighbours that lie just beside the bytes looked
// for, is written as the byte-by-byte rule says.
TEST(AppendString, EveryByteAtEveryPlace) {
  // States the escape rule a second time, byte by byte, without the writer's table or word scan,
  // so a mistake there is not repeated in the expected text.
  auto one_byte = [](unsigned char byte) -> std::string {
    switch (byte) {
      case '"':
        return R"(\")";
      case '\\':
        return R"(\\)";
      case '\b':
        return R"(\b)";
      case '\t':
        return R"(\t)";
      case '\n':
        return R"(\n)";
      case '\f':
        return R"(\f)";
      case '\r':
        return R"(\r)";
      default:
        break;
    }
    // The parameter is an unsigned char so that 0x80 to 0xff compare as large and are copied; as
    // negative chars they would fall through to the hex form.
    if (byte >= 0x20) return std::string(1, static_cast<char>(byte));
    const char* hex = "0123456789abcdef";
    return std::string("\\u00") + hex[byte >> 4] + hex[byte & 0xF];
  };
  // Two words of eight and three bytes over: a first hit at 0 to 15 is met by the word scan, one
  // at 16 to 18 by the byte loop. The scan resumes just after a hit, so one at 2 makes the next
  // words start at 3 and 11.
  constexpr std::size_t kLength = 19;
  // '!' and '#' surround the quote, '[' and ']' the backslash, and space is the lowest byte
  // copied. '#' differs from the quote by one bit, so when it follows a quote in a word the
  // subtraction's borrow flags it too; the byte loop must still escape the quote alone. The last
  // three fillers try both sides of the high bit.
  for (char filler : {'a', ' ', '!', '#', '[', ']', '\x7f', '\x80', '\xff'}) {
    // An int, since an unsigned char would wrap from 255 to 0 and the loop would not end.
    for (int value = 0; value < 256; ++value) {
      for (std::size_t at = 0; at < kLength; ++at) {
        std::string input(kLength, filler);
        input[at] = static_cast<char>(value);
        std::string expected = "\"";
        for (char c : input) expected += one_byte(static_cast<unsigned char>(c));
        expected += '"';
        // ASSERT rather than EXPECT ends the test at the first of 43,776 strings that differs,
        // instead of reporting thousands.
        ASSERT_EQ(string_text(input), expected)
            << "filler " << int(static_cast<unsigned char>(filler)) << ", byte " << value << " at "
            << at;
      }
    }
  }
}

TEST(AppendString, AppendsToExistingText) {
  std::string out = "x=";
  append_string(out, "y");
  EXPECT_EQ(out, R"(x="y")");
}

TEST(AppendDouble, Forms) {
  struct Case {
    int line;
    double value;
    std::string expected;
  };
  // The rows sit on both sides of each change of form. 0.000012345 has digits 12345 and exponent
  // -5, so four zeros follow "0."; exponent -6 turns to scientific form. 9999999999999998.0 has
  // exponent 15 and stays plain, 1e16 does not. Doubles near 1234567890123456.7 lie 0.25 apart, so
  // it is stored as ...456.75 and printed with .8.
  const Case cases[] = {
      {__LINE__, 0.0, "0.0"},
      {__LINE__, -0.0, "-0.0"},
      {__LINE__, 1.0, "1.0"},
      {__LINE__, 100.0, "100.0"},
      {__LINE__, -42.0, "-42.0"},
      {__LINE__, 12.5, "12.5"},
      {__LINE__, -12.5, "-12.5"},
      {__LINE__, 0.1, "0.1"},
      {__LINE__, 0.001, "0.001"},
      {__LINE__, 0.00001, "0.00001"},
      {__LINE__, 0.000012345, "0.000012345"},
      {__LINE__, 0.000001, "1e-6"},
      {__LINE__, 0.0000099, "9.9e-6"},
      {__LINE__, 1.5e-7, "1.5e-7"},
      {__LINE__, 123456789012.345, "123456789012.345"},
      {__LINE__, 1e15, "1000000000000000.0"},
      {__LINE__, 9999999999999998.0, "9999999999999998.0"},
      {__LINE__, 1234567890123456.7, "1234567890123456.8"},
      {__LINE__, 1e16, "1e16"},
      {__LINE__, -1e16, "-1e16"},
      {__LINE__, 1.5e16, "1.5e16"},
      {__LINE__, 1e100, "1e100"},
      {__LINE__, 18446744073709551616.0, "1.8446744073709552e19"},
      {__LINE__, 5e-324, "5e-324"},
      {__LINE__, -5e-324, "-5e-324"},
      {__LINE__, 2.2250738585072014e-308, "2.2250738585072014e-308"},
      {__LINE__, std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {__LINE__, 0.30000000000000004, "0.30000000000000004"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    EXPECT_EQ(double_text(c.value), c.expected);
  }
}

TEST(AppendDouble, ReadsBackToTheSameDouble) {
  // Includes values just below the limits where the form changes (1e-5 and 1e16), a subnormal, and
  // one just below the largest double.
  const double values[] = {
      0.1,      1.0 / 3.0, 2.0 / 3.0e10,          6.02214076e23, 1e-5 * 0.999999,
      1e16 - 2, 4.35e-310, 1.7976931348623155e308};
  for (const double d : values) {
    const std::string text = double_text(d);
    SCOPED_TRACE(text);
    const auto parsed = parse(text, kRequestDepthLimit);
    ASSERT_TRUE(parsed.ok()) << parsed.error().detail();
    // Value equality compares the kind as well, so 1e16 - 2 written without its ".0" would come
    // back as a UInt and fail here.
    EXPECT_EQ(*parsed, Value(d));
  }
}

TEST(Write, PrettyLayout) {
  Object inner;
  set_member(inner, "a", Value(Array{}));
  set_member(inner, "b", Value(Array{Value(1), Value(2)}));
  // The comma before "b" depends on closing the empty "a" array: end_array marks the outer object
  // as no longer empty.
  EXPECT_EQ(pretty(Value(Array{Value(inner)})),
            "[\n  {\n    \"a\": [],\n    \"b\": [\n      1,\n      2\n    ]\n  }\n]");

  Object nested_empty;
  set_member(nested_empty, "o", Value(Object{}));
  set_member(nested_empty, "x", Value(Array{Value(Array{}), Value(Object{}), Value(nullptr)}));
  EXPECT_EQ(pretty(Value(nested_empty)),
            "{\n  \"o\": {},\n  \"x\": [\n    [],\n    {},\n    null\n  ]\n}");

  EXPECT_EQ(pretty(Value(Array{})), "[]");
  EXPECT_EQ(pretty(Value(Object{})), "{}");
  EXPECT_EQ(pretty(Value("s")), "\"s\"");
  EXPECT_EQ(pretty(Value(1.5)), "1.5");
}

TEST(Write, CompactLayout) {
  Object object;
  set_member(object, "k",
             Value(Array{Value(true), Value(false), Value(nullptr), Value(-3),
                         Value(std::uint64_t{3}), Value(0.5), Value("\n")}));
  // Added after "k" but expected before it, because set_member keeps keys in byte order.
  set_member(object, "e", Value(Object{}));
  EXPECT_EQ(compact(Value(object)), R"({"e":{},"k":[true,false,null,-3,3,0.5,"\n"]})");
  EXPECT_EQ(compact(Value(nullptr)), "null");
}

TEST(Writer, StreamsTheSameTextAsValues) {
  for (const Style style : {Style::kCompact, Style::kPretty}) {
    std::string streamed;
    Writer writer(streamed, style);
    writer.begin_object();
    // The writer emits keys in the order of the calls, while the Object below sorts them, so the
    // streamed keys must be given in ascending order for the texts to match.
    writer.key("id");
    writer.uint(7);
    writer.key("list");
    writer.begin_array();
    writer.integer(-1);
    writer.number(2.0);
    writer.string("x");
    writer.begin_object();
    writer.end_object();
    // A whole value written in the middle of streamed calls takes its comma and indentation from
    // the writer's current state.
    writer.value(Value(Array{Value(true)}));
    writer.end_array();
    writer.key("none");
    writer.null();
    writer.key("yes");
    writer.boolean(true);
    writer.end_object();

    Object object;
    set_member(object, "id", Value(std::uint64_t{7}));
    set_member(object, "list",
               Value(Array{Value(-1), Value(2.0), Value("x"), Value(Object{}),
                           Value(Array{Value(true)})}));
    set_member(object, "none", Value(nullptr));
    set_member(object, "yes", Value(true));
    std::string whole;
    write(whole, Value(object), style);
    EXPECT_EQ(streamed, whole);
  }
}

TEST(Write, RoundTripsParsedText) {
  // Canonical texts: sorted keys, numbers in the writer's forms, minimal escapes.
  const char* corpus[] = {
      R"(null)",
      R"(-0.0)",
      R"("caf\u0001\"\\/")",
      R"([1,-2,18446744073709551615,-9223372036854775808,0.5,1e-7,1.5e300,100.0])",
      R"({"":[],"a":{"b":{"c":[{},[[]]]}},"z":"\u001f\t"})",
      "{\"x\":[true,false,null],\"\xc3\xa9\":\"\xf0\x9f\x98\x80\"}",
  };
  for (const char* text : corpus) {
    SCOPED_TRACE(text);
    const auto value = parse(text, kRequestDepthLimit);
    ASSERT_TRUE(value.ok()) << value.error().detail();
    // Comparing text catches what value equality cannot: -0.0 equals 0.0 as a double. The two
    // extreme integers would also show here if they passed through a double, the larger as
    // 1.8446744073709552e19.
    EXPECT_EQ(compact(*value), text);
    const auto again = parse(pretty(*value), kRequestDepthLimit);
    ASSERT_TRUE(again.ok()) << again.error().detail();
    EXPECT_EQ(*again, *value);
  }
}

TEST(Write, NormalisesParsedText) {
  const auto value =
      parse(R"( { "b" : 1 , "a" : [ 1E2 , 0.10 , "\u00e9\/" ] , "b" : 2 } )", kRequestDepthLimit);
  ASSERT_TRUE(value.ok()) << value.error().detail();
  // 1E2 has an exponent, so it is a Double and prints as 100.0; the escaped é becomes its two
  // UTF-8 bytes, and the second "b" replaces the first.
  EXPECT_EQ(compact(*value), "{\"a\":[100.0,0.1,\"\xc3\xa9/\"],\"b\":2}");
}

// The pretty form made from compact text equals the writer's, however the text is cut, and at
// any depth (here inside three arrays).
TEST(PrettyPrinter, MatchesThePrettyWriterForAnyPieces) {
  const char* const documents[] = {
      "null",
      "-1.5e-7",
      R"("a\"b\\c\u0001,:{}[]")",
      "[]",
      "{}",
      "[[]]",
      R"({"":{}})",
      R"([1,[2,[3,{}]],[],{"a":[true,false,null]}])",
      R"({"k\"]":"v,}","list":[{"x":"{[,:\\"}],"n":{"o":{"p":[0]}}})",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    auto value = parse(document, kRequestDepthLimit);
    ASSERT_TRUE(value.ok()) << value.error().detail();
    // This local hides the helper of the same name, hence the direct call to write.
    std::string compact;
    write(compact, *value, Style::kCompact);
    std::string expected;
    {
      // Three open arrays put the value at depth 3, the depth given to the bare printer further
      // down.
      Writer writer(expected, Style::kPretty);
      writer.begin_array();
      writer.begin_array();
      writer.begin_array();
      writer.value(*value);
      writer.end_array();
      writer.end_array();
      writer.end_array();
    }
    std::string through_writer;
    {
      Writer writer(through_writer, Style::kPretty);
      writer.begin_array();
      writer.begin_array();
      writer.begin_array();
      writer.compact_value(compact);
      writer.end_array();
      writer.end_array();
      writer.end_array();
    }
    EXPECT_EQ(through_writer, expected);
    // The value's own text: what stands between the three brackets' lines.
    const std::string_view before = "[\n  [\n    [\n      ";
    const std::string_view after = "\n    ]\n  ]\n]";
    ASSERT_TRUE(expected.starts_with(before) && expected.ends_with(after));
    // The line break and six spaces before the value come from the writer, not the printer, so
    // they are cut off with the brackets. For null, 34 bytes less 18 and 12 leave the 4 of the
    // value.
    const std::string inner =
        expected.substr(before.size(), expected.size() - before.size() - after.size());
    for (std::size_t piece = 1; piece <= compact.size(); ++piece) {
      SCOPED_TRACE(piece);
      // A new printer for each piece size, since its state carries over between feeds. With pieces
      // of three, the string document is first cut right after a backslash, and the quote opening
      // the next piece must not end the string.
      PrettyPrinter printer(3);
      std::string out;
      for (std::size_t at = 0; at < compact.size(); at += piece) {
        // substr shortens the last piece when fewer bytes remain.
        printer.feed(std::string_view(compact).substr(at, piece), out);
      }
      EXPECT_EQ(out, inner);
    }
  }
}

TEST(StringSize, IsWhatAppendStringAppends) {
  for (const std::string& s :
       {""s, "plain"s, "\"\\\b\t\n\f\r"s, "\x01\x1f\x7f é /"s, std::string(1, '\0') + "x"}) {
    EXPECT_EQ(string_size(s), string_text(s).size()) << s;
  }
}

}  // namespace
}  // namespace orvanta::json
