/*
 * Checks which line and file a location names, both through a default argument and when asked for
 * directly.
 */
#include "base/source_location.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orvanta {
namespace {

SourceLocation called_from(SourceLocation where = SourceLocation::current()) { return where; }

TEST(SourceLocation, DefaultArgumentNamesTheCaller) {
  // The call must stay on the very next line, or the expected number is wrong.
  const std::uint_least32_t line = __LINE__ + 1;
  const SourceLocation where = called_from();
  EXPECT_EQ(where.line(), line);
  // Only the end is compared, since the leading directories depend on how the compiler was given
  // the path.
  EXPECT_TRUE(std::string_view(where.file_name()).ends_with("base/source_location_test.cc"))
      << where.file_name();
}

TEST(SourceLocation, CurrentNamesItsOwnPlace) {
  constexpr SourceLocation here = SourceLocation::current();
  EXPECT_EQ(here.line(), static_cast<std::uint_least32_t>(__LINE__ - 1));
  EXPECT_EQ(SourceLocation().line(), 0u);
}

}  // namespace
}  // namespace orvanta
