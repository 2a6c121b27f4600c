/*
 * Checks how read_settings turns the two environment values into a filter, a colour flag and a
 * warning. The values are passed as plain strings, so the tests neither change the process
 * environment nor install a log.
 */
#include <gtest/gtest.h>

#include "logging/internal/settings.h"

namespace orvanta::logging::internal {
namespace {

TEST(Settings, FromTheEnvironment) {
  Settings unset = read_settings(nullptr, nullptr);
  EXPECT_EQ(unset.filter.directives(), Filter::default_filter().directives());
  EXPECT_TRUE(unset.colour);
  EXPECT_EQ(unset.warning, "");

  EXPECT_TRUE(read_settings(nullptr, "").colour);
  EXPECT_FALSE(read_settings(nullptr, "1").colour);
  // Only emptiness counts, not the value: "0" turns colour off just as "1" does.
  EXPECT_FALSE(read_settings(nullptr, "0").colour);

  // An empty value counts as set: it is parsed, and without a warning.
  Settings empty = read_settings("", nullptr);
  EXPECT_EQ(empty.filter.max_level(), LevelFilter::kError);
  EXPECT_EQ(empty.warning, "");

  Settings bad = read_settings("info,a=b=c", nullptr);
  // One bad directive discards the whole filter, the valid "info" before it included.
  EXPECT_TRUE(bad.filter.directives().empty());
  EXPECT_EQ(bad.warning,
            "Ignoring `ORVANTA_LOG=\"info,a=b=c\"`: invalid filter directive: too many '=' in "
            "filter directive, expected 0 or 1\n");
  EXPECT_EQ(read_settings("x=\"6\"", nullptr).warning,
            "Ignoring `ORVANTA_LOG=\"x=\\\"6\\\"\"`: error parsing level filter: expected one of "
            "\"off\", \"error\", \"warn\", \"info\", \"debug\", \"trace\", or a number 0-5\n");

  // The byte FF cannot occur in UTF-8; the warning shows it as \xFF.
  Settings not_unicode = read_settings("debug\xff", nullptr);
  EXPECT_EQ(not_unicode.filter.directives(), Filter::default_filter().directives());
  EXPECT_EQ(not_unicode.warning,
            "Ignoring `ORVANTA_LOG`: environment variable was not valid unicode: \"debug\\xFF\"\n");
}

}  // namespace
}  // namespace orvanta::logging::internal
