// Incremental parser of HTTP/1 request heads. It works on the bytes buffered so far and needs no
// I/O library, so it can be tested and fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace orvanta::http::internal {

inline constexpr std::size_t kMaxHeaderFields = 100;
inline constexpr std::size_t kMaxTargetLength = 65534;
// A head that has not ended once this many bytes are buffered is refused (8192 + 100 × 4096).
inline constexpr std::size_t kMaxHeadBytes = 417792;
// The largest body length the server represents; a larger Content-Length is refused as too large.
inline constexpr std::uint64_t kMaxContentLength = std::numeric_limits<std::uint64_t>::max() - 2;

enum class BodyFraming {
  kNone,     // no body
  kLength,   // `content_length` bytes (possibly 0)
  kChunked,  // chunked transfer coding; any Content-Length was ignored
};

// What the connection needs to know about a complete head beyond the Request itself.
struct HeadInfo {
  Version version = Version::kHttp11;
  BodyFraming framing = BodyFraming::kNone;
  std::uint64_t content_length = 0;
  bool keep_alive = true;
  bool expect_continue = false;  // an Expect field with the value 100-continue
};

// Where path and query lie in a request target (offsets into the target).
struct TargetParts {
  std::size_t path_begin = 0;
  std::size_t path_size = 0;
  bool path_is_root = false;
  std::optional<std::size_t> query_begin;  // the query runs to the end of the target
};

enum class ParseStatus { kComplete, kNeedMore, kError };

// Parses one request head. Each call to feed() passes every byte of the head received so far,
// from its first byte: the bytes of the earlier calls unchanged, possibly followed by more. The
// parser only remembers offsets, so the caller may move the bytes between calls (as a growing
// buffer does) and later copy the head elsewhere to build views on it with fill().
//
// Empty lines before the request line are skipped. Lines must end in CR LF: a bare LF is
// refused, since accepting it lets two parsers on one path disagree on where a head ends.
// Errors are found as early as the bytes allow: a bad method byte, an overlong target or a 101st
// field is reported before the head is complete. Errors of the framing fields wait for the end
// of the head, since a later chunked Transfer-Encoding overrides any Content-Length.
class RequestParser {
 public:
  RequestParser() = default;

  ParseStatus feed(std::string_view input);

  // After kError: 400, 414 or 431.
  std::uint16_t error_status() const { return error_status_; }

  // After kComplete: the bytes of the head, ending empty line included; what follows belongs to
  // the body or the next request.
  std::size_t head_size() const { return position_; }
  const HeadInfo& info() const { return info_; }

  // After kComplete: fills `out` with views into `head`, which holds the first head_size()
  // bytes that were fed. `out.headers` is cleared first, so its capacity carries over.
  void fill(std::string_view head, Request& out) const;

  // Forgets everything, keeping the capacity of the field list, for the next head.
  void reset();

 private:
  // Where the parser stands: in which part of the head, and where within that part.
  enum class Part { kRequestLine, kFields, kDone, kFailed };
  enum class LineState {
    kStart,    // before the method; empty lines are skipped here
    kStartLf,  // after the CR of an empty leading line
    kMethod,
    kTarget,
    kVersion,
    kLf,  // after the CR of the request line
  };
  enum class FieldState {
    kStart,  // at the start of a header line, or of the empty line that ends the head
    kName,
    kValueLead,  // blanks between the colon and the value
    kValue,
    kLf,     // after the CR of a header line
    kEndLf,  // after the CR of the empty line
  };

  // Offsets into the fed bytes; a head is below kMaxHeadBytes, so 32 bits hold them.
  struct Span {
    std::uint32_t begin = 0;
    std::uint32_t size = 0;
    std::string_view in(std::string_view text) const { return text.substr(begin, size); }
  };
  struct Field {
    Span name;
    Span value;
  };

  ParseStatus fail(std::uint16_t status);
  // The bytes of the request line and of the header section, from position_ on, until the
  // part ends or the input does (kNeedMore) or the head is complete or refused (kComplete,
  // kError).
  ParseStatus read_request_line(std::string_view input);
  ParseStatus read_fields(std::string_view input);
  // One byte of "HTTP/1.x" CR: kNeedMore, or kError after fail().
  ParseStatus version_byte(char c);
  // Called at the end of the target, the end of every header line and the end of the head;
  // finish_target() and finish_head() return false after fail().
  bool finish_target(std::string_view input);
  void finish_field(std::string_view input);
  bool finish_head();
  // Records the value of a Content-Length field, or the status it earns.
  void check_content_length(std::string_view value);

  Part part_ = Part::kRequestLine;
  LineState line_state_ = LineState::kStart;
  FieldState field_state_ = FieldState::kStart;
  std::size_t position_ = 0;  // next byte to look at
  std::uint16_t error_status_ = 0;

  Span method_;
  Span target_;
  TargetParts target_parts_;
  std::size_t version_bytes_ = 0;  // bytes of "HTTP/1.x" matched so far
  std::uint32_t token_begin_ = 0;  // start of the name or value being read
  std::uint32_t value_end_ = 0;    // end of the value read so far, trailing blanks excluded
  Span name_;
  std::vector<Field> fields_;

  HeadInfo info_;
  bool has_content_length_ = false;
  // The status a Content-Length field earned (400 or 431), kept until the end of the head: a
  // chunked Transfer-Encoding, in any field, makes every Content-Length irrelevant.
  std::uint16_t content_length_error_ = 0;
  bool has_transfer_encoding_ = false;
  bool chunked_last_ = false;  // the last transfer coding seen so far is chunked
  bool connection_close_ = false;
  bool connection_keep_alive_ = false;
};

// Splits a request target for `method` into path and query after checking its form: origin form
// ("/path?query") for any method, absolute form ("scheme://authority/path?query") for any method,
// "*" for OPTIONS only and authority form ("host:port") for CONNECT only. `path_is_root` is set
// for an absolute form without a path. Offsets are relative to `target`. Returns false when the
// target is not a valid request target.
bool split_target(std::string_view method, std::string_view target, TargetParts& parts);

}  // namespace orvanta::http::internal
