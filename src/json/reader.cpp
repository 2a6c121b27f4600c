/*
 * Parses JSON text in one forward pass, either into a Value tree through parse or piece by piece
 * through begin, next and end calls. The calls share a cursor, index_, and a stack of frames with
 * one entry per container entered. The low-level helpers move the cursor over scalars, separators
 * and brackets, while the frame-keeping calls wrap them and record which index or key is being
 * read. Errors take their line, column and path from the cursor and the frames at the moment they
 * are built, so frames are changed before the read whose failure they must describe. A container
 * has to be begun, then iterated, then ended, and a member's value must be preceded by
 * begin_member_value.
 */
#include "json/reader.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

#include "base/ascii.h"
#include "base/digits.h"
#include "base/utf8.h"
#include "json/internal/number_parse.h"
#include "json/writer.h"

namespace orvanta::json {

namespace {

// The end-of-text messages tell what was due when the text ran out: a separator, colon or bracket
// for the list and object ones, or a value, or a key after a comma, for kEofValue.
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListComma = "expected `,` or `]`";
constexpr const char* kExpectedObjectComma = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

// How string content bytes are scanned: plain ASCII is copied in runs, the closing quote, a
// backslash and control characters end a run, other bytes start a multi-byte sequence.
enum ByteClass : unsigned char { kPlain, kSpecial, kMultiByte };

// Built at compile time with an entry for all 256 byte values, so indexing it with an unsigned
// char cannot go out of range. 0x7F counts as plain: JSON forbids raw control characters only
// below 0x20.
constexpr std::array<ByteClass, 256> kByteClasses = [] {
  std::array<ByteClass, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) {
    if (b < 0x20 || b == '"' || b == '\\') {
      table[b] = kSpecial;
    } else if (b >= 0x80) {
      table[b] = kMultiByte;
    } else {
      table[b] = kPlain;
    }
  }
  return table;
}();

// Whether all eight bytes of `w` are plain: below 0x80, not below 0x20, neither '"' nor '\\'.
// The byte tests are exact as to whether some byte matches, which is all that is asked here.
bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  // Sets a high bit if some byte of x is zero. XOR with a repeated character turns matching bytes
  // into zero: a '"' byte becomes 0x00, and 0x00 - 1 gives 0xFF, whose high bit survives the mask
  // with ~x. A borrow may also flag a byte above a real match, which leaves the yes-or-no answer
  // unchanged.
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  return ((w & kHigh) | below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) ==
         0;
}

// Encodes one code point by its size class. For U+00E9 the two-byte branch gives 0xC0 | 3 = 0xC3
// and 0x80 | 0x29 = 0xA9. Surrogates are not checked for here; read_string_body rejects or
// combines them before calling.
void append_utf8(std::string& out, std::uint32_t code_point) {
  char bytes[4];
  std::size_t count;
  if (code_point < 0x80) {
    bytes[0] = static_cast<char>(code_point);
    count = 1;
  } else if (code_point < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    count = 2;
  } else if (code_point < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    count = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (code_point >> 18));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    count = 4;
  }
  out.append(bytes, count);
}

// Finds the position by scanning from the start of the text, so the reader need not count lines
// while parsing. Columns count bytes, not characters. A newline at index itself is not yet
// counted, because the search stops before it.
Position position_of(std::string_view text, std::size_t index) {
  Position position;
  std::size_t line_start = 0;
  const char* data = text.data();
  for (std::size_t i = 0; i < index;) {
    const void* found = std::memchr(data + i, '\n', index - i);
    if (found == nullptr) break;
    const auto newline = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    ++position.line;
    line_start = newline + 1;
    i = line_start;
  }
  // For "[1,\n x" with index 6, just past the x, line_start is 4 and the column is 2, the 1-based
  // place of the x on its line.
  position.column = index - line_start;
  return position;
}

}  // namespace

// The path prefix is left out when the error lies at the top level, so the text then starts with
// the message itself.
std::string Error::detail() const {
  std::string text;
  if (!location.empty()) {
    text += location;
    text += ": ";
  }
  text += message;
  text += " at line ";
  append_decimal(text, position.line);
  text += " column ";
  append_decimal(text, position.column);
  return text;
}

// Quotes the string for use inside an error message, escaping what would break the line or hide in
// it. Bytes from 0x80 up are copied unchanged, which keeps multi-byte sequences intact.
std::string describe_string_found(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    // The range test below needs the unsigned value: where char is signed, bytes from 0x80 up are
    // negative and would pass as control characters.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\u{";
      append_hex(out, byte);
      out += '}';
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

Reader::Reader(std::string_view text, std::size_t depth_limit)
    : text_(text), depth_limit_(depth_limit) {}

// The position comes from the given index, but the path comes from the frames as they stand now,
// so callers pop or mark a frame before building the error.
Error Reader::error_at_index(std::size_t index, ErrorCategory category, std::string message) const {
  Error error;
  error.category = category;
  error.message = std::move(message);
  error.position = position_of(text_, index);
  error.location = location();
  return error;
}

// Blames the last byte consumed: with n bytes of a single line read, the column is n. Use it after
// the offending byte has been stepped over.
Error Reader::error_at(ErrorCategory category, std::string message) const {
  return error_at_index(index_, category, std::move(message));
}

// Blames the next byte, which has been looked at but not consumed. The clamp keeps the index
// inside the text when there is no next byte, so at the end it agrees with error_at.
Error Reader::error_peek(ErrorCategory category, std::string message) const {
  return error_at_index(std::min(index_ + 1, text_.size()), category, std::move(message));
}

// Joins the frames from outermost to innermost. While the second element of the list in
// {"a":[1,x]} is read, the frames give "a" and then "[1]", so the path is "a[1]". Keys are
// inserted as decoded, without quoting.
std::string Reader::location() const {
  std::string out;
  for (const Frame& frame : frames_) {
    switch (frame.segment) {
      case Frame::Segment::kNone:
        break;
      case Frame::Segment::kIndex:
        out += '[';
        // lookups was already raised when the element was announced, so it is at least 1 here and
        // the zero-based index is one less.
        append_decimal(out, frame.lookups - 1);
        out += ']';
        break;
      case Frame::Segment::kKey:
        if (!out.empty()) out += '.';
        out += frame.key;
        break;
    }
  }
  return out;
}

void Reader::skip_white_space() {
  while (index_ < text_.size() && is_json_white_space(text_[index_])) ++index_;
}

void Reader::push_frame(bool object) {
  Frame frame;
  frame.object = object;
  frames_.push_back(std::move(frame));
}

// Tests whether one more container may be opened, so it must run before the bracket is consumed
// and the frame pushed. With a limit of 2, depths 0 and 1 pass and a third nested container fails;
// a limit of 0 rejects every container. extra stands for open containers that have no frame.
ReadStatus Reader::check_depth(std::size_t extra) const {
  if (frames_.size() + extra >= depth_limit_) {
    return fail(error_peek(ErrorCategory::kSyntax, kRecursionLimit));
  }
  return Ok{};
}

// Matches what remains of a literal whose first letter the caller has already consumed. A
// mismatching byte is consumed before the error is built, so "nulx" is reported at column 4. What
// follows the literal is left to the next read.
ReadStatus Reader::read_literal(std::string_view rest) {
  for (const char expected : rest) {
    if (at_end()) return fail(error_at(ErrorCategory::kEof, kEofValue));
    if (text_[index_++] != expected) return fail(error_at(ErrorCategory::kSyntax, kExpectedIdent));
  }
  return Ok{};
}

// Requires the cursor to be on '-' or a digit. The grammar is checked by hand while the digits are
// gathered, and a null out still runs all checks, including the range check, without storing
// anything.
ReadStatus Reader::read_number(Value* out) {
  const std::size_t start = index_;
  const bool negative = text_[index_] == '-';
  if (negative) ++index_;
  if (at_end()) return fail(error_at(ErrorCategory::kEof, kEofValue));
  const char first = text_[index_++];
  std::uint64_t mantissa = 0;
  bool overflow = false;
  // JSON allows no leading zeros, so 0 may be followed by a fraction or an exponent but not by
  // another digit.
  if (first == '0') {
    if (!at_end() && is_ascii_digit(text_[index_])) {
      return fail(error_peek(ErrorCategory::kSyntax, kInvalidNumber));
    }
  } else if (first >= '1' && first <= '9') {
    mantissa = static_cast<std::uint64_t>(first - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (; !at_end() && is_ascii_digit(text_[index_]); ++index_) {
      const auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
      // Tests before multiplying, since unsigned overflow would wrap silently. After
      // 1844674407370955161 a digit 5 still fits and gives the 64-bit maximum, while 6 does not.
      // Once overflow is set the remaining digits are only stepped over, and the number is later
      // read as a double.
      if (overflow || mantissa > (kMax - digit) / 10) {
        overflow = true;
      } else {
        mantissa = mantissa * 10 + digit;
      }
    }
  } else {
    return fail(error_at(ErrorCategory::kSyntax, kInvalidNumber));
  }

  bool integral = true;
  // A fraction or an exponent sends the number through parse_double even when its value is whole,
  // so 1e2 and 100 take different paths.
  if (!at_end() && text_[index_] == '.') {
    integral = false;
    ++index_;
    if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofValue));
    if (!is_ascii_digit(text_[index_]))
      return fail(error_peek(ErrorCategory::kSyntax, kInvalidNumber));
    while (!at_end() && is_ascii_digit(text_[index_])) ++index_;
  }
  if (!at_end() && (text_[index_] == 'e' || text_[index_] == 'E')) {
    integral = false;
    ++index_;
    if (!at_end() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
    if (at_end()) return fail(error_at(ErrorCategory::kEof, kEofValue));
    // The byte is consumed in the test, so error_at points at the byte that should have been a
    // digit.
    if (!is_ascii_digit(text_[index_++]))
      return fail(error_at(ErrorCategory::kSyntax, kInvalidNumber));
    while (!at_end() && is_ascii_digit(text_[index_])) ++index_;
  }

  if (integral && !overflow) {
    constexpr std::uint64_t kIntMinMagnitude = std::uint64_t{1} << 63;
    if (!negative) {
      if (out != nullptr) *out = Value(mantissa);
      return Ok{};
    }
    // An integer has no negative zero, so -0 is stored as a double to keep its sign.
    if (mantissa == 0) {
      if (out != nullptr) *out = Value(-0.0);
      return Ok{};
    }
    if (mantissa <= kIntMinMagnitude) {
      // -(2^63) is representable although 2^63 is not: negate in unsigned arithmetic.
      if (out != nullptr) *out = Value(static_cast<std::int64_t>(~mantissa + 1));
      return Ok{};
    }
  }

  // Reached by numbers with a fraction or exponent, by integers too large for 64 bits, and by
  // negative ones below -(2^63). The whole source slice, sign included, is converted again,
  // because mantissa is incomplete in those cases.
  const std::optional<double> d = detail::parse_double(text_.substr(start, index_ - start));
  if (!d) return fail(error_at(ErrorCategory::kSyntax, kNumberOutOfRange));
  if (out != nullptr) *out = Value(*d);
  return Ok{};
}

ReadStatus Reader::read_hex_unit(unsigned& unit) {
  if (text_.size() - index_ < 4) {
    // Moving to the end places the error at the end of the text, where the missing digits were
    // due.
    index_ = text_.size();
    return fail(error_at(ErrorCategory::kEof, kEofString));
  }
  unit = 0;
  bool all_hex = true;
  for (std::size_t k = 0; k < 4; ++k) {
    const int digit = hex_digit_value(text_[index_ + k]);
    if (digit < 0) {
      all_hex = false;
    } else {
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
  }
  // All four bytes are consumed before a bad digit is reported, so the error column is that of the
  // fourth byte, whichever one was wrong.
  index_ += 4;
  if (!all_hex) return fail(error_at(ErrorCategory::kSyntax, kInvalidEscape));
  return Ok{};
}

// Expects the cursor just past the opening quote and leaves it just past the closing one. Decoded
// bytes are appended to out without clearing it first, so on failure it can hold part of the
// string. A null out validates the string without storing it.
ReadStatus Reader::read_string_body(std::string* out) {
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  // Ill-formed UTF-8 is reported once the whole string is read, after the errors of its
  // escapes and control characters.
  bool well_formed = true;
  for (;;) {
    const std::size_t run_start = index_;
    while (index_ < size) {
      // Takes eight bytes at a time while all are plain. memcpy allows any alignment, and the test
      // does not depend on byte order. A word holding any other byte falls through to the
      // single-byte path, which advances and then tries a word again.
      if (size - index_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data + index_, sizeof word);
        if (plain_word(word)) {
          index_ += 8;
          continue;
        }
      }
      const auto byte = static_cast<unsigned char>(data[index_]);
      const ByteClass byte_class = kByteClasses[byte];
      if (byte_class == kPlain) {
        ++index_;
      } else if (byte_class == kSpecial) {
        break;
      } else {
        const std::size_t length =
            utf8_sequence_length(std::string_view(data + index_, size - index_));
        if (length == 0) {
          well_formed = false;
          // Stepping over one byte keeps the loop moving and lets the scan go on, so a later bad
          // escape or a missing closing quote is reported instead of the ill-formed sequence.
          ++index_;
        } else {
          index_ += length;
        }
      }
    }
    // The run is copied in one piece, including its multi-byte sequences. It may be empty, as when
    // two escapes are adjacent.
    if (out != nullptr) out->append(data + run_start, index_ - run_start);
    if (index_ == size) return fail(error_at(ErrorCategory::kEof, kEofString));

    const char special = data[index_++];
    if (special == '"') break;
    // A run ends early only at a kSpecial byte, so what is neither a quote nor a backslash must be
    // a control character.
    if (special != '\\') return fail(error_at(ErrorCategory::kSyntax, kControlCharacter));

    if (at_end()) return fail(error_at(ErrorCategory::kEof, kEofString));
    char decoded;
    switch (data[index_++]) {
      case '"':
        decoded = '"';
        break;
      case '\\':
        decoded = '\\';
        break;
      case '/':
        decoded = '/';
        break;
      case 'b':
        decoded = '\b';
        break;
      case 'f':
        decoded = '\f';
        break;
      case 'n':
        decoded = '\n';
        break;
      case 'r':
        decoded = '\r';
        break;
      case 't':
        decoded = '\t';
        break;
      case 'u': {
        unsigned unit = 0;
        ORVANTA_TRY(read_hex_unit(unit));
        // A low surrogate cannot come first, so it is rejected before the search for a pair.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
          return fail(error_at(ErrorCategory::kSyntax, kLoneSurrogate));
        }
        std::uint32_t code_point = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          for (const char expected : {'\\', 'u'}) {
            if (at_end()) return fail(error_at(ErrorCategory::kEof, kEofString));
            if (data[index_++] != expected) {
              return fail(error_at(ErrorCategory::kSyntax, kUnexpectedEndOfHex));
            }
          }
          unsigned low = 0;
          ORVANTA_TRY(read_hex_unit(low));
          if (low < 0xDC00 || low > 0xDFFF) {
            return fail(error_at(ErrorCategory::kSyntax, kLoneSurrogate));
          }
          code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) append_utf8(*out, code_point);
        // Continues the outer loop, skipping the push_back below: the character is already
        // appended and decoded has no value on this path.
        continue;
      }
      default:
        return fail(error_at(ErrorCategory::kSyntax, kInvalidEscape));
    }
    if (out != nullptr) out->push_back(decoded);
  }
  if (!well_formed) return fail(error_at(ErrorCategory::kSyntax, kInvalidCodePoint));
  return Ok{};
}

// first must be the byte under the cursor, not yet consumed. *out is written only after the scalar
// was read completely, so a failure leaves it as it was.
ReadStatus Reader::read_scalar(char first, Value* out) {
  switch (first) {
    case 'n':
      ++index_;
      ORVANTA_TRY(read_literal("ull"));
      if (out != nullptr) *out = Value(nullptr);
      return Ok{};
    case 't':
      ++index_;
      ORVANTA_TRY(read_literal("rue"));
      if (out != nullptr) *out = Value(true);
      return Ok{};
    case 'f':
      ++index_;
      ORVANTA_TRY(read_literal("alse"));
      if (out != nullptr) *out = Value(false);
      return Ok{};
    case '"': {
      ++index_;
      if (out == nullptr) return read_string_body(nullptr);
      std::string s;
      ORVANTA_TRY(read_string_body(&s));
      *out = Value(std::move(s));
      return Ok{};
    }
    default:
      if (first == '-' || is_ascii_digit(first)) return read_number(out);
      return fail(error_peek(ErrorCategory::kSyntax, kExpectedValue));
  }
}

// Fails on every path. The offending scalar is read first, so malformed input yields its own
// syntax error and a valid one can be quoted, as in "invalid type: integer `12`, expected ...". A
// container is named by its kind alone and is not entered.
ReadStatus Reader::invalid_type(std::string_view expected) {
  skip_white_space();
  if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofValue));
  const char next = text_[index_];
  std::string found;
  switch (next) {
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    case 'n':
      ORVANTA_TRY(read_scalar(next, nullptr));
      found = "null";
      break;
    case 't':
      ORVANTA_TRY(read_scalar(next, nullptr));
      found = "boolean `true`";
      break;
    case 'f':
      ORVANTA_TRY(read_scalar(next, nullptr));
      found = "boolean `false`";
      break;
    case '"': {
      ++index_;
      std::string s;
      ORVANTA_TRY(read_string_body(&s));
      found = "string " + describe_string_found(s);
      break;
    }
    default: {
      if (next != '-' && !is_ascii_digit(next)) {
        return fail(error_peek(ErrorCategory::kSyntax, kExpectedValue));
      }
      Value number;
      ORVANTA_TRY(read_number(&number));
      if (number.kind() == Value::Kind::kDouble) {
        found = "floating point `";
        append_double(found, number.as_double());
      } else {
        found = "integer `";
        if (number.kind() == Value::Kind::kInt) {
          append_decimal(found, number.as_int());
        } else {
          append_decimal(found, number.as_uint());
        }
      }
      found += '`';
      break;
    }
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail(error_at(ErrorCategory::kData, std::move(message)));
}

// Replaces the contents of out when a string follows. For anything else invalid_type builds the
// error and out is untouched.
ReadStatus Reader::read_string(std::string& out, std::string_view expected) {
  skip_white_space();
  if (!at_end() && text_[index_] == '"') {
    ++index_;
    out.clear();
    return read_string_body(&out);
  }
  return invalid_type(expected);
}

// Probes for null without committing to another type: false means that no more than white space
// was consumed, so the caller can go on to read the value. The end of the text also gives false
// and is left for that read to report. An 'n' commits, so "nope" is an error rather than false.
ReadResult<bool> Reader::read_null() {
  skip_white_space();
  if (at_end() || text_[index_] != 'n') return false;
  ++index_;
  ORVANTA_TRY(read_literal("ull"));
  return true;
}

// Recurses once per nested container, with check_depth bounding the recursion through the frames
// pushed here. out is assigned only when the whole value has been read.
ReadStatus Reader::read_value(Value& out) {
  skip_white_space();
  if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofValue));
  const char next = text_[index_];
  if (next == '[') {
    ORVANTA_TRY(check_depth(0));
    ++index_;
    push_frame(false);
    Array array;
    for (;;) {
      ORVANTA_TRY_ASSIGN(const bool more, next_element());
      if (!more) break;
      Value element;
      ORVANTA_TRY(read_value(element));
      array.push_back(std::move(element));
    }
    ORVANTA_TRY(end_array());
    out = Value(std::move(array));
    return Ok{};
  }
  if (next == '{') {
    ORVANTA_TRY(check_depth(0));
    ++index_;
    push_frame(true);
    Object object;
    std::string key;
    for (;;) {
      ORVANTA_TRY_ASSIGN(const bool more, next_key(key));
      if (!more) break;
      ORVANTA_TRY(begin_member_value());
      Value member;
      ORVANTA_TRY(read_value(member));
      // key is moved from, which is fine because next_key assigns it anew before it is used again.
      object.emplace_back(std::move(key), std::move(member));
    }
    ORVANTA_TRY(end_object());
    // Sorting once beats inserting in order; stability keeps repeated keys in reading order so
    // that the last of each run is the one kept.
    std::stable_sort(object.begin(), object.end(),
                     [](const Member& a, const Member& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < object.size(); ++i) {
      // Skips an entry whose successor has the same key. For keys b, a, b with values 1, 2, 3 the
      // sorted order is a:2, b:1, b:3; b:1 is skipped, b:3 moves to slot 1 and kept ends at 2. The
      // index test guards against moving an entry onto itself.
      if (i + 1 < object.size() && object[i].first == object[i + 1].first) continue;
      if (kept != i) object[kept] = std::move(object[i]);
      ++kept;
    }
    object.erase(object.begin() + static_cast<std::ptrdiff_t>(kept), object.end());
    out = Value(std::move(object));
    return Ok{};
  }
  return read_scalar(next, &out);
}

ReadStatus Reader::skip_value() {
  // Iterative, so that only the depth limit bounds the nesting. Skipped containers get no
  // frames: errors inside them are located at the value being skipped.
  std::vector<bool> open;  // per open container: whether it is an object
  for (;;) {
    skip_white_space();
    if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofValue));
    const char next = text_[index_];
    bool opened = false;
    if (next == '[' || next == '{') {
      // Containers skipped here push no frame, so their number is passed separately to count
      // towards the same limit.
      ORVANTA_TRY(check_depth(open.size()));
      ++index_;
      open.push_back(next == '{');
      opened = true;
    } else {
      ORVANTA_TRY(read_scalar(next, nullptr));
    }
    // Close every container the value completes, up to the next value to read.
    bool first = opened;
    for (;;) {
      if (open.empty()) return Ok{};
      const bool object = open.back();
      ORVANTA_TRY_ASSIGN(const bool more,
                         object ? more_members(first, nullptr) : more_elements(first));
      if (more) {
        if (object) {
          ORVANTA_TRY(colon());
        }
        break;
      }
      // A closed container is itself a completed value of the one around it, so the loop goes on
      // there. In [1,{}] the } closes the object, then the ] closes the list, and the empty stack
      // ends the skip.
      ORVANTA_TRY(object ? close_object() : close_array());
      open.pop_back();
      first = false;
    }
  }
}

// Tells whether an element follows and consumes the comma before it, but leaves the closing
// bracket for close_array. On true the cursor is on the first byte of the element, which is not
// checked here: "[,": is passed on and rejected when the value is read.
ReadResult<bool> Reader::more_elements(bool first) {
  skip_white_space();
  if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofList));
  const char next = text_[index_];
  if (next == ']') return false;
  if (first) return true;
  if (next != ',') return fail(error_peek(ErrorCategory::kSyntax, kExpectedListComma));
  ++index_;
  skip_white_space();
  if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofValue));
  if (text_[index_] == ']') return fail(error_peek(ErrorCategory::kSyntax, kTrailingComma));
  return true;
}

// Can also be reached before the elements are exhausted, when a caller stops early. A comma is
// then looked past, to tell a trailing comma from further elements.
ReadStatus Reader::close_array() {
  skip_white_space();
  if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofList));
  const char next = text_[index_];
  if (next == ']') {
    ++index_;
    return Ok{};
  }
  if (next == ',') {
    ++index_;
    skip_white_space();
    if (!at_end() && text_[index_] == ']') {
      return fail(error_peek(ErrorCategory::kSyntax, kTrailingComma));
    }
  }
  return fail(error_peek(ErrorCategory::kSyntax, kTrailingCharacters));
}

// Works like more_elements, but on true the key has been read as well and the cursor is just past
// its closing quote, with the colon still to come. The key is appended to *key, so the caller
// clears it first; a null key is checked and dropped.
ReadResult<bool> Reader::more_members(bool first, std::string* key) {
  skip_white_space();
  if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofObject));
  if (text_[index_] == '}') return false;
  if (!first) {
    if (text_[index_] != ',') return fail(error_peek(ErrorCategory::kSyntax, kExpectedObjectComma));
    ++index_;
    skip_white_space();
  }
  if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofValue));
  const char next = text_[index_];
  if (next == '"') {
    ++index_;
    ORVANTA_TRY(read_string_body(key));
    return true;
  }
  // Reached only after a comma, since a } in first position or directly after a value has already
  // returned false.
  if (next == '}') return fail(error_peek(ErrorCategory::kSyntax, kTrailingComma));
  return fail(error_peek(ErrorCategory::kSyntax, kKeyMustBeString));
}

ReadStatus Reader::colon() {
  skip_white_space();
  if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofObject));
  if (text_[index_] != ':') return fail(error_peek(ErrorCategory::kSyntax, kExpectedColon));
  ++index_;
  return Ok{};
}

ReadStatus Reader::close_object() {
  skip_white_space();
  if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofObject));
  const char next = text_[index_];
  if (next == '}') {
    ++index_;
    return Ok{};
  }
  if (next == ',') return fail(error_peek(ErrorCategory::kSyntax, kTrailingComma));
  return fail(error_peek(ErrorCategory::kSyntax, kTrailingCharacters));
}

ReadStatus Reader::begin_array(std::string_view expected) {
  skip_white_space();
  if (at_end() || text_[index_] != '[') return invalid_type(expected);
  ORVANTA_TRY(check_depth(0));
  ++index_;
  push_frame(false);
  return Ok{};
}

// lookups counts the elements announced so far, so zero means that no comma is due. Call it before
// reading each element; after false, end_array must consume the bracket.
ReadResult<bool> Reader::next_element() {
  assert(!frames_.empty() && !frames_.back().object);
  Frame& frame = frames_.back();
  const bool first = frame.lookups == 0;
  // The comma, the closing bracket and the end of the text in their place are the list's own
  // framing: errors there are located at the list, not at an element that does not exist.
  frame.segment = Frame::Segment::kNone;
  auto more = more_elements(first);
  if (more && *more) {
    ++frame.lookups;
    frame.segment = Frame::Segment::kIndex;
  }
  return more;
}

// The frame goes first, so that an error at the closing bracket carries the path of the list and
// not of its last element.
ReadStatus Reader::end_array() {
  assert(!frames_.empty() && !frames_.back().object);
  frames_.pop_back();
  return close_array();
}

ReadStatus Reader::begin_object(std::string_view expected) {
  skip_white_space();
  if (at_end() || text_[index_] != '{') return invalid_type(expected);
  ORVANTA_TRY(check_depth(0));
  ++index_;
  push_frame(true);
  return Ok{};
}

// Anything but '[' goes to begin_object, which either enters an object or reports the mismatch
// with the expected text.
ReadResult<Container> Reader::begin_container(std::string_view expected) {
  skip_white_space();
  if (!at_end() && text_[index_] == '[') {
    ORVANTA_TRY(begin_array(expected));
    return Container::kArray;
  }
  ORVANTA_TRY(begin_object(expected));
  return Container::kObject;
}

// Reads a scalar completely into scalar and returns an empty optional, or enters a container and
// returns its kind. In the second case scalar is untouched, and the caller must iterate the
// container and end it.
ReadResult<std::optional<Container>> Reader::begin_value(Value& scalar) {
  skip_white_space();
  if (at_end()) return fail(error_peek(ErrorCategory::kEof, kEofValue));
  const char next = text_[index_];
  if (next == '[' || next == '{') {
    ORVANTA_TRY(check_depth(0));
    ++index_;
    push_frame(next == '{');
    return std::optional(next == '[' ? Container::kArray : Container::kObject);
  }
  ORVANTA_TRY(read_scalar(next, &scalar));
  return std::optional<Container>();
}

// The key is kept in the frame because later errors in the member name it in their path; the
// caller gets a copy. Here lookups only separates the first call from later ones. The segment
// stays kNone while the key is read, so a bad key is located at the object.
ReadResult<bool> Reader::next_key(std::string& key) {
  assert(!frames_.empty() && frames_.back().object);
  Frame& frame = frames_.back();
  const bool first = frame.lookups == 0;
  frame.segment = Frame::Segment::kNone;
  ++frame.lookups;
  frame.key.clear();
  auto more = more_members(first, &frame.key);
  if (more && *more) key = frame.key;
  return more;
}

ReadStatus Reader::begin_member_value() {
  assert(!frames_.empty() && frames_.back().object);
  // Set before the colon is read, so that a missing colon is already located at the member.
  frames_.back().segment = Frame::Segment::kKey;
  return colon();
}

ReadStatus Reader::end_object() {
  assert(!frames_.empty() && frames_.back().object);
  frames_.pop_back();
  return close_object();
}

Error Reader::data_error(std::string message) const {
  return error_at(ErrorCategory::kData, std::move(message));
}

// Reports a problem with the container as a whole. Its frame is popped first, so the path names
// the container. Closing it moves the cursor, so when the bracket is next, the position is that of
// the bracket.
Error Reader::container_error(std::string message) {
  assert(!frames_.empty());
  const bool object = frames_.back().object;
  frames_.pop_back();
  // The container is left the way end_* leaves it, but the caller's message is the one
  // reported: what follows the container is not this error's concern.
  static_cast<void>(object ? close_object() : close_array());
  return error_at(ErrorCategory::kData, std::move(message));
}

// Call it after the top-level value: only white space may follow, so "1 2" fails at the 2.
ReadStatus Reader::end_document() {
  skip_white_space();
  if (!at_end()) return fail(error_peek(ErrorCategory::kSyntax, kTrailingCharacters));
  return Ok{};
}

// Accepts exactly one value with optional white space around it. A failure in either step is
// returned in place of the value.
ReadResult<Value> parse(std::string_view text, std::size_t depth_limit) {
  Reader reader(text, depth_limit);
  Value value;
  ORVANTA_TRY(reader.read_value(value));
  ORVANTA_TRY(reader.end_document());
  return value;
}

}  // namespace orvanta::json
