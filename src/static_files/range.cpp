/*
 * Evaluates a Range value piece by piece and gives either all the ranges asked for or none. Each
 * piece between commas is resolved against the file size, then compared with the ranges accepted
 * before it. The first failure empties the result, so a caller never sees part of a list.
 */
#include "static_files/internal/range.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"

namespace orvanta::static_files::internal {
namespace {

constexpr std::string_view kUnit = "bytes=";

// A plain decimal number below 2^64: digits only, no sign, no leading zero but for "0".
std::optional<std::uint64_t> parse_position(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap: after 1844674407370955161 a
    // digit 5 still fits, a 6 does not.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// One piece of the list, resolved against the size; nullopt when it is malformed or
// unsatisfiable.
std::optional<ByteRange> resolve_piece(std::string_view piece, std::uint64_t size) {
  if (piece.empty() || is_ascii_blank(piece.back())) return std::nullopt;
  // One blank inside, as in "0 -5", passes this count but fails later as a non-digit.
  const auto white =
      static_cast<std::size_t>(std::count_if(piece.begin(), piece.end(), is_ascii_blank));
  if (white > 1) return std::nullopt;
  while (!piece.empty() && is_ascii_blank(piece.front())) piece.remove_prefix(1);

  const std::size_t dash = piece.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first_text = piece.substr(0, dash);
  const std::string_view last_text = piece.substr(dash + 1);
  if (first_text.empty()) {
    // "-n": the last n bytes.
    const std::optional<std::uint64_t> count = parse_position(last_text);
    // A count above the size would take the subtraction below zero.
    if (!count || *count == 0 || *count > size || size == 0) return std::nullopt;
    return ByteRange{size - *count, size - 1};
  }
  const std::optional<std::uint64_t> first = parse_position(first_text);
  if (!first) return std::nullopt;
  std::uint64_t last = UINT64_MAX;
  if (!last_text.empty()) {
    const std::optional<std::uint64_t> given = parse_position(last_text);
    if (!given) return std::nullopt;
    last = *given;
  }
  // Must come before size - 1, which would wrap for an empty file.
  if (size == 0) return std::nullopt;
  if (last > size - 1) last = size - 1;
  // Also catches a start past the end: with 1000 bytes, "1000-1001" has its last position lowered
  // to 999.
  if (last < *first) return std::nullopt;
  return ByteRange{*first, last};
}

bool overlap(const ByteRange& a, const ByteRange& b) {
  // Both ends are inclusive: 0-4 and 4-9 share byte 4, 0-4 and 5-9 nothing.
  return a.first <= b.last && b.first <= a.last;
}

}  // namespace

RangeOutcome evaluate_range(std::string_view value, std::uint64_t size) {
  RangeOutcome outcome;
  if (!value.starts_with(kUnit)) return outcome;
  value.remove_prefix(kUnit.size());
  if (!value.empty() && is_ascii_blank(value.front())) return outcome;
  // Runs at least once, so "bytes=" alone yields an empty piece and is refused, as is a trailing
  // comma.
  for (;;) {
    const std::size_t comma = value.find(',');
    std::optional<ByteRange> range = resolve_piece(value.substr(0, comma), size);
    if (!range) {
      outcome.ranges.clear();
      return outcome;
    }
    for (const ByteRange& earlier : outcome.ranges) {
      if (overlap(earlier, *range)) {
        outcome.ranges.clear();
        return outcome;
      }
    }
    outcome.ranges.push_back(*range);
    if (comma == std::string_view::npos) return outcome;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace orvanta::static_files::internal
