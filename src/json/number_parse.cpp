#include "json/internal/number_parse.h"

#include <locale.h>
#include <stdlib.h>

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ascii.h"

#if ORVANTA_JSON_FROM_CHARS_DOUBLE
#include <charconv>
#include <system_error>
#endif

namespace orvanta::json::detail {
namespace {

// strtod that takes '.' for the decimal point whatever setlocale() chose.
double strtod_c_locale(const char* text, char** end) {
#if defined(__GLIBC__)
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c_locale != static_cast<locale_t>(0)) return ::strtod_l(text, end, c_locale);
#endif
  // In bionic and musl every locale takes '.' (and bionic declares strtod_l only from API level
  // 26 on). Elsewhere the process keeps the "C" locale it starts in: orvanta never calls
  // setlocale().
  return std::strtod(text, end);
}

#if ORVANTA_JSON_FROM_CHARS_DOUBLE
// For a number literal already checked against the JSON grammar, without its sign: whether its
// magnitude is at least 1. from_chars reports overflow and underflow alike; only the first is
// an error.
bool magnitude_at_least_one(std::string_view literal) {
  std::size_t i = 0;
  std::int64_t integer_digits = 0;
  bool nonzero_found = false;
  std::int64_t lead_exponent = 0;  // the power of ten of the first nonzero digit, sans exponent
  while (i < literal.size() && is_ascii_digit(literal[i])) {
    if (!nonzero_found && literal[i] != '0') {
      nonzero_found = true;
      lead_exponent = -integer_digits;  // completed below once the digits are counted
    }
    ++integer_digits;
    ++i;
  }
  if (nonzero_found) lead_exponent += integer_digits - 1;
  if (i < literal.size() && literal[i] == '.') {
    ++i;
    std::int64_t position = 0;
    while (i < literal.size() && is_ascii_digit(literal[i])) {
      ++position;
      if (!nonzero_found && literal[i] != '0') {
        nonzero_found = true;
        lead_exponent = -position;
      }
      ++i;
    }
  }
  if (!nonzero_found) return false;
  std::int64_t exponent = 0;
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    bool negative = false;
    if (literal[i] == '+' || literal[i] == '-') {
      negative = literal[i] == '-';
      ++i;
    }
    // Saturates far beyond any double's range, yet leaves room for adding `lead_exponent`.
    constexpr std::int64_t kCap = std::int64_t{1} << 62;
    for (; i < literal.size(); ++i) {
      if (exponent < kCap / 10) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return lead_exponent + exponent >= 0;
}
#endif

}  // namespace

std::optional<double> parse_double_strtod(std::string_view literal) {
  // strtod reads up to a terminator, which a literal inside a JSON text lacks: it is copied,
  // onto the stack unless it is unusually long.
  char small[64];
  std::string large;
  const char* text = small;
  if (literal.size() < sizeof small) {
    std::memcpy(small, literal.data(), literal.size());
    small[literal.size()] = '\0';
  } else {
    large.assign(literal);
    text = large.c_str();
  }
  char* end = nullptr;
  // Out of range, strtod sets ERANGE and returns ±HUGE_VAL (infinity) for overflow and the
  // correctly rounded denormal or ±0.0 for underflow: only the first is an error. errno is left
  // as it was, like from_chars does.
  const int saved_errno = errno;
  const double d = strtod_c_locale(text, &end);
  errno = saved_errno;
  assert(end == text + literal.size());
  if (std::isinf(d)) return std::nullopt;
  return d;
}

#if ORVANTA_JSON_FROM_CHARS_DOUBLE
std::optional<double> parse_double_from_chars(std::string_view literal) {
  const char* const begin = literal.data();
  const char* const end = begin + literal.size();
  double d = 0;
  const auto result = std::from_chars(begin, end, d);
  if (result.ec == std::errc::result_out_of_range) {
    const bool negative = !literal.empty() && literal.front() == '-';
    if (magnitude_at_least_one(literal.substr(negative ? 1 : 0))) return std::nullopt;
    // Nonzero results below the smallest denormal come back as errors; they round to zero.
    return negative ? -0.0 : 0.0;
  }
  assert(result.ec == std::errc() && result.ptr == end);
  if (std::isinf(d)) return std::nullopt;
  return d;
}
#endif

std::optional<double> parse_double(std::string_view literal) {
#if ORVANTA_JSON_FROM_CHARS_DOUBLE
  return parse_double_from_chars(literal);
#else
  return parse_double_strtod(literal);
#endif
}

}  // namespace orvanta::json::detail
