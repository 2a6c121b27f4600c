#include "json/internal/number_parse.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/case_trace.h"
#include "json/reader.h"
#include "json/value.h"

namespace orvanta::json::detail {
namespace {

using Limits = std::numeric_limits<double>;

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

std::string describe(std::optional<double> d) {
  if (!d) return "out of range";
  char text[64];
  std::snprintf(text, sizeof text, "%a (%.17g)", *d, *d);
  return text;
}

// Equal as results: both out of range, or the same double bit for bit (so -0.0 differs from 0.0).
bool same(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return !a && !b;
  return bits(*a) == bits(*b);
}

// Every conversion this build has gives `expected` for `literal`.
void expect_conversions(std::string_view literal, std::optional<double> expected) {
  const std::string shown(literal.substr(0, 80));
  EXPECT_TRUE(same(parse_double_strtod(literal), expected))
      << "strtod path for " << shown << ": " << describe(parse_double_strtod(literal))
      << ", expected " << describe(expected);
#if ORVANTA_JSON_FROM_CHARS_DOUBLE
  EXPECT_TRUE(same(parse_double_from_chars(literal), expected))
      << "from_chars path for " << shown << ": " << describe(parse_double_from_chars(literal))
      << ", expected " << describe(expected);
#endif
  EXPECT_TRUE(same(parse_double(literal), expected))
      << "parse_double for " << shown << ": " << describe(parse_double(literal)) << ", expected "
      << describe(expected);
}

// The pieces joined. Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about
// `"literal" + std::string(...)`.
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

// The decimal digits of `digits` (a decimal number) multiplied by `factor` `count` times.
std::string times_power(std::string digits, unsigned factor, unsigned count) {
  for (unsigned k = 0; k < count; ++k) {
    unsigned carry = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
      const unsigned product = static_cast<unsigned>(*it - '0') * factor + carry;
      *it = static_cast<char>('0' + product % 10);
      carry = product / 10;
    }
    while (carry > 0) {
      digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
      carry /= 10;
    }
  }
  return digits;
}

// `digits` with its last digit lowered by one (it must not be 0).
std::string lower_last_digit(std::string digits) {
  EXPECT_NE(digits.back(), '0');
  --digits.back();
  return digits;
}

struct Case {
  int line;
  std::string literal;
  std::optional<double> expected;  // nullopt: "number out of range"
};

std::vector<Case> hard_cases() {
  const double max = Limits::max();
  const double min_normal = Limits::min();
  const double min_denormal = Limits::denorm_min();
  const double one_up = std::nextafter(1.0, 2.0);  // 1 + 2^-52
  const double two_up = std::nextafter(one_up, 2.0);

  // Exact decimal texts of points halfway between neighbouring doubles.
  // Between the largest double and 2^1024: (2^54 - 1) * 2^970, 309 digits.
  const std::string half_above_max = times_power("18014398509481983", 2, 970);
  // Between 0 and the smallest denormal: 2^-1075 = 5^1075 * 10^-1075, a 752-digit mantissa.
  const std::string half_denormal = times_power("1", 5, 1075);
  // Between 1 and 1 + 2^-52: (2^53 + 1) * 5^53 * 10^-53; and between 1 + 2^-52 and 1 + 2^-51.
  const std::string half_above_one = times_power("9007199254740993", 5, 53);
  const std::string half_above_one_up = times_power("9007199254740995", 5, 53);
  const std::string zeros_to_400(399 - half_above_one.size(), '0');
  const std::string nines_to_400(zeros_to_400.size(), '9');
  const std::string offset = std::to_string(-53 - static_cast<int>(zeros_to_400.size()) - 1);

  return {
      // Plain values and signs.
      {__LINE__, "0.0", 0.0},
      {__LINE__, "-0.0", -0.0},
      {__LINE__, "-0", -0.0},
      {__LINE__, "0e999999999999999999999", 0.0},
      {__LINE__, "-0.000e-5", -0.0},
      {__LINE__, "1.5", 1.5},
      {__LINE__, "-2.5E+3", -2500.0},
      {__LINE__, "25e-1", 2.5},
      {__LINE__, "0.1", 0.1},
      {__LINE__, "18446744073709551616", 18446744073709551616.0},
      {__LINE__, "1e00000000000000000000000000000000000000000000000000308", 1e308},
      // Halfway between two doubles: ties go to the even one; a digit far beyond decides.
      {__LINE__, "9007199254740993", 0x1p53},
      {__LINE__, "9007199254740995", 0x1.0000000000002p53},
      {__LINE__, "9007199254740993.0000000000000000000000000001", 0x1.0000000000001p53},
      {__LINE__, "9007199254740992.9999999999999999999999999999", 0x1p53},
      {__LINE__, cat({half_above_one, "e-53"}), 1.0},
      {__LINE__, cat({half_above_one_up, "e-53"}), two_up},
      {__LINE__, cat({"-", half_above_one, "e-53"}), -1.0},
      // 400-digit mantissas: halfway plus or minus one unit in the 400th digit.
      {__LINE__, cat({half_above_one, zeros_to_400, "1e", offset}), one_up},
      {__LINE__, cat({lower_last_digit(half_above_one), nines_to_400, "9e", offset}), 1.0},
      {__LINE__, cat({"1", std::string(399, '0'), "e-399"}), 1.0},
      {__LINE__, cat({"1", std::string(400, '0'), "e-100"}), 1e300},
      {__LINE__, cat({"1", std::string(400, '0'), "e-800"}), 0.0},
      {__LINE__, cat({"0.", std::string(400, '0'), "1e401"}), 1.0},
      {__LINE__, cat({std::string(400, '9'), "e-400"}), 1.0},
      // Around the largest double.
      {__LINE__, "1.7976931348623157e308", max},
      {__LINE__, "1.7976931348623158e308", max},
      {__LINE__, "-1.7976931348623158e308", -max},
      {__LINE__, "1.7976931348623159e308", std::nullopt},
      {__LINE__, half_above_max, std::nullopt},
      {__LINE__, cat({"-", half_above_max}), std::nullopt},
      {__LINE__, cat({lower_last_digit(half_above_max), ".99999999999999999999"}), max},
      {__LINE__, cat({"1", std::string(309, '0')}), std::nullopt},
      // Around the smallest normal double and among the denormals.
      {__LINE__, "2.2250738585072014e-308", min_normal},
      {__LINE__, "2.2250738585072012e-308", min_normal},
      {__LINE__, "2.2250738585072011e-308", std::nextafter(min_normal, 0.0)},
      {__LINE__, "4.9406564584124654e-324", min_denormal},
      {__LINE__, "5e-324", min_denormal},
      {__LINE__, "1.5e-323", 3 * min_denormal},
      {__LINE__, "25e-325", min_denormal},
      {__LINE__, "1000000000000000000000000000000e-340", 1e-310},
      // Below the smallest denormal: zero, with the sign kept; exactly halfway rounds to even (0).
      {__LINE__, "2.4703282292062327e-324", 0.0},
      {__LINE__, "2.4703282292062328e-324", min_denormal},
      {__LINE__, cat({half_denormal, "e-1075"}), 0.0},
      {__LINE__, cat({"-", half_denormal, "e-1075"}), -0.0},
      {__LINE__, cat({half_denormal, "0000001e-1082"}), min_denormal},
      {__LINE__, "10e-325", 0.0},
      {__LINE__, "1e-400", 0.0},
      {__LINE__, "-1e-400", -0.0},
      {__LINE__, "0.0000000000000000000000000000001e-300", 0.0},
      // Huge and tiny exponents.
      {__LINE__, "1e400", std::nullopt},
      {__LINE__, "-1.5e400", std::nullopt},
      {__LINE__, "1e99999999999999999999", std::nullopt},
      {__LINE__, "0.000001e999999999999999999", std::nullopt},
      {__LINE__, cat({"0.", std::string(400, '0'), "1e800"}), std::nullopt},
      {__LINE__, cat({"1", std::string(400, '0'), "e-50"}), std::nullopt},
      {__LINE__, "1e-999999999999999999999", 0.0},
      {__LINE__, "-1e-99999999999999999999", -0.0},
      {__LINE__, "123456789e-99999999999999999999999999999999999999999", 0.0},
      {__LINE__, cat({"1", std::string(400, '0'), "e-99999999999999999999999"}), 0.0},
  };
}

TEST(NumberParse, HardCases) {
  for (const Case& c : hard_cases()) {
    const CaseTrace trace(c.line);
    expect_conversions(c.literal, c.expected);
  }
}

TEST(NumberParse, ReadsOnlyItsSpan) {
  // A literal inside a text is not terminated: what follows it is not part of it.
  const std::string text = "1.2599999,";
  expect_conversions(std::string_view(text).substr(0, 4), 1.25);
  const std::string long_literal = cat({"1.", std::string(100, '0'), "1"});
  const std::string longer = cat({long_literal, "9999e-5]"});
  expect_conversions(std::string_view(longer).substr(0, long_literal.size()), 1.0);
}

TEST(NumberParse, LeavesErrnoAlone) {
  for (const char* literal : {"1e-400", "1e400", "4.9e-324", "1.5"}) {
    errno = 0;
    (void)parse_double_strtod(literal);
    (void)parse_double(literal);
    EXPECT_EQ(errno, 0) << literal;
  }
}

TEST(NumberParse, ReaderUsesIt) {
  auto parsed = parse("[-1e-400, 2.5e-324, 1.7976931348623158e308]", kRequestDepthLimit);
  ASSERT_TRUE(parsed.ok()) << parsed.error().detail();
  ASSERT_EQ(parsed->as_array().size(), 3u);
  EXPECT_EQ(bits(parsed->as_array()[0].as_double()), bits(-0.0));
  EXPECT_EQ(parsed->as_array()[1].as_double(), Limits::denorm_min());
  EXPECT_EQ(parsed->as_array()[2].as_double(), Limits::max());
  auto failed = parse("[1.7976931348623159e308]", kRequestDepthLimit);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "number out of range");
}

// Where setlocale() chose a decimal comma, the C locale's '.' still counts.
TEST(NumberParse, IgnoresTheLocale) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const char* chosen = nullptr;
  for (const char* name :
       {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const bool comma = std::string_view(std::localeconv()->decimal_point) == ",";
  expect_conversions("1.5", 1.5);
  expect_conversions("-2.25e-1", -0.225);
  std::setlocale(LC_NUMERIC, before.c_str());
  EXPECT_TRUE(comma) << chosen;
}

// Shortest-unique texts (17 significant digits) of random doubles come back exactly.
TEST(NumberParse, RandomDoublesRoundTrip) {
  std::mt19937_64 random(20240601);
  for (int n = 0; n < 20000; ++n) {
    const std::uint64_t pattern = random();
    double d;
    std::memcpy(&d, &pattern, sizeof d);
    if (!std::isfinite(d)) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", d);
    SCOPED_TRACE(text);
    expect_conversions(text, d);
    if (HasFailure()) return;
  }
}

// The exact decimal texts of points halfway between neighbouring doubles, and of the nearest
// long doubles on either side, which decide by the last of hundreds of digits.
TEST(NumberParse, RandomHalfwayPoints) {
  if (std::numeric_limits<long double>::digits < 55 ||
      std::numeric_limits<long double>::min_exponent > Limits::min_exponent - 60) {
    GTEST_SKIP() << "long double cannot hold the halfway points exactly";
  }
  std::mt19937_64 random(4711);
  std::vector<char> text(1400);
  auto exact = [&text](long double value) {
    // glibc prints the exact decimal expansion; 1100 digits hold every one here.
    std::snprintf(text.data(), text.size(), "%.1100Le", value);
    return std::string(text.data());
  };
  for (int n = 0; n < 600; ++n) {
    // Positive; one in four a denormal.
    const std::uint64_t pattern = random() >> (n % 4 == 0 ? 12 : 1);
    double low;
    std::memcpy(&low, &pattern, sizeof low);
    if (!std::isfinite(low) || low == Limits::max()) continue;
    const double high = std::nextafter(low, Limits::infinity());
    const long double mid = (static_cast<long double>(low) + high) / 2;
    ASSERT_GT(mid, low);
    ASSERT_LT(mid, high);
    const double even = (bits(low) & 1) == 0 ? low : high;
    const bool negative = (random() & 1) != 0;
    const std::string sign = negative ? "-" : "";
    auto signed_value = [negative](double d) { return negative ? -d : d; };
    SCOPED_TRACE(exact(mid));
    expect_conversions(cat({sign, exact(mid)}), signed_value(even));
    expect_conversions(cat({sign, exact(std::nextafter(mid, 0.0L))}), signed_value(low));
    expect_conversions(cat({sign, exact(std::nextafter(mid, 2.0L * high))}), signed_value(high));
    if (HasFailure()) return;
  }
}

#if ORVANTA_JSON_FROM_CHARS_DOUBLE
// Random literals of every shape: both conversions agree.
TEST(NumberParse, StrtodAgreesWithFromChars) {
  std::mt19937_64 random(97);
  auto digits = [&random](std::size_t count) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k) out += static_cast<char>('0' + random() % 10);
    return out;
  };
  for (int n = 0; n < 20000; ++n) {
    std::string literal = (random() & 1) != 0 ? "-" : "";
    std::string integer = digits(1 + random() % 25);
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
    literal += integer;
    if (random() % 3 != 0) {
      literal += '.';
      literal += digits(1 + random() % 30);
    }
    if (random() % 4 != 0) {
      literal += (random() & 1) != 0 ? "e" : "E";
      const char* const signs[] = {"", "+", "-", "-"};
      literal += signs[random() % 4];
      literal += std::to_string(random() % 700);
    }
    SCOPED_TRACE(literal);
    EXPECT_TRUE(same(parse_double_strtod(literal), parse_double_from_chars(literal)))
        << describe(parse_double_strtod(literal)) << " vs "
        << describe(parse_double_from_chars(literal));
    if (HasFailure()) return;
  }
}
#endif

}  // namespace
}  // namespace orvanta::json::detail
