#include "json/writer.h"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "base/digits.h"

namespace orvanta::json {

namespace {

// For each byte, the letter that follows the backslash of its escape, or 0 when the byte is
// copied as it is. 'u' stands for the \u00XX form.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (std::size_t b = 0; b < 0x20; ++b) table[b] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}();

// Whether any of the eight bytes of `word` is below 0x20, '"' or '\\'. Exact for the word as a
// whole: a byte that borrows from the one above may flag that one too, but only when it is
// flagged itself.
bool word_needs_escape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word;
  const std::uint64_t is_quote = (quote - kOnes) & ~quote;
  const std::uint64_t is_backslash = (backslash - kOnes) & ~backslash;
  return ((below_space | is_quote | is_backslash) & kHighs) != 0;
}

// The index of the first byte of `data` from `from` on that needs an escape, or `size`.
std::size_t find_escape(const char* data, std::size_t size, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    if (word_needs_escape(word)) break;
  }
  for (; i < size; ++i) {
    if (kEscapes[static_cast<unsigned char>(data[i])] != 0) return i;
  }
  return size;
}

// The bytes of `word` equal to `byte`, each marked by its high bit. The lowest mark is exact (a
// byte that borrows from the one above may mark that one too, but only above a true match).
std::uint64_t bytes_equal(std::uint64_t word, char byte) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(byte));
  return (x - kOnes) & ~x & kHighs;
}

// The first '"' or '\\' from `p` on, or `end`. Words are read in memory order, so the lowest
// mark is the first byte on a little-endian machine (every target of this program).
const char* find_quote_or_backslash(const char* p, const char* end) {
  static_assert(std::endian::native == std::endian::little);
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t marks = bytes_equal(word, '"') | bytes_equal(word, '\\');
    if (marks != 0) return p + std::countr_zero(marks) / 8;
  }
  while (p != end && *p != '"' && *p != '\\') ++p;
  return p;
}

// Outside strings, the bytes that lay out the pretty form; every other byte belongs to a number
// or a literal and is copied.
constexpr std::array<bool, 256> kStructural = [] {
  std::array<bool, 256> table{};
  for (const char c : {'{', '}', '[', ']', ',', ':', '"'})
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

std::size_t string_size(std::string_view s) {
  std::size_t size = s.size() + 2;
  for (std::size_t i = find_escape(s.data(), s.size(), 0); i < s.size();
       i = find_escape(s.data(), s.size(), i + 1)) {
    size += kEscapes[static_cast<unsigned char>(s[i])] == 'u' ? 5u : 1u;
  }
  return size;
}

namespace {

// Output gathered on the stack and appended to the caller's string in runs. Texts here are mostly
// short (keys, words, indentation), so they are copied eight bytes at a time in line rather than
// through calls to the C library.
// The room is an array of the caller's own, apart from this object, so that the compiler knows
// that the bytes stored there never change `at_`.
class PrettyOutput {
 public:
  static constexpr std::size_t kRoom = 4096;
  using Room = char[kRoom + 8];

  PrettyOutput(std::string& out, Room& room) : out_(out), buffer_(room) {}
  ~PrettyOutput() { flush(); }
  PrettyOutput(const PrettyOutput&) = delete;
  PrettyOutput& operator=(const PrettyOutput&) = delete;

  void put(char c) {
    if (at_ == kRoom) flush();
    buffer_[at_++] = c;
  }
  void put(const char* data, std::size_t size) {
    if (size > kRoom - at_) {
      flush();
      if (size > kRoom) {
        out_.append(data, size);
        return;
      }
    }
    char* to = buffer_ + at_;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) std::memcpy(to + i, data + i, 8);
    for (; i < size; ++i) to[i] = data[i];
    at_ += size;
  }
  void newline_and_indent(int depth) {
    const std::size_t spaces = static_cast<std::size_t>(depth) * 2;
    // Spaces go in eight at a time, the last ones past the end into the slack, overwritten next.
    if (1 + spaces > kRoom - at_) {
      flush();
      if (1 + spaces > kRoom) {
        out_.push_back('\n');
        out_.append(spaces, ' ');
        return;
      }
    }
    buffer_[at_++] = '\n';
    for (std::size_t i = 0; i < spaces; i += 8) std::memcpy(buffer_ + at_ + i, "        ", 8);
    at_ += spaces;
  }

 private:
  void flush() {
    out_.append(buffer_, at_);
    at_ = 0;
  }

  std::string& out_;
  char* buffer_;
  std::size_t at_ = 0;
};

}  // namespace

void PrettyPrinter::feed(std::string_view compact, std::string& out) {
  PrettyOutput::Room room;
  PrettyOutput output(out, room);
  // The state lives in locals while the piece is read; a string and the line break after an
  // opening bracket are handled where they begin, so that the state is looked at again only
  // when a piece ends inside one of them.
  int depth = depth_;
  bool in_string = in_string_;
  bool escaped = escaped_;
  bool opened = opened_;
  const char* p = compact.data();
  const char* const end = p + compact.size();
  // Copies string content up to and with its closing quote, or to the end of the piece.
  auto rest_of_string = [&] {
    while (p != end) {
      if (escaped) {
        output.put(*p++);
        escaped = false;
        continue;
      }
      const char* stop = find_quote_or_backslash(p, end);
      output.put(p, static_cast<std::size_t>(stop - p));
      p = stop;
      if (p == end) return;
      output.put(*p);
      if (*p++ == '"') {
        in_string = false;
        return;
      }
      escaped = true;
    }
  };
  // After an opening bracket: the closing one right away (an empty container), or a line break.
  auto after_opening = [&] {
    if (p == end) return;
    opened = false;
    if (*p == '}' || *p == ']') {
      --depth;
      output.put(*p++);
    } else {
      output.newline_and_indent(depth);
    }
  };
  if (in_string) rest_of_string();
  if (opened) after_opening();
  while (p != end) {
    const char c = *p++;
    switch (c) {
      case '"':
        output.put('"');
        in_string = true;
        rest_of_string();
        break;
      case ',':
        output.put(',');
        output.newline_and_indent(depth);
        break;
      case ':':
        output.put(": ", 2);
        break;
      case '{':
      case '[':
        output.put(c);
        ++depth;
        opened = true;
        after_opening();
        break;
      case '}':
      case ']':
        --depth;
        output.newline_and_indent(depth);
        output.put(c);
        break;
      default: {
        const char* stop = p;
        while (stop != end && !kStructural[static_cast<unsigned char>(*stop)]) ++stop;
        output.put(c);
        output.put(p, static_cast<std::size_t>(stop - p));
        p = stop;
        break;
      }
    }
  }
  depth_ = depth;
  in_string_ = in_string;
  escaped_ = escaped;
  opened_ = opened;
}

void append_string(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* data = s.data();
  const std::size_t size = s.size();
  std::size_t run_start = 0;
  for (std::size_t i = find_escape(data, size, 0); i < size; i = find_escape(data, size, i + 1)) {
    const char escape = kEscapes[static_cast<unsigned char>(data[i])];
    out.append(data + run_start, i - run_start);
    if (escape == 'u') {
      const auto byte = static_cast<unsigned char>(data[i]);
      const char text[6] = {'\\', 'u', '0', '0', hex_digit(byte >> 4), hex_digit(byte & 0xF)};
      out.append(text, sizeof text);
    } else {
      const char text[2] = {'\\', escape};
      out.append(text, sizeof text);
    }
    run_start = i + 1;
  }
  out.append(data + run_start, size - run_start);
  out.push_back('"');
}

void append_double(std::string& out, double d) {
  assert(std::isfinite(d));
  if (!std::isfinite(d)) {
    // Outside the contract; keeps the document well-formed rather than emitting "inf".
    out.append("null");
    return;
  }
  // The shortest round-trip digits in scientific form, e.g. "-1.2345e+07": a sign, the first
  // digit, optionally "." and more digits, then "e", a sign and at least two exponent digits.
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  assert(result.ec == std::errc());
  const char* p = buffer;
  const char* const end = result.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[20];
  int count = 0;
  while (p != end && *p != 'e') {
    if (*p != '.') digits[count++] = *p;
    ++p;
  }
  assert(p != end);
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  ++p;  // the exponent's sign
  int exponent = 0;
  std::from_chars(p, end, exponent);
  if (negative_exponent) exponent = -exponent;

  // The value is digits[0].digits[1..] times 10^exponent.
  if (exponent >= 0 && exponent < 16) {
    const int integer_digits = exponent + 1;
    if (count <= integer_digits) {
      out.append(digits, static_cast<std::size_t>(count));
      out.append(static_cast<std::size_t>(integer_digits - count), '0');
      out.append(".0");
    } else {
      out.append(digits, static_cast<std::size_t>(integer_digits));
      out.push_back('.');
      out.append(digits + integer_digits, static_cast<std::size_t>(count - integer_digits));
    }
  } else if (exponent < 0 && exponent >= -5) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, static_cast<std::size_t>(count));
  } else {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(count - 1));
    }
    out.push_back('e');
    char exponent_text[8];
    const auto written =
        std::to_chars(exponent_text, exponent_text + sizeof exponent_text, exponent);
    out.append(exponent_text, written.ptr);
  }
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!container_empty_) out_.push_back(',');
  container_empty_ = false;
  newline_and_indent();
}

void Writer::newline_and_indent() {
  if (style_ != Style::kPretty) return;
  out_.push_back('\n');
  out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  ++depth_;
  container_empty_ = true;
}

void Writer::end_object() {
  assert(depth_ > 0 && !after_key_);
  --depth_;
  if (!container_empty_) newline_and_indent();
  out_.push_back('}');
  container_empty_ = false;
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  ++depth_;
  container_empty_ = true;
}

void Writer::end_array() {
  assert(depth_ > 0 && !after_key_);
  --depth_;
  if (!container_empty_) newline_and_indent();
  out_.push_back(']');
  container_empty_ = false;
}

void Writer::key(std::string_view k) {
  assert(depth_ > 0 && !after_key_);
  before_value();
  append_string(out_, k);
  if (style_ == Style::kPretty) {
    out_.append(": ");
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void Writer::uint(std::uint64_t n) {
  before_value();
  append_decimal(out_, n);
}

void Writer::integer(std::int64_t n) {
  before_value();
  append_decimal(out_, n);
}

void Writer::number(double d) {
  before_value();
  append_double(out_, d);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      null();
      return;
    case Value::Kind::kBool:
      boolean(v.as_bool());
      return;
    case Value::Kind::kUInt:
      uint(v.as_uint());
      return;
    case Value::Kind::kInt:
      integer(v.as_int());
      return;
    case Value::Kind::kDouble:
      number(v.as_double());
      return;
    case Value::Kind::kString:
      string(v.as_string());
      return;
    case Value::Kind::kArray:
      begin_array();
      for (const Value& element : v.as_array()) value(element);
      end_array();
      return;
    case Value::Kind::kObject:
      begin_object();
      for (const Member& member : v.as_object()) {
        key(member.first);
        value(member.second);
      }
      end_object();
      return;
  }
}

void Writer::compact_value(std::string_view text) {
  before_value();
  if (style_ == Style::kCompact) {
    out_.append(text);
    return;
  }
  PrettyPrinter printer(depth_);
  printer.feed(text, out_);
}

void write(std::string& out, const Value& v, Style style) {
  Writer writer(out, style);
  writer.value(v);
}

}  // namespace orvanta::json
