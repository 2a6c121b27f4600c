/*
 * Makes, writes and reads 128-bit identifiers. Random bytes come from the kernel and get the
 * version and variant bits stamped over them; writing turns the 16 bytes into 36 characters;
 * reading accepts the hyphenated form bare, in braces or after `urn:uuid:`, and the plain 32-digit
 * form only when bare. The parser checks the whole text before it decodes, so decoding itself has
 * no failure path.
 */
#include "model/uuid.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/ascii.h"
#include "base/digits.h"
#include "base/os_error.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace orvanta::model {
namespace {

// Fills `buffer` from the kernel's random source. getrandom(2) is called through syscall() because
// older C libraries (Android before API 28) do not declare it; /dev/urandom serves where the
// system call is missing.
void fill_random(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t filled = 0;
#ifdef SYS_getrandom
  // getrandom may return fewer bytes than asked for, so the call repeats from `filled` until the
  // buffer is full.
  while (filled < size) {
    const long got = retry_on_interrupt(
        [&] { return ::syscall(SYS_getrandom, out + filled, size - filled, 0); });
    // On an error the bytes already filled are kept and /dev/urandom supplies the rest.
    if (got < 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled == size) return;
#endif
  const UniqueFd source(
      retry_on_interrupt([] { return ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); }));
  if (!source.valid()) throw std::runtime_error("no random source: " + os_error_text(errno));
  while (filled < size) {
    const ssize_t got =
        retry_on_interrupt([&] { return ::read(source.get(), out + filled, size - filled); });
    if (got <= 0) throw std::runtime_error("no random source: " + os_error_text(errno));
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace

Uuid Uuid::random_v4() {
  Uuid id;
  fill_random(id.bytes.data(), id.bytes.size());
  // The high four bits of byte 6 become 4 and the top two bits of byte 8 become binary 10: 0xAB
  // turns into 0x4B, and 0xFF into 0xBF. The other 122 bits stay random.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

bool Uuid::is_nil() const {
  for (auto b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

void Uuid::append_to(std::string& out) const {
  // 16 bytes give 32 digits, and 4 hyphens make 36. There is no terminating zero, hence the append
  // by size.
  char text[36];
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
    text[at++] = hex_digit(bytes[i] >> 4);
    text[at++] = hex_digit(bytes[i] & 0x0F);
  }
  out.append(text, sizeof text);
}

std::string Uuid::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

// The checks run in a fixed order and the first failing one names the reason: characters, then
// the simple form's length, then the number of groups, then each group's length.
Result<Uuid, std::string> parse_uuid(std::string_view text) {
  std::string_view body = text;
  std::size_t offset = 0;  // bytes of the wrapper before `body`
  bool wrapped = false;
  // The size test keeps front() and back() off an empty text.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    body = text.substr(1, text.size() - 2);
    offset = 1;
    wrapped = true;
  } else if (text.starts_with("urn:uuid:")) {
    body = text.substr(9);
    offset = 9;
    wrapped = true;
  }

  std::size_t hyphens = 0;
  // Only the first four positions are kept, but the count goes on, so a text with five hyphens is
  // reported as six groups.
  std::size_t hyphen_at[4] = {};
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '-') {
      if (hyphens < 4) hyphen_at[hyphens] = i;
      ++hyphens;
    } else if (hex_digit_value(c) < 0) {
      // The whole character (a byte where the text is not UTF-8).
      const std::size_t length = std::max<std::size_t>(1, utf8_sequence_length(body.substr(i)));
      // The position counts from 1 in the whole text, wrapper included: in `{g}` the g is at 1 + 0
      // + 1 = 2.
      return fail(
          "invalid character: expected an optional prefix of `urn:uuid:` followed by "
          "[0-9a-fA-F-], found `" +
          std::string(body.substr(i, length)) + "` at " + std::to_string(offset + i + 1));
    }
  }

  Uuid id;
  auto decode = [&id](std::string_view digits) {
    for (std::size_t i = 0; i < 16; ++i) {
      id.bytes[i] = static_cast<std::uint8_t>(hex_digit_value(digits[2 * i]) << 4 |
                                              hex_digit_value(digits[2 * i + 1]));
    }
  };

  // A wrapped text without hyphens skips this branch and fails below with a group count of 1.
  if (hyphens == 0 && !wrapped) {
    if (text.size() != 32) {
      return fail("invalid length: expected length 32 for simple format, found " +
                  std::to_string(text.size()));
    }
    decode(body);
    return id;
  }
  if (hyphens != 4) {
    return fail("invalid group count: expected 5, found " + std::to_string(hyphens + 1));
  }
  // These add up to 32, so a body that passes fills `digits` exactly.
  static constexpr std::size_t kGroupLengths[5] = {8, 4, 4, 4, 12};
  std::size_t start = 0;
  for (std::size_t group = 0; group < 5; ++group) {
    std::size_t end = group < 4 ? hyphen_at[group] : body.size();
    if (end - start != kGroupLengths[group]) {
      return fail("invalid group length in group " + std::to_string(group) + ": expected " +
                  std::to_string(kGroupLengths[group]) + ", found " + std::to_string(end - start));
    }
    start = end + 1;
  }
  char digits[32];
  std::size_t count = 0;
  for (char c : body) {
    if (c != '-') digits[count++] = c;
  }
  decode(std::string_view(digits, count));
  return id;
}

}  // namespace orvanta::model
