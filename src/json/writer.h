// Writing JSON text, straight into a caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"

namespace orvanta::json {

// kCompact: no white space at all. kPretty: a line feed and two spaces per level before every
// element and member, ": " after keys, "[]" and "{}" for empty containers, no final line feed.
enum class Style { kCompact, kPretty };

// Appends `s` as a JSON string: quotes around it; \" \\ \b \t \n \f \r escaped, every other byte
// below 0x20 as \u00XX with lower-case hex; everything else (including "/", DEL and non-ASCII)
// copied as it is.
void append_string(std::string& out, std::string_view s);

// Appends the shortest digit string that reads back to `d`: whole values below 1e16 as "100.0";
// others from 1e-5 to below 1e16 in plain decimal ("0.001", "12.5"); everything else in
// scientific notation with "e" and no "+" ("1e16", "1.5e-7", "1.8446744073709552e19"). "-0.0"
// for negative zero. `d` must be finite.
void append_double(std::string& out, double d);

// The number of bytes append_string(out, s) appends.
std::size_t string_size(std::string_view s);

// Turns canonical compact text (what kCompact writes: no white space, strings escaped as
// append_string escapes them) into the pretty form of the same value, standing `depth` levels
// deep: the bytes Writer in kPretty would write for it there. The text may be fed in pieces cut
// anywhere; each piece's pretty form is appended to `out` as it is fed, so what one call adds is
// bounded by the size of its piece times the nesting.
class PrettyPrinter {
 public:
  explicit PrettyPrinter(int depth) : depth_(depth) {}

  void feed(std::string_view compact, std::string& out);

 private:
  int depth_;
  bool in_string_ = false;
  bool escaped_ = false;  // inside a string, right after a backslash
  bool opened_ = false;   // the last byte opened a container; an empty one closes right away
};

// Streams one JSON document into `out`. Calls must form a well-formed document: key() before
// every member value, begin/end pairs balanced. Nothing is checked at run time beyond asserts.
class Writer {
 public:
  Writer(std::string& out, Style style) : out_(out), style_(style) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void uint(std::uint64_t n);
  void integer(std::int64_t n);
  void number(double d);
  void string(std::string_view s);
  void value(const Value& v);
  // A whole value given as canonical compact text (see PrettyPrinter), copied in kCompact and
  // laid out at the current depth in kPretty.
  void compact_value(std::string_view text);

 private:
  void before_value();
  void newline_and_indent();

  std::string& out_;
  Style style_;
  int depth_ = 0;
  bool container_empty_ = false;  // the innermost open container has no element yet
  bool after_key_ = false;        // the next value completes a member
};

// The whole of `v` as a document.
void write(std::string& out, const Value& v, Style style);

}  // namespace orvanta::json
