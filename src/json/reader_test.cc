/*
 * Checks what the JSON reader decodes from a text and, for a rejected text, the exact message,
 * category, position and location it reports. Whole documents go through the helpers parsed,
 * parse_error and skip_error, and expected failures are ErrorCase values that expect_error
 * compares field by field. The Reader tests instead drive a Reader by hand in the order its calls
 * need: open a container, ask for the next key or element, step over the colon of a member, read
 * the value, then close. A new Reader is built for each text, because reading only moves forward.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/testing/case_trace.h"
#include "json/internal/test_printing.h"
#include "json/value.h"
#include "json/writer.h"

namespace orvanta::json {
namespace {

// `text` in double quotes. Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about
// `"\"" + std::string(...) + "\""`.
std::string quoted(std::string_view text) {
  // Nothing is escaped: a quote or backslash in `text` would end or change the JSON string. The
  // two extra bytes reserved are the quotes.
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

using namespace std::string_literals;

constexpr auto kSyntax = ErrorCategory::kSyntax;
constexpr auto kEof = ErrorCategory::kEof;
constexpr auto kData = ErrorCategory::kData;

// A text that fails to parse is recorded as a test failure but does not stop the test: the caller
// goes on with a default Value. The error is read only in the failing branch of the macro, so a
// good result is not asked for one.
Value parsed(std::string_view text) {
  auto result = parse(text, kRequestDepthLimit);
  EXPECT_TRUE(result.ok()) << result.error().detail();
  return result.ok() ? std::move(result).value() : Value();
}

// The reverse of parsed: success is the test failure here. The default Error returned then has an
// empty message, so the comparison in expect_error usually fails as well and shows what was
// expected.
Error parse_error(std::string_view text, std::size_t depth_limit = kRequestDepthLimit) {
  auto result = parse(text, depth_limit);
  EXPECT_FALSE(result.ok()) << "parsed " << text;
  return result.ok() ? Error{} : std::move(result).error();
}

// Does for skip_value what parse does for a value that is kept: one value, then end_document. The
// second step runs only when the first succeeded, because a reader is spent after a failure, and
// it is what finds "trailing characters" in "[]]".
Error skip_error(std::string_view text, std::size_t depth_limit = kRequestDepthLimit) {
  Reader reader(text, depth_limit);
  auto status = reader.skip_value();
  if (status.ok()) status = reader.end_document();
  EXPECT_FALSE(status.ok()) << "skipped " << text;
  return status.ok() ? Error{} : std::move(status).error();
}

// One expected failure: message, category, line, column and location.
struct ErrorCase {
  // The line of the case in this source, for the trace; the line within the JSON text is
  // `error_line`. The fields are filled by position, so a change of their order must be carried
  // into the tables and the calls below.
  int line;
  std::string text;
  ErrorCategory category;
  std::string message;
  std::size_t error_line;
  std::size_t column;
  std::string location;
};

// Compares four fields only. `text` and `line` of the case are not looked at, which is why tests
// that drive a Reader by hand can leave `text` empty.
void expect_error(const Error& error, const ErrorCase& c) {
  EXPECT_EQ(error.message, c.message);
  EXPECT_EQ(error.category, c.category);
  // The parentheses around the Position are needed: without them the comma inside the braces would
  // split it into two macro arguments.
  EXPECT_EQ(error.position, (Position{c.error_line, c.column}))
      << "line " << error.position.line << " column " << error.position.column;
  EXPECT_EQ(error.location, c.location);
}

// The comparisons use whole Values, so nesting and member contents are checked along with the
// outer type.
TEST(Parse, Values) {
  EXPECT_EQ(parsed("null"), Value(nullptr));
  EXPECT_EQ(parsed(" \t\r\ntrue \n"), Value(true));
  EXPECT_EQ(parsed("false"), Value(false));
  EXPECT_EQ(parsed(R"("a\"\\\/\b\f\n\r\t")"), Value("a\"\\/\b\f\n\r\t"));
  EXPECT_EQ(parsed("[]"), Value(Array{}));
  EXPECT_EQ(parsed("[ 1 , [ ] , { } ]"), Value(Array{Value(1), Value(Array{}), Value(Object{})}));
  // The members are set in byte order: "a", "b", then the key that starts with byte 0xc3. The text
  // lists them the other way round and gives "a" three times, so the result matches only if the
  // reader sorts them and keeps 3.
  Object expected;
  set_member(expected, "a", Value(3));
  set_member(expected, "b", Value(Array{Value(nullptr)}));
  set_member(expected, "\xc3\xa9", Value(""));
  // Sorted by bytes; the last of repeated keys wins.
  EXPECT_EQ(parsed("{\"\xc3\xa9\":\"\",\"b\":[null],\"a\":1,\"a\":2,\"a\":3}"), Value(expected));
}

// Covers the border between integers and doubles and the rounding at both ends of the range of a
// double.
TEST(Parse, Numbers) {
  struct Case {
    int line;
    std::string text;
    Value expected;
  };
  // Plain integers are kept exactly up to 18446744073709551615 and down to -9223372036854775808;
  // one step beyond either becomes a double. Digits and exponent must be weighed together: 1
  // followed by 400 zeros is too large for a double, yet with e-100 it is 1e300, and with e-800 it
  // is 1e-400, which rounds to zero. Likewise a zero with a huge exponent is zero and not out of
  // range.
  const Case cases[] = {
      {__LINE__, "0", Value(std::uint64_t{0})},
      {__LINE__, "18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
      {__LINE__, "18446744073709551616", Value(18446744073709551616.0)},
      {__LINE__, "-1", Value(-1)},
      {__LINE__, "-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {__LINE__, "-9223372036854775809", Value(-9223372036854775808.0)},
      {__LINE__, "-18446744073709551616", Value(-18446744073709551616.0)},
      {__LINE__, "1e2", Value(100.0)},
      {__LINE__, "1E+2", Value(100.0)},
      {__LINE__, "25e-1", Value(2.5)},
      {__LINE__, "-0.5", Value(-0.5)},
      {__LINE__, "0.1000000000000000055511151231257827021181583404541015625", Value(0.1)},
      {__LINE__, "1.7976931348623157e308", Value(std::numeric_limits<double>::max())},
      // Denormals round correctly; below half the smallest one the value is zero.
      {__LINE__, "5e-324", Value(5e-324)},
      {__LINE__, "3e-324", Value(5e-324)},
      {__LINE__, "2.4703282292062328e-324", Value(5e-324)},
      {__LINE__, "1e-400", Value(0.0)},
      {__LINE__, "0.0000000000000000000000000000001e-300", Value(0.0)},
      {__LINE__, "1000000000000000000000000000000e-340", Value(1e-310)},
      {__LINE__, "0e999999999999999999999", Value(0.0)},
      {__LINE__, "1" + std::string(400, '0') + "e-800", Value(0.0)},
      {__LINE__, "1" + std::string(400, '0') + "e-100", Value(1e300)},
  };
  for (const Case& c : cases) {
    // The trace needs a name: an unnamed object would be destroyed at the end of this statement,
    // before the check it is meant to cover.
    const CaseTrace trace(c.line);
    EXPECT_EQ(parsed(c.text), c.expected);
  }
  // Zero compares equal to negative zero, so check the sign separately.
  for (const char* negative_zero : {"-0", "-0.0", "-0e5", "-1e-400"}) {
    SCOPED_TRACE(negative_zero);
    const Value v = parsed(negative_zero);
    // An integer has no negative zero, so even "-0", which has no fraction or exponent, must come
    // out as a double to keep its sign.
    ASSERT_EQ(v.kind(), Value::Kind::kDouble);
    EXPECT_EQ(v.as_double(), 0.0);
    EXPECT_TRUE(std::signbit(v.as_double()));
  }
  // The counterpart of "-1e-400" above: underflow gives zero with the sign of the text, so here
  // the sign bit must be clear.
  EXPECT_FALSE(std::signbit(parsed("1e-400").as_double()));
}

// Hex digits are accepted in either case, and each code point is written out as UTF-8 of one to
// four bytes.
TEST(ParseString, DecodesEscapes) {
  EXPECT_EQ(parsed(R"("\u0041\u00e9\u20AC\uffff")"), Value("A\xc3\xa9\xe2\x82\xac\xef\xbf\xbf"));
  // Two escapes make one character: 0xd83d gives 0x3d << 10 = 0xf400, 0xde00 gives 0x200, and with
  // 0x10000 added the sum is U+1F600, the four bytes expected. The second copy differs only in the
  // case of its digits.
  EXPECT_EQ(parsed(R"("\ud83d\ude00\uD83D\uDE00")"), Value("\xf0\x9f\x98\x80\xf0\x9f\x98\x80"));
  // The highest pair there is: 0x3ff << 10, plus 0x3ff, plus 0x10000 is U+10FFFF, the last code
  // point.
  EXPECT_EQ(parsed(R"("\udbff\udfff")"), Value("\xf4\x8f\xbf\xbf"));
  // The `s` suffix keeps the length of the expected text; a plain literal would be cut at its zero
  // byte and compare as "a".
  EXPECT_EQ(parsed(R"("a\u0000b")"), Value("a\0b"s));
  // Puts a long run of plain bytes on each side of one escape, so that text before and after it
  // must be joined without loss: 2001 bytes in the result.
  const std::string long_text(1000, 'x');
  EXPECT_EQ(parsed("\"" + long_text + "\\n" + long_text + "\""),
            Value(long_text + "\n" + long_text));
}

TEST(ParseString, Utf8) {
  // The first and last code points of the encodings: U+0080 and U+07FF in two bytes, U+0800 and
  // U+FFFF in three, U+10000 and U+10FFFF in four, and U+D7FF and U+E000 on either side of the
  // surrogates. The last entry puts multi-byte characters behind runs of 16 ASCII bytes.
  const char* valid[] = {
      "\xc2\x80",
      "\xdf\xbf",
      "\xe0\xa0\x80",
      "\xed\x9f\xbf",
      "\xee\x80\x80",
      "\xef\xbf\xbf",
      "\xf0\x90\x80\x80",
      "\xf4\x8f\xbf\xbf",
      ("0123456789abcdef\xc3\xa9"
       "0123456789abcdef\xe2\x82\xac"),
  };
  for (const char* bytes : valid) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(parsed(quoted(bytes)), Value(bytes));
  }
  // One or more samples of each way to break UTF-8: continuation bytes without a lead, overlong
  // forms such as c0 80 for zero, sequences cut short, encoded surrogates from ed a0 80 to ed bf
  // bf, code points above U+10FFFF, and 0xff, which does not occur in UTF-8. The last entry hides
  // a cut sequence between ASCII runs.
  const char* invalid[] = {
      "\x80",
      "\xbf",
      "\xc0\x80",
      "\xc1\xbf",
      "\xc3",
      "\xe0\x80\x80",
      "\xe0\x9f\xbf",
      "\xe2\x82",
      "\xed\xa0\x80",
      "\xed\xbf\xbf",
      "\xf0\x8f\xbf\xbf",
      "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80",
      "\xff",
      "\xc3\xa9\xc3",
      ("0123456789abcdef\xc3"
       "0123456789abcdef"),
  };
  for (const char* bytes : invalid) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    // The array makes the location "[0]" visible. The error stands after the closing quote, so
    // only the final bracket is not counted: with the one byte 0x80 the text has 5 bytes and the
    // column is 4.
    const std::string text = "[\"" + std::string(bytes) + "\"]";
    // Reported after the closing quote.
    const ErrorCase c{__LINE__,        text, kSyntax, "invalid unicode code point", 1,
                      text.size() - 1, "[0]"};
    expect_error(parse_error(text), c);
    // Skipping finds the same error at the same place, but its location ends at the value being
    // skipped. Here that is the whole document, so the location is empty.
    expect_error(skip_error(text), {c.line, c.text, c.category, c.message, 1, c.column, ""});
  }
}

// Fixes the wording, column and location of failures for whole documents. A byte that is looked at
// and refused counts in the column, while a text that ends too early is reported at its full
// length.
TEST(Parse, Errors) {
  const ErrorCase cases[] = {
      {__LINE__, "", kEof, "EOF while parsing a value", 1, 0, ""},
      {__LINE__, "   ", kEof, "EOF while parsing a value", 1, 3, ""},
      {__LINE__, "x", kSyntax, "expected value", 1, 1, ""},
      {__LINE__, "\0"s, kSyntax, "expected value", 1, 1, ""},
      {__LINE__, "]", kSyntax, "expected value", 1, 1, ""},
      {__LINE__, "nul", kEof, "EOF while parsing a value", 1, 3, ""},
      {__LINE__, "nux", kSyntax, "expected ident", 1, 3, ""},
      {__LINE__, "tRue", kSyntax, "expected ident", 1, 2, ""},
      {__LINE__, "fals", kEof, "EOF while parsing a value", 1, 4, ""},
      // Numbers.
      {__LINE__, "01", kSyntax, "invalid number", 1, 2, ""},
      {__LINE__, "-01", kSyntax, "invalid number", 1, 3, ""},
      {__LINE__, "-", kEof, "EOF while parsing a value", 1, 1, ""},
      {__LINE__, "-x", kSyntax, "invalid number", 1, 2, ""},
      {__LINE__, "1.", kEof, "EOF while parsing a value", 1, 2, ""},
      {__LINE__, "1.x", kSyntax, "invalid number", 1, 3, ""},
      {__LINE__, "1.e5", kSyntax, "invalid number", 1, 3, ""},
      {__LINE__, "1e", kEof, "EOF while parsing a value", 1, 2, ""},
      {__LINE__, "1e-", kEof, "EOF while parsing a value", 1, 3, ""},
      {__LINE__, "1ex", kSyntax, "invalid number", 1, 3, ""},
      {__LINE__, "1e+x", kSyntax, "invalid number", 1, 4, ""},
      {__LINE__, "1e400", kSyntax, "number out of range", 1, 5, ""},
      {__LINE__, "-1.5e400", kSyntax, "number out of range", 1, 8, ""},
      {__LINE__, "[1000000000000000000000e300]", kSyntax, "number out of range", 1, 27, "[0]"},
      {__LINE__, "1" + std::string(400, '0') + "e-50", kSyntax, "number out of range", 1, 405, ""},
      {__LINE__, "0." + std::string(400, '0') + "1e800", kSyntax, "number out of range", 1, 407,
       ""},
      {__LINE__, "+1", kSyntax, "expected value", 1, 1, ""},
      {__LINE__, ".5", kSyntax, "expected value", 1, 1, ""},
      {__LINE__, "1x", kSyntax, "trailing characters", 1, 2, ""},
      {__LINE__, "1 2", kSyntax, "trailing characters", 1, 3, ""},
      {__LINE__, "nullx", kSyntax, "trailing characters", 1, 5, ""},
      // Arrays. Errors of the list's own framing are located at the list; those inside the text
      // where an element stands, at that element.
      {__LINE__, "[", kEof, "EOF while parsing a list", 1, 1, ""},
      {__LINE__, "[1", kEof, "EOF while parsing a list", 1, 2, ""},
      {__LINE__, "[1,", kEof, "EOF while parsing a value", 1, 3, ""},
      {__LINE__, "[1,]", kSyntax, "trailing comma", 1, 4, ""},
      {__LINE__, "[1, ]", kSyntax, "trailing comma", 1, 5, ""},
      {__LINE__, "[,1]", kSyntax, "expected value", 1, 2, "[0]"},
      {__LINE__, "[1,,]", kSyntax, "expected value", 1, 4, "[1]"},
      {__LINE__, "[1 2]", kSyntax, "expected `,` or `]`", 1, 4, ""},
      {__LINE__, "[1}", kSyntax, "expected `,` or `]`", 1, 3, ""},
      {__LINE__, "[[]", kEof, "EOF while parsing a list", 1, 3, ""},
      {__LINE__, "[[1,]]", kSyntax, "trailing comma", 1, 5, "[0]"},
      {__LINE__, "[0,[1 2]]", kSyntax, "expected `,` or `]`", 1, 7, "[1]"},
      {__LINE__, "[1]]", kSyntax, "trailing characters", 1, 4, ""},
      {__LINE__, "{\"tags\":[\"a\" \"b\"]}", kSyntax, "expected `,` or `]`", 1, 14, "tags"},
      {__LINE__, "{\"tags\":[\"a\",]}", kSyntax, "trailing comma", 1, 14, "tags"},
      {__LINE__, "{\"tags\":[\"a\",", kEof, "EOF while parsing a value", 1, 13, "tags"},
      {__LINE__, "{\"tags\":[\"a\"", kEof, "EOF while parsing a list", 1, 12, "tags"},
      {__LINE__, "{\"tags\":[\"a\",x]}", kSyntax, "expected value", 1, 14, "tags[1]"},
      // Objects.
      {__LINE__, "{", kEof, "EOF while parsing an object", 1, 1, ""},
      {__LINE__, "{\"a\"", kEof, "EOF while parsing an object", 1, 4, "a"},
      {__LINE__, "{\"a\" 1}", kSyntax, "expected `:`", 1, 6, "a"},
      {__LINE__, "{\"a\":", kEof, "EOF while parsing a value", 1, 5, "a"},
      {__LINE__, "{\"a\":1", kEof, "EOF while parsing an object", 1, 6, ""},
      {__LINE__, "{\"a\":1,", kEof, "EOF while parsing a value", 1, 7, ""},
      {__LINE__, "{\"a\":1,}", kSyntax, "trailing comma", 1, 8, ""},
      {__LINE__, "{\"a\":1 \"b\":2}", kSyntax, "expected `,` or `}`", 1, 8, ""},
      {__LINE__, "{\"a\":1]", kSyntax, "expected `,` or `}`", 1, 7, ""},
      {__LINE__, "{1:2}", kSyntax, "key must be a string", 1, 2, ""},
      {__LINE__, "{,}", kSyntax, "key must be a string", 1, 2, ""},
      {__LINE__, "{\"a\":1}}", kSyntax, "trailing characters", 1, 8, ""},
      {__LINE__, "{\"a\\\"b\":x}", kSyntax, "expected value", 1, 9, "a\"b"},
      {__LINE__, "{\"a\\x\":1}", kSyntax, "invalid escape", 1, 5, ""},
      // Strings.
      {__LINE__, "\"abc", kEof, "EOF while parsing a string", 1, 4, ""},
      {__LINE__, "\"a\tb\"", kSyntax,
       "control character (\\u0000-\\u001F) found while parsing a string", 1, 3, ""},
      {__LINE__, "\"a\0b\""s, kSyntax,
       "control character (\\u0000-\\u001F) found while parsing a string", 1, 3, ""},
      {__LINE__, "\"\\", kEof, "EOF while parsing a string", 1, 2, ""},
      {__LINE__, "\"\\x\"", kSyntax, "invalid escape", 1, 3, ""},
      {__LINE__, "\"\\U0041\"", kSyntax, "invalid escape", 1, 3, ""},
      {__LINE__, "\"\\u12\"", kEof, "EOF while parsing a string", 1, 6, ""},
      {__LINE__, "\"\\u12g4\"", kSyntax, "invalid escape", 1, 7, ""},
      {__LINE__, "\"\\udc00\"", kSyntax, "lone leading surrogate in hex escape", 1, 7, ""},
      {__LINE__, "\"\\ud800\"", kSyntax, "unexpected end of hex escape", 1, 8, ""},
      {__LINE__, "\"\\ud800", kEof, "EOF while parsing a string", 1, 7, ""},
      {__LINE__, "\"\\ud800\\", kEof, "EOF while parsing a string", 1, 8, ""},
      {__LINE__, "\"\\ud800\\n\"", kSyntax, "unexpected end of hex escape", 1, 9, ""},
      {__LINE__, "\"\\ud800\\u0041\"", kSyntax, "lone leading surrogate in hex escape", 1, 13, ""},
      {__LINE__, "\"\\ud800\\ud800\"", kSyntax, "lone leading surrogate in hex escape", 1, 13, ""},
      {__LINE__, "\"\\ud800\\udc0", kEof, "EOF while parsing a string", 1, 12, ""},
      // Escape and control character errors come before the UTF-8 check.
      {__LINE__, "\"\xff\\x\"", kSyntax, "invalid escape", 1, 4, ""},
      {__LINE__, "\"\xff\x01\"", kSyntax,
       "control character (\\u0000-\\u001F) found while parsing a string", 1, 3, ""},
      // Locations and lines.
      {__LINE__, "[\n  1,\n  x\n]", kSyntax, "expected value", 3, 3, "[1]"},
      {__LINE__, "{\"a\":\n\n\"\\q\"}", kSyntax, "invalid escape", 3, 3, "a"},
      {__LINE__, "{\"details\":{\"list\":[0,1,{\"x\":tru}]}}", kSyntax, "expected ident", 1, 33,
       "details.list[2].x"},
      {__LINE__, "[{\"a\":[1,x]}]", kSyntax, "expected value", 1, 10, "[0].a[1]"},
      {__LINE__, "{\"a\":[],\"b\":{\"c\":1,}}", kSyntax, "trailing comma", 1, 20, "b"},
  };
  for (const ErrorCase& c : cases) {
    const CaseTrace trace(c.line);
    // Only the kept form is checked here; skipping has its own table, since its locations are
    // shorter.
    expect_error(parse_error(c.text), c);
  }
}

// Repeats failures from several levels of nesting with skip_value. A missing colon in `{"a" 1}` is
// located at "a" when the value is kept, but nowhere here, since the location is not followed
// inside a skipped value.
TEST(SkipValue, ChecksLikeReadValueWithoutLocations) {
  const ErrorCase cases[] = {
      {__LINE__, "[\n  1,\n  x\n]", kSyntax, "expected value", 3, 3, ""},
      {__LINE__, "{\"a\":[1,]}", kSyntax, "trailing comma", 1, 9, ""},
      {__LINE__, "{\"a\":1,}", kSyntax, "trailing comma", 1, 8, ""},
      {__LINE__, "{\"a\" 1}", kSyntax, "expected `:`", 1, 6, ""},
      {__LINE__, "[1 2]", kSyntax, "expected `,` or `]`", 1, 4, ""},
      {__LINE__, "[{\"\\ud800\":1}]", kSyntax, "unexpected end of hex escape", 1, 10, ""},
      {__LINE__, "[1e400]", kSyntax, "number out of range", 1, 6, ""},
      {__LINE__, "[[[", kEof, "EOF while parsing a list", 1, 3, ""},
      {__LINE__, "[]]", kSyntax, "trailing characters", 1, 3, ""},
  };
  for (const ErrorCase& c : cases) {
    const CaseTrace trace(c.line);
    expect_error(skip_error(c.text), c);
  }
  // The text goes on after the value to show where skipping stops. The outer brace closes at byte
  // 50, byte 51 is a space, and the comma at byte 52 is what end_document refuses.
  Reader reader(R"( {"a":[1,{"b":[true,false,null,"\u00e9"]}],"c":{}} , 2)", kRequestDepthLimit);
  ASSERT_TRUE(reader.skip_value().ok());
  // The reader stands right after the skipped value.
  expect_error(reader.end_document().error(),
               {__LINE__, "", kSyntax, "trailing characters", 1, 52, ""});
}

// The same error is rendered twice, since the location prefix and its colon must be left out
// together when there is no location.
TEST(Error, Detail) {
  Error error;
  error.message = "expected value";
  error.position = {3, 7};
  EXPECT_EQ(error.detail(), "expected value at line 3 column 7");
  error.location = "tags[0]";
  EXPECT_EQ(error.detail(), "tags[0]: expected value at line 3 column 7");
}

// The results are C++ raw strings, so the backslashes in them are the characters that the function
// must write.
TEST(DescribeStringFound, Escapes) {
  EXPECT_EQ(describe_string_found(""), R"("")");
  EXPECT_EQ(describe_string_found("a\"b\\c"), R"("a\"b\\c")");
  // Without the `s` suffix the zero byte would end the argument and go untested.
  EXPECT_EQ(describe_string_found("\t\r\n\0"s), R"("\t\r\n\0")");
  EXPECT_EQ(describe_string_found("\x01\b\x1f\x7f"), R"("\u{1}\u{8}\u{1f}\u{7f}")");
  EXPECT_EQ(describe_string_found("/ \xc3\xa9"), "\"/ \xc3\xa9\"");
}

// Reading as a typed reader does: the first operation of a fresh reader meets another type.
TEST(Reader, InvalidType) {
  enum class Operation { kString, kArray, kObject };
  struct Case {
    int line;
    std::string text;
    Operation operation;
    ErrorCategory category;
    std::string message;
    std::size_t column;
  };
  // The column shows whether the value found was consumed. A scalar is read first, so " true"
  // reports column 5, after the word; a container is left alone, so " [1]" reports column 1,
  // before the bracket. Because the scalar is read first, a malformed one gives its own syntax
  // error: 1e400 is out of range, not of the wrong type. Numbers are named by what they became, so
  // 1e2 is floating point `100.0`.
  const Case cases[] = {
      {__LINE__, "null", Operation::kString, kData, "invalid type: null, expected a string", 4},
      {__LINE__, " true", Operation::kString, kData,
       "invalid type: boolean `true`, expected a string", 5},
      {__LINE__, "false", Operation::kArray, kData,
       "invalid type: boolean `false`, expected a sequence", 5},
      {__LINE__, "5", Operation::kString, kData, "invalid type: integer `5`, expected a string", 1},
      {__LINE__, "-5 ", Operation::kString, kData, "invalid type: integer `-5`, expected a string",
       2},
      {__LINE__, "18446744073709551615", Operation::kObject, kData,
       "invalid type: integer `18446744073709551615`, expected struct Entry", 20},
      {__LINE__, "1.5", Operation::kString, kData,
       "invalid type: floating point `1.5`, expected a string", 3},
      {__LINE__, "1e2", Operation::kString, kData,
       "invalid type: floating point `100.0`, expected a string", 3},
      {__LINE__, "-0", Operation::kString, kData,
       "invalid type: floating point `-0.0`, expected a string", 2},
      {__LINE__, "1e20", Operation::kString, kData,
       "invalid type: floating point `1e20`, expected a string", 4},
      {__LINE__, "\"a\\\"b\\u0001\"", Operation::kArray, kData,
       "invalid type: string \"a\\\"b\\u{1}\", expected a sequence", 12},
      {__LINE__, " [1]", Operation::kString, kData, "invalid type: sequence, expected a string", 1},
      {__LINE__, "{}", Operation::kArray, kData, "invalid type: map, expected a sequence", 0},
      {__LINE__, "[]", Operation::kObject, kData, "invalid type: sequence, expected struct Entry",
       0},
      // The found value's own errors win.
      {__LINE__, "nux", Operation::kString, kSyntax, "expected ident", 3},
      {__LINE__, "1e400", Operation::kArray, kSyntax, "number out of range", 5},
      {__LINE__, "01", Operation::kArray, kSyntax, "invalid number", 2},
      {__LINE__, "\"\\q\"", Operation::kObject, kSyntax, "invalid escape", 3},
      {__LINE__, "\"\xff\"", Operation::kObject, kSyntax, "invalid unicode code point", 3},
      {__LINE__, "x", Operation::kString, kSyntax, "expected value", 1},
      {__LINE__, " ", Operation::kArray, kEof, "EOF while parsing a value", 1},
      {__LINE__, "", Operation::kObject, kEof, "EOF while parsing a value", 0},
      {__LINE__, "\"abc", Operation::kString, kEof, "EOF while parsing a string", 4},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    // Each case needs its own reader, as the failure that it provokes leaves the reader spent.
    Reader reader(c.text, kRequestDepthLimit);
    std::string s;
    // The operation only decides what is expected; the text after "expected" is the caller's own
    // and is put into the message as given.
    const ReadStatus status = c.operation == Operation::kString ? reader.read_string(s, "a string")
                              : c.operation == Operation::kArray
                                  ? reader.begin_array("a sequence")
                                  : reader.begin_object("struct Entry");
    ASSERT_FALSE(status.ok());
    expect_error(status.error(), {c.line, c.text, c.category, c.message, 1, c.column, ""});
  }
}

// Follows an entry as far as its first wrong value, with the steps of each member in the order the
// reader needs: next_key, begin_member_value, then the read.
TEST(Reader, EntryObject) {
  Reader reader(R"({"template_type":"task","title":5,"details":null})", kRequestDepthLimit);
  ASSERT_TRUE(reader.begin_object("struct Entry").ok());
  std::string key;
  // The star takes the bool out of the result: true means that a member follows and `key` has been
  // filled. The comma between members is handled by this call too.
  ASSERT_TRUE(*reader.next_key(key));
  EXPECT_EQ(key, "template_type");
  ASSERT_TRUE(reader.begin_member_value().ok());
  std::string text;
  ASSERT_TRUE(reader.read_string(text, "a string").ok());
  EXPECT_EQ(text, "task");
  ASSERT_TRUE(*reader.next_key(key));
  EXPECT_EQ(key, "title");
  ASSERT_TRUE(reader.begin_member_value().ok());
  const ReadStatus status = reader.read_string(text, "a string");
  ASSERT_FALSE(status.ok());
  // The 5 is byte 33 and is read before it is refused, so the column counts it. The location is
  // "title" because begin_member_value has made that key the innermost segment.
  expect_error(status.error(), {__LINE__, "", kData, "invalid type: integer `5`, expected a string",
                                1, 33, "title"});
  EXPECT_EQ(status.error().detail(),
            "title: invalid type: integer `5`, expected a string at line 1 column 33");
}

// A missing field can only be known once the members have run out, so the error belongs to the
// object and stands after its closing brace.
TEST(Reader, MissingFieldAfterTheWholeObject) {
  Reader reader(R"({"title":"a","details":null})", kRequestDepthLimit);
  ASSERT_TRUE(reader.begin_object("struct Entry").ok());
  std::string key;
  std::string title;
  ASSERT_TRUE(*reader.next_key(key));
  ASSERT_TRUE(reader.begin_member_value().ok());
  ASSERT_TRUE(reader.read_string(title, "a string").ok());
  ASSERT_TRUE(*reader.next_key(key));
  ASSERT_TRUE(reader.begin_member_value().ok());
  EXPECT_TRUE(*reader.read_null());
  EXPECT_FALSE(*reader.next_key(key));
  // next_key has answered false but left the brace. container_error consumes it, which makes the
  // column 28, the length of the text, and closes the object.
  const Error error = reader.container_error("missing field `template_type`");
  expect_error(error, {__LINE__, "", kData, "missing field `template_type`", 1, 28, ""});
  // No end_object comes before this: container_error has already left the object, and its error
  // does not keep the reader from going on.
  EXPECT_TRUE(reader.end_document().ok());
}

// The same as for an object, with the entry written as an array: the bracket that next_element
// left is consumed, giving column 2.
TEST(Reader, ContainerErrorOnArrayForm) {
  Reader reader("[]", kRequestDepthLimit);
  ASSERT_TRUE(reader.begin_array("struct Entry").ok());
  EXPECT_FALSE(*reader.next_element());
  expect_error(
      reader.container_error("invalid length 1, expected struct Entry with 11 elements"),
      {__LINE__, "", kData, "invalid length 1, expected struct Entry with 11 elements", 1, 2, ""});
}

TEST(Reader, ContainerErrorIgnoresTheBracketsOwnError) {
  // Stopped before the end: the container's malformed rest is not reported, nothing consumed
  // beyond white space.
  Reader reader(R"({"a":1 , "b":2})", kRequestDepthLimit);
  // Reads one member and then gives up on the object while another still follows.
  ASSERT_TRUE(reader.begin_object("a map").ok());
  std::string key;
  ASSERT_TRUE(*reader.next_key(key));
  ASSERT_TRUE(reader.begin_member_value().ok());
  Value v;
  ASSERT_TRUE(reader.read_value(v).ok());
  // The space after the 1 is skipped and is byte 7. Next comes a comma, not the closing brace, so
  // it stays where it is and the given message is reported without a syntax error.
  expect_error(reader.container_error("too many"), {__LINE__, "", kData, "too many", 1, 7, ""});

  // Nested: the location is that of the container within its parent.
  Reader nested(R"({"tags":[1]})", kRequestDepthLimit);
  ASSERT_TRUE(nested.begin_object("a map").ok());
  ASSERT_TRUE(*nested.next_key(key));
  ASSERT_TRUE(nested.begin_member_value().ok());
  ASSERT_TRUE(nested.begin_array("a sequence").ok());
  ASSERT_TRUE(*nested.next_element());
  ASSERT_TRUE(nested.read_value(v).ok());
  EXPECT_FALSE(*nested.next_element());
  // This time the bracket is next and is consumed as byte 11. With the array left, the location is
  // the key that holds it, "tags", and not "tags[0]".
  expect_error(nested.container_error("short"), {__LINE__, "", kData, "short", 1, 11, "tags"});
}

// data_error is for a value that was well formed but did not suit the caller. It consumes nothing,
// so the test can ask for one and read on.
TEST(Reader, DataErrorsAreLocatedAtTheValueJustRead) {
  Reader object(R"({"id" : "not-a-uuid", "tags": ["a", "b"]})", kRequestDepthLimit);
  ASSERT_TRUE(object.begin_object("struct Entry").ok());
  std::string key;
  std::string text;
  ASSERT_TRUE(*object.next_key(key));
  ASSERT_TRUE(object.begin_member_value().ok());
  ASSERT_TRUE(object.read_string(text, "a string").ok());
  // The string ends at byte 20, its closing quote, and the location still names "id" because no
  // further key has been asked for.
  expect_error(object.data_error("UUID parsing failed"),
               {__LINE__, "", kData, "UUID parsing failed", 1, 20, "id"});
  ASSERT_TRUE(*object.next_key(key));
  ASSERT_TRUE(object.begin_member_value().ok());
  ASSERT_TRUE(object.begin_array("a sequence").ok());
  ASSERT_TRUE(*object.next_element());
  ASSERT_TRUE(object.read_string(text, "a string").ok());
  ASSERT_TRUE(*object.next_element());
  ASSERT_TRUE(object.read_string(text, "a string").ok());
  expect_error(object.data_error("bad tag"), {__LINE__, "", kData, "bad tag", 1, 39, "tags[1]"});
  // A false answer leaves the bracket unread, so end_array must follow before the parent object is
  // asked for its next key.
  EXPECT_FALSE(*object.next_element());
  ASSERT_TRUE(object.end_array().ok());
  EXPECT_FALSE(*object.next_key(key));
  ASSERT_TRUE(object.end_object().ok());
  EXPECT_TRUE(object.end_document().ok());

  Reader array(R"(["x", null])", kRequestDepthLimit);
  ASSERT_TRUE(array.begin_array("struct Entry").ok());
  ASSERT_TRUE(*array.next_element());
  ASSERT_TRUE(array.read_string(text, "a string").ok());
  expect_error(array.data_error("bad"), {__LINE__, "", kData, "bad", 1, 4, "[0]"});
  ASSERT_TRUE(*array.next_element());
  EXPECT_TRUE(*array.read_null());
  // Closes the array without asking next_element for a third time. A caller that knows how many
  // elements it wants can do this, and end_array consumes the bracket itself.
  ASSERT_TRUE(array.end_array().ok());
}

TEST(Reader, ReadNullLeavesOtherValues) {
  Reader reader(R"([ "x", nul])", kRequestDepthLimit);
  ASSERT_TRUE(reader.begin_array("a sequence").ok());
  ASSERT_TRUE(*reader.next_element());
  // The string must still be there for read_string below; this is how a caller tries for a null
  // before it reads an optional value.
  EXPECT_FALSE(*reader.read_null());
  std::string text;
  ASSERT_TRUE(reader.read_string(text, "a string").ok());
  EXPECT_EQ(text, "x");
  ASSERT_TRUE(*reader.next_element());
  // The first letter decides: a word that starts with n is taken as a null and must be complete.
  // The mismatch is the bracket at byte 11, so this is a failure and not an answer of false.
  const auto null = reader.read_null();
  ASSERT_FALSE(null.ok());
  expect_error(null.error(), {__LINE__, "", kSyntax, "expected ident", 1, 11, "[1]"});

  Reader at_end("", kRequestDepthLimit);
  // At the end of the text there is no null either, so the answer is false; the end is left for
  // the next read to report.
  EXPECT_FALSE(*at_end.read_null());
}

TEST(Reader, UnknownMembersAreSkippedAndLocatedAtTheMember) {
  Reader reader(R"({"zzz":{"a":[1,{"b":[]}]},"title":"t"})", kRequestDepthLimit);
  ASSERT_TRUE(reader.begin_object("struct Entry").ok());
  std::string key;
  ASSERT_TRUE(*reader.next_key(key));
  ASSERT_TRUE(reader.begin_member_value().ok());
  // One call passes over the whole nested value and leaves the reader at the comma, so the next
  // member is found as if the value had been a scalar.
  ASSERT_TRUE(reader.skip_value().ok());
  ASSERT_TRUE(*reader.next_key(key));
  EXPECT_EQ(key, "title");
  ASSERT_TRUE(reader.begin_member_value().ok());
  std::string title;
  ASSERT_TRUE(reader.read_string(title, "a string").ok());
  EXPECT_EQ(title, "t");

  // The fault lies two levels inside the skipped value, at the bracket in byte 19 where "null"
  // should end, but the location stops at "zzz", the member whose value was being skipped.
  Reader bad(R"({"zzz":[1,{"b":nul]})", kRequestDepthLimit);
  ASSERT_TRUE(bad.begin_object("struct Entry").ok());
  ASSERT_TRUE(*bad.next_key(key));
  ASSERT_TRUE(bad.begin_member_value().ok());
  const ReadStatus status = bad.skip_value();
  ASSERT_FALSE(status.ok());
  expect_error(status.error(), {__LINE__, "", kSyntax, "expected ident", 1, 19, "zzz"});
}

// The counterpart for a kept value: the path goes on from the caller's own member into the value,
// down to the element where the brace at byte 37 stands.
TEST(Reader, ReadValueLocatesWithinTheMember) {
  Reader reader(R"({"details":{"a":1,"list":[0,1,{"x":[}]}})", kRequestDepthLimit);
  ASSERT_TRUE(reader.begin_object("struct Entry").ok());
  std::string key;
  ASSERT_TRUE(*reader.next_key(key));
  ASSERT_TRUE(reader.begin_member_value().ok());
  Value details;
  const ReadStatus status = reader.read_value(details);
  ASSERT_FALSE(status.ok());
  expect_error(status.error(),
               {__LINE__, "", kSyntax, "expected value", 1, 37, "details.list[2].x[0]"});
}

// The limit counts containers open at the same time, whether the reader or the caller opened them:
// 127 are accepted, and the 128th is refused at its opening bracket.
TEST(DepthLimit, BothSidesOfTheLimit) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  Value v = parsed(ok);
  // Takes off 126 of the 127 arrays, checking that each holds exactly one element, so that the
  // innermost and empty one is left.
  for (int level = 1; level < 127; ++level) {
    ASSERT_EQ(v.as_array().size(), 1U);
    // The element is moved out to a variable of its own first, because it lives inside `v` and
    // would otherwise be replaced together with its source.
    Value inner = std::move(v.as_array().front());
    v = std::move(inner);
  }
  EXPECT_EQ(v, Value(Array{}));
  const ErrorCase too_deep{__LINE__, deep, kSyntax, "recursion limit exceeded", 1, 128, ""};
  const Error error = parse_error(deep);
  // The refused bracket stands where the first element of the 127th array would be, so the path is
  // "[0]" 127 times. The skipped form below reports the same column with no path.
  expect_error(error, {too_deep.line, deep, kSyntax, too_deep.message, 1, 128, [] {
                         std::string location;
                         for (int i = 0; i < 127; ++i) location += "[0]";
                         return location;
                       }()});

  Reader skipping(ok, kRequestDepthLimit);
  EXPECT_TRUE(skipping.skip_value().ok());
  expect_error(skip_error(deep), too_deep);

  // Objects count too, and so do containers opened by the caller.
  std::string objects;
  // Each opening with its key takes 5 bytes, so the refused brace is byte 127 * 5 + 1 = 636. That
  // is one less than the size, which also counts the closing brace.
  for (int i = 0; i < 127; ++i) objects += "{\"k\":";
  objects += "{}";
  expect_error(parse_error(objects),
               {__LINE__, "", kSyntax, "recursion limit exceeded", 1, objects.size() - 1, [] {
                  std::string location = "k";
                  for (int i = 1; i < 127; ++i) location += ".k";
                  return location;
                }()});
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    // With a limit of 2, the object opened by the caller uses one level and the outer array the
    // other, so the inner bracket at byte 7 is refused. Kept or skipped, the value is held to the
    // same count.
    Reader reader(R"({"a":[[1]]})", 2);
    ASSERT_TRUE(reader.begin_object("a map").ok());
    std::string key;
    ASSERT_TRUE(*reader.next_key(key));
    ASSERT_TRUE(reader.begin_member_value().ok());
    Value value;
    const ReadStatus status = skip ? reader.skip_value() : reader.read_value(value);
    ASSERT_FALSE(status.ok());
    expect_error(status.error(),
                 {__LINE__, "", kSyntax, "recursion limit exceeded", 1, 7, skip ? "a" : "a[0]"});
  }
  Reader opened("[[]]", 1);
  ASSERT_TRUE(opened.begin_array("a sequence").ok());
  ASSERT_TRUE(*opened.next_element());
  // Opening by hand is held to the limit as well; the second bracket is refused as element 0 of
  // the first array.
  expect_error(opened.begin_array("a sequence").error(),
               {__LINE__, "", kSyntax, "recursion limit exceeded", 1, 2, "[0]"});
  expect_error(parse_error("[]", 0), {__LINE__, "", kSyntax, "recursion limit exceeded", 1, 1, ""});
  // A scalar opens no container, so it can be read even with a limit of 0, where "[]" cannot.
  EXPECT_EQ(parse("7", 0)->as_uint(), 7U);
}

TEST(NastyInput, HugeNestingFailsCleanly) {
  // About a million open brackets. The limit must end the reading at the 128th, however long the
  // text is.
  const std::string brackets(1 << 20, '[');
  // The expected path is taken from a text of just 128 brackets: what follows the refused bracket
  // must make no difference.
  expect_error(parse_error(brackets), {__LINE__, "", kSyntax, "recursion limit exceeded", 1, 128,
                                       parse_error(std::string(128, '[')).location});
  expect_error(skip_error(brackets),
               {__LINE__, "", kSyntax, "recursion limit exceeded", 1, 128, ""});
  // With a limit large enough, the iterative skip meets the end of the text instead.
  expect_error(skip_error(brackets, brackets.size() + 1),
               {__LINE__, "", kEof, "EOF while parsing a list", 1, brackets.size(), ""});
  std::string keys;
  while (keys.size() < (1 << 20)) keys += "{\"a\":";
  // Each repeat is 5 bytes long, so the 128th brace is byte 636, as in the depth test with
  // objects.
  expect_error(skip_error(keys), {__LINE__, "", kSyntax, "recursion limit exceeded", 1, 636, ""});
}

// A one-line document holding every kind of token, escapes included.
constexpr std::string_view kDocument =
    R"({"name": "caf\u00e9 \ud83d\ude00 \n\"", "list": [1, -2.5e3, 0, true, false, null, )"
    R"({"k": [], "o": {}}], "raw": "é€😀", "n": -0.0E-1})";

// This holds because the document is an object, so no proper prefix of it is complete; a number
// such as 12 would already be valid after its first digit. The cuts also fall inside literals,
// numbers, escapes and multi-byte characters.
TEST(NastyInput, EveryTruncationIsAnEofAtTheEnd) {
  ASSERT_TRUE(parse(kDocument, kRequestDepthLimit).ok());
  // The full length is left out, as that text parses.
  for (std::size_t length = 0; length < kDocument.size(); ++length) {
    const std::string_view prefix = kDocument.substr(0, length);
    SCOPED_TRACE(prefix);
    const Error read = parse_error(prefix);
    EXPECT_EQ(read.category, kEof) << read.detail();
    // The document is a single line, so the column is simply the number of bytes kept.
    EXPECT_EQ(read.position, (Position{1, length}));
    const Error skipped = skip_error(prefix);
    EXPECT_EQ(skipped.category, kEof) << skipped.detail();
    EXPECT_EQ(skipped.position, (Position{1, length}));
    // Locations are not compared, since the skipped form has none; the rest of the error must
    // agree.
    EXPECT_EQ(skipped.message, read.message);
  }
}

TEST(NastyInput, EveryNulByteIsASyntaxErrorAtThatByte) {
  // Without \u escapes, whose errors come after their four digits.
  const std::string document =
      R"({"name": "café \n\"", "list": [1, -2.5e3, 0, true, false, null, {"k": []}], "e": {}})";
  ASSERT_TRUE(parse(document, kRequestDepthLimit).ok());
  // A zero byte is neither white space nor part of a token, and inside a string it is a control
  // character, so wherever it lands it is the first byte that cannot be accepted. In the middle of
  // a two-byte character it is reported before the broken UTF-8.
  for (std::size_t i = 0; i < document.size(); ++i) {
    std::string text = document;
    text[i] = '\0';
    SCOPED_TRACE(i);
    const Error error = parse_error(text);
    EXPECT_EQ(error.category, kSyntax) << error.detail();
    // The refused byte is counted, hence the index plus one.
    EXPECT_EQ(error.position, (Position{1, i + 1})) << error.detail();
    EXPECT_EQ(skip_error(text).position, error.position);
  }
}

TEST(NastyInput, LongStringsOfEscapes) {
  // The number of backslashes is even, so they pair up as complete escapes and the closing quote
  // is what is missing. The opening quote adds one to the column.
  const std::string backslashes(1 << 20, '\\');
  expect_error(parse_error("\"" + backslashes),
               {__LINE__, "", kEof, "EOF while parsing a string", 1, backslashes.size() + 1, ""});
  std::string units;
  while (units.size() < (1 << 20)) units += "\\ud83d\\ude00";
  // Each 12-byte pair of escapes becomes one character of 4 bytes, hence a third of the size.
  EXPECT_EQ(parsed("\"" + units + "\"").as_string().size(), units.size() / 3);
  // Ends within the second half of a pair: the opening quote, 6 bytes for the first half and 2 for
  // the start of the second make the 9 added to the column.
  expect_error(parse_error("\"" + units + "\\ud83d\\u"),
               {__LINE__, "", kEof, "EOF while parsing a string", 1, units.size() + 9, ""});
}

}  // namespace
}  // namespace orvanta::json
