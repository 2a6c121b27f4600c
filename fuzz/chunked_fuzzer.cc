// Decodes chunked bodies as a connection does: the bytes arrive in two pieces, what a call leaves
// unconsumed stays in front of the next piece, and each call may deliver at most `max` body bytes.
// The first input byte picks the split point; the second one `max` ('1'..'9' for that many bytes,
// anything else for no limit).
//
// Checked: the outcome (body, bytes used, end, or error text) does not depend on the split or on
// `max`; no call uses more bytes than it was given or delivers more than `max`; a call that
// delivers nothing before the end has used all it was given (the connection reads more only
// then); the body is never larger than the input; a decoder that finished takes nothing more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "http/internal/chunked.h"

namespace orvanta::http::internal {
namespace {

using fuzz::check;

struct Decoded {
  bool ok = true;
  std::string error;
  std::string body;
  std::size_t consumed = 0;
  bool finished = false;

  bool operator==(const Decoded&) const = default;
};

Decoded run(std::string_view input, std::size_t split, std::size_t max) {
  Decoded decoded;
  ChunkedDecoder decoder;
  std::string buffer(input.substr(0, split));
  bool all_arrived = split == input.size();
  for (;;) {
    const std::size_t before = decoded.body.size();
    auto progress = decoder.decode(buffer, &decoded.body, max);
    if (!progress) {
      decoded.ok = false;
      decoded.error = progress.error();
      decoded.consumed = 0;  // how far the pieces before the failure got says nothing
      check(!decoded.error.empty());
      check(!decoder.finished());
      // The failure sticks.
      auto again = decoder.decode("0\r\n\r\n", nullptr, max);
      check(!again.ok() && again.error() == decoded.error);
      break;
    }
    check(progress->consumed <= buffer.size());
    check(progress->produced <= max);
    check(progress->produced <= progress->consumed);
    check(decoded.body.size() - before == progress->produced);
    buffer.erase(0, progress->consumed);
    decoded.consumed += progress->consumed;
    if (decoder.finished()) {
      auto after = decoder.decode(buffer, &decoded.body, max);
      check(after.ok() && after->consumed == 0 && after->produced == 0);
      break;
    }
    if (progress->produced == 0) {
      check(buffer.empty());
      if (all_arrived) break;
      buffer.append(input.substr(split));
      all_arrived = true;
    }
  }
  decoded.finished = decoder.finished();
  check(decoded.consumed <= input.size());
  check(decoded.body.size() <= input.size());
  if (decoded.finished) check(input.substr(0, decoded.consumed).ends_with("\r\n\r\n"));
  return decoded;
}

}  // namespace
}  // namespace orvanta::http::internal

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanta::http::internal;
  if (size < 2) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t split = input.size() * data[0] / 255;
  const std::size_t max = data[1] >= '1' && data[1] <= '9' ? data[1] - '0' : SIZE_MAX;
  Decoded whole = run(input, input.size(), SIZE_MAX);
  Decoded pieces = run(input, split, max);
  check(whole == pieces);

  // Skipping the body (no output) uses the same bytes.
  ChunkedDecoder skipper;
  auto skipped = skipper.decode(input, nullptr, SIZE_MAX);
  check(skipped.ok() == whole.ok);
  if (skipped.ok()) {
    check(skipped->consumed == whole.consumed && skipped->produced == whole.body.size());
    check(skipper.finished() == whole.finished);
  }
  return 0;
}
