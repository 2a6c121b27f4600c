// Reading JSON text: a pull reader that callers drive value by value, so that a typed reader
// (such as the entry reader) decides what each member must be, and every failure carries the
// reader's exact message, its position and the chain of keys and indexes that leads to it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace orvanta::json {

// Where reading stopped. `line` counts from 1; `column` is the number of bytes of that line
// consumed before the stop (0 at the very start of a line). Errors found while looking at a
// byte count that byte as consumed ("expected value" for "x" is at column 1); errors about what
// was already read stand right after it.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

enum class ErrorCategory {
  kSyntax,  // not well-formed JSON, including "number out of range" and "recursion limit exceeded"
  kEof,     // the text ended inside a value ("EOF while parsing ...")
  kData,    // well-formed JSON that does not fit what the caller asked for
};

struct Error {
  ErrorCategory category = ErrorCategory::kSyntax;
  std::string message;
  Position position;
  // Keys and indexes from the top of the document to the value being read: "tags[0]",
  // "details.a", "details.list[2].x", "[1]". Empty when the document as a whole is concerned.
  std::string location;

  // "{location}: {message} at line {line} column {column}", without "{location}: " when the
  // location is empty.
  std::string detail() const;
};

template <class T>
using ReadResult = Result<T, Error>;
using ReadStatus = Status<Error>;

// The nesting allowed in a request body; the data file allows one level more (its outer array).
inline constexpr std::size_t kRequestDepthLimit = 127;

enum class Container { kArray, kObject };

// Reads one JSON text held whole in memory. Every operation skips JSON white space (space, tab,
// line feed, carriage return) first. After a failure the reader is spent: callers return the
// error and stop.
class Reader {
 public:
  // `depth_limit` is the number of arrays and objects that may be open at once; opening one
  // more fails with "recursion limit exceeded".
  Reader(std::string_view text, std::size_t depth_limit);

  // Scalars. When the next value has another JSON type, these fail with the data error
  // "invalid type: {found}, expected {expected}"; a scalar found instead is read first (so the
  // position is after it), a "[" or "{" is not (the position is before it).
  ReadStatus read_string(std::string& out, std::string_view expected);
  // Consumes a null and answers true, or consumes nothing and answers false.
  ReadResult<bool> read_null();
  // Any value, nested within the depth limit; objects sorted, the last of repeated keys wins.
  ReadStatus read_value(Value& out);
  // Any value, checked like read_value and dropped.
  ReadStatus skip_value();

  // Containers. begin_* consumes the opening bracket or fails with "invalid type" naming
  // `expected`; next_* answers whether another element or member follows, false at the closing
  // bracket (left for end_*); end_* consumes the closing bracket and always leaves the
  // container, also when it fails.
  ReadStatus begin_array(std::string_view expected);
  ReadResult<bool> next_element();
  ReadStatus end_array();
  ReadStatus begin_object(std::string_view expected);
  // Either container: for a value that may be written as an array or as an object.
  ReadResult<Container> begin_container(std::string_view expected);
  // Any value, step by step: opens an array or an object as begin_* does and answers which, or
  // reads a scalar into `scalar` and answers nullopt. Walking a value with this and the calls
  // above meets every error read_value meets, at the same place.
  ReadResult<std::optional<Container>> begin_value(Value& scalar);
  ReadResult<bool> next_key(std::string& key);
  // The ":" after a key; from here the key is the innermost segment of the location.
  ReadStatus begin_member_value();
  ReadStatus end_object();

  // A data error about the value just read ("UUID parsing failed: ..."): at the reader's
  // position, located at that value.
  Error data_error(std::string message) const;
  // A data error about the innermost open container as a whole ("missing field `title`"):
  // leaves the container as end_* does (its closing bracket is consumed when it is next), then
  // reports at the resulting position, located at the container.
  Error container_error(std::string message);

  // After the top-level value only white space may follow ("trailing characters").
  ReadStatus end_document();

 private:
  // One open array or object. Its segment of the location is active while one of its elements
  // or member values is being read.
  struct Frame {
    enum class Segment { kNone, kIndex, kKey };
    bool object = false;
    Segment segment = Segment::kNone;
    std::size_t lookups = 0;  // elements found by next_element, or calls of next_key, so far
    std::string key;          // the key read last (objects)
  };

  ReadStatus read_scalar(char first, Value* out);
  ReadStatus read_literal(std::string_view rest);
  ReadStatus read_number(Value* out);
  ReadStatus read_string_body(std::string* out);
  ReadStatus read_hex_unit(unsigned& unit);
  ReadStatus check_depth(std::size_t extra) const;
  ReadResult<bool> more_elements(bool first);
  ReadStatus close_array();
  ReadResult<bool> more_members(bool first, std::string* key);
  ReadStatus colon();
  ReadStatus close_object();
  ReadStatus invalid_type(std::string_view expected);
  void push_frame(bool object);
  void skip_white_space();
  bool at_end() const { return index_ == text_.size(); }

  // "at": the position after everything consumed; "peek": one byte further, the byte the
  // reader was looking at (capped at the end of the text).
  Error error_at(ErrorCategory category, std::string message) const;
  Error error_peek(ErrorCategory category, std::string message) const;
  Error error_at_index(std::size_t index, ErrorCategory category, std::string message) const;
  std::string location() const;

  std::string_view text_;
  std::size_t index_ = 0;  // of the next byte not consumed
  std::size_t depth_limit_;
  std::vector<Frame> frames_;
};

// Reads a whole document: one value, then only white space.
ReadResult<Value> parse(std::string_view text, std::size_t depth_limit);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"a\\\"b\"", "sequence",
// "map": how an invalid-type message names what it found. `quoted` strings use backslash escapes
// for quote, backslash, \t \r \n \0 and \u{..} for other control characters.
std::string describe_string_found(std::string_view s);

}  // namespace orvanta::json
