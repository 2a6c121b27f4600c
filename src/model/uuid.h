// Entry identifiers: 128-bit UUIDs, written in the 36-character lower-case hyphenated form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvanta::model {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A fresh random version 4 UUID (RFC 4122 variant), from the operating system's random source.
  static Uuid random_v4();

  bool is_nil() const;
  // "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"
  std::string to_string() const;
  void append_to(std::string& out) const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// Reads a UUID text. On failure the error is the reason alone, without the
// "UUID parsing failed: " prefix that callers put in front of it.
Result<Uuid, std::string> parse_uuid(std::string_view text);

}  // namespace orvanta::model
