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

Result<ChunkedProgress, std::string> ChunkedDecoder::fail(std::string message) {
  state_ = State::kFailed;
  error_ = std::move(message);
  return orvanta::fail(error_);
}

Result<ChunkedProgress, std::string> ChunkedDecoder::decode(std::string_view input,
                                                            std::string* out, std::size_t max) {
  ChunkedProgress progress;
  std::size_t& i = progress.consumed;
  while (i < input.size()) {
    const char c = input[i];
    switch (state_) {
      case State::kDone:
        return progress;
      case State::kFailed:
        return orvanta::fail(error_);
      case State::kSizeStart:
      case State::kSize: {
        int digit = hex_digit_value(c);
        if (digit >= 0) {
          if (size_ > (UINT64_MAX >> 4)) return fail("chunk size too large");
          size_ = (size_ << 4) | static_cast<std::uint64_t>(digit);
          state_ = State::kSize;
        } else if (state_ == State::kSizeStart) {
          return fail(std::string(kBadSizeLine));
        } else if (is_ascii_blank(c)) {
          state_ = State::kSizeBlank;
        } else if (c == ';') {
          state_ = State::kExtension;
        } else if (c == '\r') {
          state_ = State::kSizeLf;
        } else {
          return fail(std::string(kBadSizeLine));
        }
        break;
      }
      case State::kSizeBlank:
        if (c == ';') {
          state_ = State::kExtension;
        } else if (c == '\r') {
          state_ = State::kSizeLf;
        } else if (!is_ascii_blank(c)) {
          return fail(std::string(kBadSizeLine));
        }
        break;
      case State::kExtension:
        if (c == '\r') {
          state_ = State::kSizeLf;
        } else if (!is_line_byte(c)) {
          return fail(std::string(kBadSizeLine));
        }
        break;
      case State::kSizeLf:
        if (c != '\n') return fail(std::string(kBadSizeLine));
        state_ = size_ == 0 ? State::kTrailerStart : State::kData;
        break;
      case State::kData: {
        std::size_t room = max - progress.produced;
        if (room == 0) return progress;
        std::size_t take = std::min(input.size() - i, room);
        if (size_ < take) take = static_cast<std::size_t>(size_);
        if (out != nullptr) out->append(input.substr(i, take));
        progress.produced += take;
        size_ -= take;
        i += take;
        if (size_ == 0) state_ = State::kDataCr;
        continue;  // `i` has moved already
      }
      case State::kDataCr:
        if (c != '\r') return fail(std::string(kBadChunkEnd));
        state_ = State::kDataLf;
        break;
      case State::kDataLf:
        if (c != '\n') return fail(std::string(kBadChunkEnd));
        state_ = State::kSizeStart;
        break;
      case State::kTrailerStart:
        if (c == '\r') {
          state_ = State::kEndLf;
        } else if (is_line_byte(c) && !is_ascii_blank(c)) {
          state_ = State::kTrailer;
        } else {
          return fail(std::string(kBadTrailer));
        }
        break;
      case State::kTrailer:
        if (c == '\r') {
          state_ = State::kTrailerLf;
        } else if (!is_line_byte(c)) {
          return fail(std::string(kBadTrailer));
        }
        break;
      case State::kTrailerLf:
        if (c != '\n') return fail(std::string(kBadTrailer));
        state_ = State::kTrailerStart;
        break;
      case State::kEndLf:
        if (c != '\n') return fail(std::string(kBadTrailer));
        state_ = State::kDone;
        ++i;
        return progress;
    }
    ++i;
  }
  if (state_ == State::kFailed) return orvanta::fail(error_);
  return progress;
}

}  // namespace orvanta::http::internal
