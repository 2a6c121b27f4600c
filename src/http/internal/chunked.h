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
  bool finished() const { return part_ == Part::kDone; }

 private:
  // Where the decoder stands: in which part of the coding, and where within a size line or a
  // trailer line.
  enum class Part { kSizeLine, kData, kDataCr, kDataLf, kTrailers, kDone, kFailed };
  enum class SizeState {
    kStart,      // the first hex digit
    kDigits,     // further hex digits
    kBlank,      // blanks after the digits, before ";" or CR
    kExtension,  // after ";" up to CR
    kLf,         // after the CR
  };
  enum class TrailerState {
    kStart,  // start of a trailer line or of the final empty line
    kLine,
    kLf,     // after the CR of a trailer line
    kEndLf,  // after the CR of the final empty line
  };

  // Read from the start of `input` while the decoder stays in their part, and return how many
  // bytes they used; a malformed byte leaves the part kFailed (reject()).
  std::size_t read_size_line(std::string_view input);
  std::size_t read_trailers(std::string_view input);
  // One byte of the CR LF after a chunk's data: `wanted`, after which the decoder is in `next`.
  std::size_t read_chunk_end(char c, char wanted, Part next);
  // Marks the body malformed for good; returns `consumed`.
  std::size_t reject(std::string_view message, std::size_t consumed);

  Part part_ = Part::kSizeLine;
  SizeState size_state_ = SizeState::kStart;
  TrailerState trailer_state_ = TrailerState::kStart;
  std::uint64_t size_ = 0;  // the size being read, then the bytes of the chunk still to come
  std::string error_;
};

}  // namespace orvanta::http::internal
