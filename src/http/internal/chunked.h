// Incremental decoder of the chunked transfer coding of request bodies; needs no I/O library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvanta::http::internal {

struct ChunkedProgress {
  std::size_t consumed = 0;  // bytes of the input used, framing included
  std::size_t produced = 0;  // body bytes delivered
};

// Decodes "size [; extensions] CRLF data CRLF ... 0 CRLF trailers CRLF". Extensions and trailer
// fields are checked for stray control bytes and then dropped. Line endings must be CR LF. The
// decoder holds no body bytes: a chunk size is only counted down, so a peer's claim never turns
// into an allocation.
class ChunkedDecoder {
 public:
  // Decodes from the start of `input`, delivering at most `max` body bytes: appended to `*out`,
  // or skipped when `out` is null. Stops at the end of `input`, after `max` bytes, or at the end
  // of the body; bytes after the body are left unconsumed. A malformed body fails with a short
  // description, and every later call fails the same way.
  Result<ChunkedProgress, std::string> decode(std::string_view input, std::string* out,
                                              std::size_t max);

  // Whether the last chunk and the trailer section have been read.
  bool finished() const { return state_ == State::kDone; }

 private:
  enum class State {
    kSizeStart,  // the first hex digit of a size line
    kSize,       // further hex digits
    kSizeBlank,  // blanks after the digits, before ";" or CR
    kExtension,  // after ";" up to CR
    kSizeLf,     // after the CR of the size line
    kData,
    kDataCr,  // the CR after the data
    kDataLf,
    kTrailerStart,  // start of a trailer line or of the final empty line
    kTrailer,
    kTrailerLf,
    kEndLf,  // after the CR of the final empty line
    kDone,
    kFailed,
  };

  // Both read from the start of `input` while the state stays in their part of the coding, and
  // returns how many bytes it used; a malformed byte leaves the state kFailed (reject()).
  // A size line up to its LF:
  std::size_t read_size_line(std::string_view input);
  // The CR LF after a chunk's data, or the trailer section up to the final empty line:
  std::size_t read_line_ends(std::string_view input);
  // Marks the body malformed for good; returns `consumed`.
  std::size_t reject(std::string_view message, std::size_t consumed);

  State state_ = State::kSizeStart;
  std::uint64_t size_ = 0;  // the size being read, then the bytes of the chunk still to come
  std::string error_;
};

}  // namespace orvanta::http::internal
