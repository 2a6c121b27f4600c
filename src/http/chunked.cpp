#include "http/internal/chunked.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"

namespace orvanta::http::internal {
namespace {

// Bytes allowed inside an extension or a trailer line: anything but control bytes (tab aside),
// DEL, CR and LF.
bool is_line_byte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return c == '\t' || (byte >= 0x20 && byte != 0x7f);
}

constexpr std::string_view kBadSizeLine = "invalid chunk size line";
constexpr std::string_view kBadChunkEnd = "invalid chunk end: expected CR LF after the chunk data";
constexpr std::string_view kBadTrailer = "invalid trailer line";

}  // namespace

std::size_t ChunkedDecoder::reject(std::string_view message, std::size_t consumed) {
  state_ = State::kFailed;
  error_ = message;
  return consumed;
}

Result<ChunkedProgress, std::string> ChunkedDecoder::decode(std::string_view input,
                                                            std::string* out, std::size_t max) {
  ChunkedProgress progress;
  std::size_t& i = progress.consumed;
  while (i < input.size()) {
    switch (state_) {
      case State::kDone:
        return progress;
      case State::kFailed:
        return orvanta::fail(error_);
      case State::kSizeStart:
      case State::kSize:
      case State::kSizeBlank:
      case State::kExtension:
      case State::kSizeLf:
        i += read_size_line(input.substr(i));
        break;
      case State::kData: {
        // As much of the chunk as is here and `max` allows; a chunk's size is only counted
        // down, never allocated.
        std::size_t take = std::min(input.size() - i, max - progress.produced);
        if (take == 0) return progress;
        if (size_ < take) take = static_cast<std::size_t>(size_);
        if (out != nullptr) out->append(input.substr(i, take));
        progress.produced += take;
        size_ -= take;
        i += take;
        if (size_ == 0) state_ = State::kDataCr;
        break;
      }
      case State::kDataCr:
      case State::kDataLf:
      case State::kTrailerStart:
      case State::kTrailer:
      case State::kTrailerLf:
      case State::kEndLf:
        i += read_line_ends(input.substr(i));
        break;
    }
  }
  if (state_ == State::kFailed) return orvanta::fail(error_);
  return progress;
}

std::size_t ChunkedDecoder::read_size_line(std::string_view input) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    switch (state_) {
      case State::kSizeStart:
      case State::kSize:
        if (const int digit = hex_digit_value(c); digit >= 0) {
          if (size_ > (UINT64_MAX >> 4)) return reject("chunk size too large", i);
          size_ = (size_ << 4) | static_cast<std::uint64_t>(digit);
          state_ = State::kSize;
        } else if (state_ == State::kSizeStart) {
          return reject(kBadSizeLine, i);
        } else if (is_ascii_blank(c)) {
          state_ = State::kSizeBlank;
        } else if (c == ';') {
          state_ = State::kExtension;
        } else if (c == '\r') {
          state_ = State::kSizeLf;
        } else {
          return reject(kBadSizeLine, i);
        }
        break;
      case State::kSizeBlank:
        if (c == ';') {
          state_ = State::kExtension;
        } else if (c == '\r') {
          state_ = State::kSizeLf;
        } else if (!is_ascii_blank(c)) {
          return reject(kBadSizeLine, i);
        }
        break;
      case State::kExtension:
        if (c == '\r') {
          state_ = State::kSizeLf;
        } else if (!is_line_byte(c)) {
          return reject(kBadSizeLine, i);
        }
        break;
      case State::kSizeLf:
        if (c != '\n') return reject(kBadSizeLine, i);
        state_ = size_ == 0 ? State::kTrailerStart : State::kData;
        return i + 1;
      case State::kData:
      case State::kDataCr:
      case State::kDataLf:
      case State::kTrailerStart:
      case State::kTrailer:
      case State::kTrailerLf:
      case State::kEndLf:
      case State::kDone:
      case State::kFailed:
        return i;  // not of a size line
    }
  }
  return input.size();
}

std::size_t ChunkedDecoder::read_line_ends(std::string_view input) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    switch (state_) {
      case State::kDataCr:
        if (c != '\r') return reject(kBadChunkEnd, i);
        state_ = State::kDataLf;
        break;
      case State::kDataLf:
        if (c != '\n') return reject(kBadChunkEnd, i);
        state_ = State::kSizeStart;
        return i + 1;
      case State::kTrailerStart:
        if (c == '\r') {
          state_ = State::kEndLf;
        } else if (is_line_byte(c) && !is_ascii_blank(c)) {
          state_ = State::kTrailer;
        } else {
          return reject(kBadTrailer, i);
        }
        break;
      case State::kTrailer:
        if (c == '\r') {
          state_ = State::kTrailerLf;
        } else if (!is_line_byte(c)) {
          return reject(kBadTrailer, i);
        }
        break;
      case State::kTrailerLf:
        if (c != '\n') return reject(kBadTrailer, i);
        state_ = State::kTrailerStart;
        break;
      case State::kEndLf:
        if (c != '\n') return reject(kBadTrailer, i);
        state_ = State::kDone;
        return i + 1;
      case State::kSizeStart:
      case State::kSize:
      case State::kSizeBlank:
      case State::kExtension:
      case State::kSizeLf:
      case State::kData:
      case State::kDone:
      case State::kFailed:
        return i;  // neither a chunk's end nor a trailer line
    }
  }
  return input.size();
}

}  // namespace orvanta::http::internal
