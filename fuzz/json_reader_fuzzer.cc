// Reads the input as a JSON document with the reader and, independently, with a small strict
// reader written here from the grammar alone, and compares them.
//
// Checked: both accept the same documents, with the same values (numbers held as the reader's
// rules say: exact integers where they fit, correctly rounded doubles otherwise; objects sorted,
// the last of repeated keys kept); skipping the document gives the same outcome as reading it,
// error message and position included; an end-of-text error stands at the end of the text; an
// accepted value written in either form reads back equal, and its compact form is a fixed point.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace orvanta::json {
namespace {

using fuzz::check;

// A second reader, strict RFC 8259 with the limits of the first: at most `depth_limit` open
// containers, numbers that overflow a double refused. It answers only whether the text is a
// document and, if so, its value.
class OracleReader {
 public:
  OracleReader(std::string_view text, std::size_t depth_limit)
      : text_(text), depth_limit_(depth_limit) {}

  // Works once per object, since at_ is never set back. parse_value skips white space before the
  // value, so only the trailing kind is skipped here; anything still left, as in "1 2", refuses
  // the text.
  std::optional<Value> document() {
    auto value = parse_value(0);
    if (!value) return std::nullopt;
    white_space();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  bool more() const { return at_ < text_.size(); }
  // Callers test more() first: indexing a string_view at its size is undefined.
  char peek() const { return text_[at_]; }
  void white_space() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }
  bool take(char c) {
    if (!more() || peek() != c) return false;
    ++at_;
    return true;
  }
  // substr clips at the end of the text, so a cut-off word such as "tru" compares unequal instead
  // of reading past the end. On a mismatch at_ stays where it was.
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // `depth` counts the containers already open around this value. The first character alone picks
  // the branch, and a character that starts nothing valid ends up in parse_number, which refuses
  // it. On success at_ stands just past the value.
  std::optional<Value> parse_value(std::size_t depth) {
    white_space();
    if (!more()) return std::nullopt;
    switch (peek()) {
      case 'n':
        if (literal("null")) return Value(nullptr);
        return std::nullopt;
      case 't':
        if (literal("true")) return Value(true);
        return std::nullopt;
      case 'f':
        if (literal("false")) return Value(false);
        return std::nullopt;
      case '"': {
        auto s = parse_string();
        if (!s) return std::nullopt;
        return Value(std::move(*s));
      }
      case '[':
        return parse_array(depth);
      case '{':
        return parse_object(depth);
      default:
        return parse_number();
    }
  }

  std::optional<Value> parse_array(std::size_t depth) {
    // With a limit of 2, "[[1]]" passes (depths 0 and 1) and a third "[" arrives with depth 2 and
    // is refused. This also bounds the recursion, so hostile nesting cannot exhaust the stack.
    if (depth >= depth_limit_) return std::nullopt;
    ++at_;
    Array array;
    white_space();
    // The only place where "]" may come without an element before it. After a comma the loop
    // demands a value, so "[1,]" is refused.
    if (take(']')) return Value(std::move(array));
    for (;;) {
      auto element = parse_value(depth + 1);
      if (!element) return std::nullopt;
      array.push_back(std::move(*element));
      white_space();
      if (take(']')) return Value(std::move(array));
      if (!take(',')) return std::nullopt;
    }
  }

  std::optional<Value> parse_object(std::size_t depth) {
    if (depth >= depth_limit_) return std::nullopt;
    ++at_;
    // The map does two jobs: iterating it yields the keys in sorted order, and it holds each key
    // once.
    std::map<std::string, Value> members;
    white_space();
    if (!take('}')) {
      for (;;) {
        white_space();
        // Also reached after a comma, so a trailing comma as in {"a":1,} fails here on the brace.
        if (!more() || peek() != '"') return std::nullopt;
        auto key = parse_string();
        if (!key) return std::nullopt;
        white_space();
        if (!take(':')) return std::nullopt;
        auto value = parse_value(depth + 1);
        if (!value) return std::nullopt;
        // A later duplicate replaces the earlier value: {"a":1,"a":2} gives 2. Plain insert would
        // keep the 1.
        members.insert_or_assign(std::move(*key), std::move(*value));
        white_space();
        if (take('}')) break;
        if (!take(',')) return std::nullopt;
      }
    }
    Object object;
    // Map keys are const, so they are copied while the values can be moved.
    for (auto& [key, value] : members) object.emplace_back(key, std::move(value));
    return Value(std::move(object));
  }

  // Encodes without checking: callers pass only code points up to 0x10FFFF that are not
  // surrogates. For example 0x20AC takes the three-byte branch and becomes E2 82 AC.
  static void append_code_point(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  std::optional<std::uint32_t> hex4() {
    // The subtraction cannot wrap, because at_ never passes the end of the text.
    if (text_.size() - at_ < 4) return std::nullopt;
    std::uint32_t unit = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[at_++];
      unit <<= 4;
      if (c >= '0' && c <= '9') {
        unit |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        unit |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        unit |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        // Digits read so far stay consumed; that is harmless because both callers give up on
        // nullopt.
        return std::nullopt;
      }
    }
    return unit;
  }

  // One UTF-8 encoded character of the text, decoded, or nullopt when ill-formed.
  std::optional<std::uint32_t> utf8_character() {
    const auto lead = static_cast<unsigned char>(text_[at_++]);
    std::size_t continuation;
    std::uint32_t c;
    if (lead < 0x80) return lead;
    if (lead >= 0xC0 && lead < 0xE0) {
      continuation = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      continuation = 2;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
      continuation = 3;
      c = lead & 0x07;
    } else {
      // A lead byte of 0x80 to 0xBF is a stray continuation byte, and 0xF8 or above starts no
      // UTF-8 character.
      return std::nullopt;
    }
    for (std::size_t k = 0; k < continuation; ++k) {
      if (!more()) return std::nullopt;
      const auto next = static_cast<unsigned char>(text_[at_]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      ++at_;
      c = (c << 6) | (next & 0x3F);
    }
    // Smallest code point that needs each number of continuation bytes, to refuse overlong forms:
    // C0 AF decodes to 0x2F, below 0x80. Entry 0 only keeps the index aligned, as ASCII has
    // returned already. The range test also catches encoded surrogates, such as ED A0 80 for
    // 0xD800.
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[continuation] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return std::nullopt;
    }
    return c;
  }

  std::optional<std::string> parse_string() {
    ++at_;  // the opening quote
    std::string out;
    for (;;) {
      if (!more()) return std::nullopt;
      const char c = peek();
      if (c == '"') {
        ++at_;
        return out;
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        auto code_point = utf8_character();
        if (!code_point) return std::nullopt;
        append_code_point(out, *code_point);
        continue;
      }
      ++at_;
      if (!more()) return std::nullopt;
      const char escape = text_[at_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return std::nullopt;
          std::uint32_t code_point = *unit;
          // A low surrogate is valid only as the second half of a pair, which the next branch
          // consumes, so one met here stands alone.
          if (*unit >= 0xDC00 && *unit <= 0xDFFF) return std::nullopt;
          if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            if (!literal("\\u")) return std::nullopt;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_code_point(out, code_point);
          break;
        }
        default:
          return std::nullopt;
      }
    }
  }

  std::optional<Value> parse_number() {
    const std::size_t start = at_;
    const bool negative = take('-');
    if (!more() || peek() < '0' || peek() > '9') return std::nullopt;
    // A leading zero ends the integer part. For "01" the number is 0 and the "1" stays unread,
    // which the caller then refuses, since no value may follow another directly.
    if (!take('0')) {
      while (more() && peek() >= '0' && peek() <= '9') ++at_;
    }
    bool integral = true;
    if (take('.')) {
      integral = false;
      if (!more() || peek() < '0' || peek() > '9') return std::nullopt;
      while (more() && peek() >= '0' && peek() <= '9') ++at_;
    }
    if (more() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      ++at_;
      // At most one sign is taken: in "1e+-5" the minus is left for the digit test below, which
      // refuses it.
      if (!take('+')) take('-');
      if (!more() || peek() < '0' || peek() > '9') return std::nullopt;
      while (more() && peek() >= '0' && peek() <= '9') ++at_;
    }
    // The strto functions need a terminated string; the copy also keeps them from reading beyond
    // this number.
    const std::string number(text_.substr(start, at_ - start));
    if (integral) {
      // Exact when it fits: 0 to 2^64-1, or -2^63 to -1.
      errno = 0;
      if (!negative) {
        const unsigned long long n = std::strtoull(number.c_str(), nullptr, 10);
        // Above 2^64-1 strtoull sets ERANGE and the number falls through to the double below, as
        // 18446744073709551616 does.
        if (errno == 0) return Value(static_cast<std::uint64_t>(n));
      } else {
        const long long n = std::strtoll(number.c_str(), nullptr, 10);
        // "-0" is left out because an integer cannot hold its sign; strtod below turns it into
        // -0.0.
        if (errno == 0 && n != 0) return Value(static_cast<std::int64_t>(n));
      }
    }
    errno = 0;
    const double d = std::strtod(number.c_str(), nullptr);
    // strtod may report ERANGE for tiny results too, so infinity is tested as well: 1e400 is
    // refused, while 1e-400 is accepted with whatever tiny value or zero strtod returns.
    if (errno == ERANGE && std::isinf(d)) return std::nullopt;
    return Value(d);
  }

  std::string_view text_;
  std::size_t depth_limit_;
  // Next unread byte. It only moves forward and never exceeds text_.size(), which the substr calls
  // and the subtraction in hex4 rely on.
  std::size_t at_ = 0;
};

// Whether the numbers of `a` and `b` agree to the bit (== takes -0.0 for 0.0).
bool same_signs(const Value& a, const Value& b) {
  switch (a.kind()) {
    case Value::Kind::kDouble:
      return std::signbit(a.as_double()) == std::signbit(b.as_double());
    case Value::Kind::kArray:
      for (std::size_t i = 0; i < a.as_array().size(); ++i) {
        if (!same_signs(a.as_array()[i], b.as_array()[i])) return false;
      }
      return true;
    case Value::Kind::kObject:
      for (std::size_t i = 0; i < a.as_object().size(); ++i) {
        if (!same_signs(a.as_object()[i].second, b.as_object()[i].second)) return false;
      }
      return true;
    case Value::Kind::kNull:
    case Value::Kind::kBool:
    case Value::Kind::kUInt:
    case Value::Kind::kInt:
    case Value::Kind::kString:
      return true;
  }
  return true;
}

// The order matters: same_signs reads `b` by the kinds and sizes found in `a`, so it may run only
// once the two are known to be equal.
bool identical(const Value& a, const Value& b) { return a == b && same_signs(a, b); }

// Columns count bytes, not characters, and restart at 0 after each newline: "a\nbc" ends one line
// further down, at column 2.
Position end_position(std::string_view text) {
  Position position;
  for (const char c : text) {
    if (c == '\n') {
      ++position.line;
      position.column = 0;
    } else {
      ++position.column;
    }
  }
  return position;
}

void check_round_trip(const Value& value) {
  for (const Style style : {Style::kCompact, Style::kPretty}) {
    std::string text;
    write(text, value, style);
    // The value was itself read under this limit, and writing it must not deepen it, so the same
    // limit has to suffice.
    auto again = parse(text, kRequestDepthLimit);
    check(again.ok());
    check(identical(*again, value));
    if (style == Style::kCompact) {
      std::string rewritten;
      write(rewritten, *again, Style::kCompact);
      check(rewritten == text);
    }
  }
}

}  // namespace
}  // namespace orvanta::json

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanta::json;
  using orvanta::fuzz::check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto read = parse(text, kRequestDepthLimit);
  auto expected = OracleReader(text, kRequestDepthLimit).document();
  // Both verdicts are printed before aborting, because check() reports only a file and line and
  // would not tell which reader accepted the text.
  if (read.ok() != expected.has_value()) {
    std::fprintf(stderr, "reader: %s; oracle: %s\n",
                 read.ok() ? "accepted" : read.error().detail().c_str(),
                 expected ? "accepted" : "refused");
    check(false);
  }

  Reader skipper(text, kRequestDepthLimit);
  auto skipped = skipper.skip_value();
  // parse() covers the whole text, so the skipper must also see that nothing follows the value. A
  // failed skip keeps its own error, which is compared below.
  if (skipped.ok()) skipped = skipper.end_document();
  check(skipped.ok() == read.ok());

  if (!read.ok()) {
    const Error& error = read.error();
    check(!error.message.empty());
    check(error.category != ErrorCategory::kData);
    if (error.category == ErrorCategory::kEof) check(error.position == end_position(text));
    // The outcomes were found equal above, so `skipped` holds an error here.
    check(skipped.error().message == error.message);
    check(skipped.error().position == error.position);
    check(skipped.error().category == error.category);
    return 0;
  }
  // Past the refusals both readers hold a value, so both can be dereferenced. Comparing signs too
  // catches a reader that loses the minus of "-0".
  check(identical(*read, *expected));
  check_round_trip(*read);
  return 0;
}
