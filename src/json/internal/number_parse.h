// The conversion of JSON number literals to double, correctly rounded (to nearest, ties to even).
//
// std::from_chars for double is used where the C++ library has it. libc++ (the Android NDK's C++
// library) lacks it in the versions the NDK ships, so there strtod in the C locale does the
// conversion; which one is chosen at compile time, and the tests compare the two where both
// exist.
#pragma once

#include <optional>
#include <string_view>
#include <version>

#if defined(__cpp_lib_to_chars) && !defined(_LIBCPP_VERSION)
#define ORVANTA_JSON_FROM_CHARS_DOUBLE 1
#else
#define ORVANTA_JSON_FROM_CHARS_DOUBLE 0
#endif

namespace orvanta::json::detail {

// For `literal`, a number already checked against the JSON grammar: the nearest double, ±0.0
// when its magnitude rounds below the smallest denormal, nullopt when it rounds beyond the
// largest finite double ("number out of range").
std::optional<double> parse_double(std::string_view literal);

// The two conversions parse_double chooses between.
std::optional<double> parse_double_strtod(std::string_view literal);
#if ORVANTA_JSON_FROM_CHARS_DOUBLE
std::optional<double> parse_double_from_chars(std::string_view literal);
#endif

}  // namespace orvanta::json::detail
