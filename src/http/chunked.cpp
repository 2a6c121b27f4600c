/*
 * Decodes a chunked body piece by piece, wherever the input happens to be cut. decode() moves from
 * size line to data to the CR LF after it and round again, until a chunk of size zero leads to the
 * trailers and the end. The position is kept in members, so the next call resumes in the middle of
 * a line or chunk, and each reading helper returns the bytes it used. A failure is final: later
 * calls give the same error.
 */
#include "http/internal/chunked.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"

namespace orvanta::http::internal {
namespace {

// Bytes allowed inside an extension or a trailer line: anything but control bytes (tab aside),
// DEL, CR and LF.
bool is_line_byte(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would fail the range check; the cast
  // lets them pass.
  auto byte = static_cast<unsigned char>(c);
  return c == '\t' || (byte >= 0x20 && byte != 0x7f);
}

constexpr std::string_view kBadSizeLine = "invalid chunk size line";
constexpr std::string_view kBadChunkEnd = "invalid chunk end: expected CR LF after the chunk data";
constexpr std::string_view kBadTrailer = "invalid trailer line";

}  // namespace

// Returns `consumed` so that a helper can reject in its return statement. The count stops at the
// offending byte, so decode() goes round once more and reports the error from kFailed.
std::size_t ChunkedDecoder::reject(std::string_view message, std::size_t consumed) {
  part_ = Part::kFailed;
  error_ = message;
  return consumed;
}

// `max` limits the data bytes produced by this call, also when `out` is null and the data is only
// counted. The caller must pass the bytes beyond `consumed` again. Data appended before an error
// stays in `out`.
Result<ChunkedProgress, std::string> ChunkedDecoder::decode(std::string_view input,
                                                            std::string* out, std::size_t max) {
  ChunkedProgress progress;
  std::size_t& i = progress.consumed;
  while (i < input.size()) {
    switch (part_) {
      case Part::kSizeLine:
        i += read_size_line(input.substr(i));
        break;
      case Part::kData: {
        // As much of the chunk as is here and `max` allows; a chunk's size is only counted
        // down, never allocated.
        std::size_t take = std::min(input.size() - i, max - progress.produced);
        // Input is left here, so zero means that `max` is used up. With 5 bytes of chunk to go, 8
        // of input and a `max` of 3, the first round takes 3 and the second returns here, leaving
        // 2 for the next call.
        if (take == 0) return progress;
        // Compared before the cast, so a size too big for size_t is not cut short.
        if (size_ < take) take = static_cast<std::size_t>(size_);
        if (out != nullptr) out->append(input.substr(i, take));
        progress.produced += take;
        size_ -= take;
        i += take;
        // size_ is now zero, which the next size line relies on: it adds its digits without a
        // reset.
        if (size_ == 0) part_ = Part::kDataCr;
        break;
      }
      case Part::kDataCr:
        i += read_chunk_end(input[i], '\r', Part::kDataLf);
        break;
      case Part::kDataLf:
        i += read_chunk_end(input[i], '\n', Part::kSizeLine);
        break;
      case Part::kTrailers:
        i += read_trailers(input.substr(i));
        break;
      case Part::kDone:
        // Bytes after the body's end stay unconsumed for the caller.
        return progress;
      case Part::kFailed:
        return orvanta::fail(error_);
    }
  }
  // Reached when a call with empty input follows a failure.
  if (part_ == Part::kFailed) return orvanta::fail(error_);
  return progress;
}

// Uses the input up to the line's LF, or all of it when the line goes on in a later call. "1a;x=y"
// gives 1 * 16 + 10 = 26; the extension is checked byte by byte and dropped.
std::size_t ChunkedDecoder::read_size_line(std::string_view input) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    switch (size_state_) {
      case SizeState::kStart:
      case SizeState::kDigits:
        if (const int digit = hex_digit_value(c); digit >= 0) {
          // Above this bound the shift would push out set bits. Sixteen digits fit, and leading
          // zeros do not count towards them.
          if (size_ > (UINT64_MAX >> 4)) return reject("chunk size too large", i);
          size_ = (size_ << 4) | static_cast<std::uint64_t>(digit);
          size_state_ = SizeState::kDigits;
        } else if (size_state_ == SizeState::kStart) {
          // At least one digit must come first, so an empty line or a leading blank is refused.
          return reject(kBadSizeLine, i);
        } else if (is_ascii_blank(c)) {
          size_state_ = SizeState::kBlank;
        } else if (c == ';') {
          size_state_ = SizeState::kExtension;
        } else if (c == '\r') {
          size_state_ = SizeState::kLf;
        } else {
          return reject(kBadSizeLine, i);
        }
        break;
      // After a blank the number is over: "1 2" is refused rather than read as 12.
      case SizeState::kBlank:
        if (c == ';') {
          size_state_ = SizeState::kExtension;
        } else if (c == '\r') {
          size_state_ = SizeState::kLf;
        } else if (!is_ascii_blank(c)) {
          return reject(kBadSizeLine, i);
        }
        break;
      case SizeState::kExtension:
        if (c == '\r') {
          size_state_ = SizeState::kLf;
        } else if (!is_line_byte(c)) {
          return reject(kBadSizeLine, i);
        }
        break;
      case SizeState::kLf:
        if (c != '\n') return reject(kBadSizeLine, i);
        part_ = size_ == 0 ? Part::kTrailers : Part::kData;
        size_state_ = SizeState::kStart;  // for the next size line
        return i + 1;
    }
  }
  return input.size();
}

// Data longer than its announced size shows up here: with size 3 and "abcd", the "d" stands where
// CR must be.
std::size_t ChunkedDecoder::read_chunk_end(char c, char wanted, Part next) {
  if (c != wanted) return reject(kBadChunkEnd, 0);
  part_ = next;
  return 1;
}

// Trailer lines are checked for allowed bytes and dropped. An empty line ends the body, so after
// "0" and its CR LF another CR LF is enough.
std::size_t ChunkedDecoder::read_trailers(std::string_view input) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    switch (trailer_state_) {
      case TrailerState::kStart:
        if (c == '\r') {
          // CR as a line's first byte makes it the empty line that ends the trailers.
          trailer_state_ = TrailerState::kEndLf;
        } else if (is_line_byte(c) && !is_ascii_blank(c)) {
          trailer_state_ = TrailerState::kLine;
        } else {
          return reject(kBadTrailer, i);
        }
        break;
      case TrailerState::kLine:
        if (c == '\r') {
          trailer_state_ = TrailerState::kLf;
        } else if (!is_line_byte(c)) {
          return reject(kBadTrailer, i);
        }
        break;
      case TrailerState::kLf:
        if (c != '\n') return reject(kBadTrailer, i);
        trailer_state_ = TrailerState::kStart;
        break;
      case TrailerState::kEndLf:
        if (c != '\n') return reject(kBadTrailer, i);
        part_ = Part::kDone;
        return i + 1;
    }
  }
  return input.size();
}

}  // namespace orvanta::http::internal
