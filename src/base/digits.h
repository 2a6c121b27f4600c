// Integers written as text, for what is written on every request, save and log line: decimal
// digits as std::to_chars writes them ("-" before a negative value, no leading zeros), and
// hexadecimal digits.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta {

// The hexadecimal digit of `value` (0 to 15), in lower or upper case.
template <std::integral Int>
constexpr char hex_digit(Int value) {
  return "0123456789abcdef"[value];
}
template <std::integral Int>
constexpr char upper_hex_digit(Int value) {
  return "0123456789ABCDEF"[value];
}

// The decimal digits of an integer, held in place: a view of them without a std::string.
class DecimalDigits {
 public:
  template <std::integral Int>
  explicit DecimalDigits(Int value)
      : size_(static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr -
                                       digits_)) {}

  std::string_view view() const { return {digits_, size_}; }
  std::size_t length() const { return size_; }

 private:
  // As long as the longest 64-bit values: "-9223372036854775808", "18446744073709551615".
  char digits_[20];
  std::size_t size_;
};

template <std::integral Int>
void append_decimal(std::string& out, Int value) {
  out += DecimalDigits(value).view();
}

// `value` (not negative) in at least `width` digits, zeros before it where it has fewer.
template <std::integral Int>
void append_decimal(std::string& out, Int value, std::size_t width) {
  const DecimalDigits digits{value};
  if (digits.length() < width) out.append(width - digits.length(), '0');
  out += digits.view();
}

template <std::integral Int>
std::string decimal(Int value) {
  return std::string{DecimalDigits{value}.view()};
}

// `value` in lower-case hexadecimal digits, without leading zeros.
inline void append_hex(std::string& out, std::uint64_t value) {
  char digits[16];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr);
}

}  // namespace orvanta
