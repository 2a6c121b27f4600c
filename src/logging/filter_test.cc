/*
 * Checks the filter from its text form through to its decisions. Two tables give parse_filter good
 * and bad texts and compare the directive list or the exact error, a separate test covers sorting
 * and replacement, and the last table asks parsed filters about spans and events. Each table row
 * carries its own source line, which goes into the trace together with the input. Directives are
 * compared as whole ordered lists, so a wrong position fails just as a wrong level does.
 */
#include "logging/filter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/case_trace.h"

namespace orvanta::logging {

// For readable failures: "x[{a,b}]=4", "=3" without target.
void PrintTo(const Directive& directive, std::ostream* out) {
  *out << directive.target.value_or("");
  // googletest finds this function by argument-dependent lookup, so it has to stay in the
  // namespace of Directive and outside the unnamed one below. Without field names the brackets are
  // left out, as in "x=4".
  if (!directive.fields.empty()) {
    *out << "[{";
    for (std::size_t i = 0; i < directive.fields.size(); ++i) {
      *out << (i ? "," : "") << directive.fields[i];
    }
    *out << "}]";
  }
  *out << "=" << static_cast<int>(directive.level);
}

namespace {

constexpr LevelFilter kOff = LevelFilter::kOff;
constexpr LevelFilter kError = LevelFilter::kError;
constexpr LevelFilter kWarn = LevelFilter::kWarn;
constexpr LevelFilter kInfo = LevelFilter::kInfo;
constexpr LevelFilter kDebug = LevelFilter::kDebug;
constexpr LevelFilter kTrace = LevelFilter::kTrace;

// Has no target, so it applies to every target and sorts behind the directives that name one.
Directive all(LevelFilter level) { return Directive{std::nullopt, {}, level}; }
// The order of `fields` matters to the expected values, as directives compare their names as a
// sequence, not as a set.
Directive target(std::string name, LevelFilter level, std::vector<std::string> fields = {}) {
  return Directive{std::move(name), std::move(fields), level};
}

// Repeated here because the constant in filter.cpp sits in an unnamed namespace. A change to the
// wording there fails these tests until this copy follows.
constexpr std::string_view kLevelError =
    "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", "
    "\"debug\", \"trace\", or a number 0-5";

// Expected lists have to be written in the filter's own order, most specific first, whatever the
// order in the text. Several pieces may leave one directive: ",,warn" adds ERROR twice and then
// WARN, each replacing the one before, as none has a target or field names.
TEST(ParseFilter, DirectiveSets) {
  struct Case {
    int line;
    std::string_view text;
    std::vector<Directive> directives;
  };
  const Case cases[] = {
      {__LINE__, "ERROR", {all(kError)}},
      {__LINE__, "TrAcE", {all(kTrace)}},
      {__LINE__, "off", {all(kOff)}},
      {__LINE__, "0", {all(kOff)}},
      {__LINE__, "+3", {all(kInfo)}},
      {__LINE__, "005", {all(kTrace)}},
      // The empty text is a level (ERROR), so the empty value and a trailing "," add ERROR for
      // every target, the latter replacing an earlier level without target.
      {__LINE__, "", {all(kError)}},
      {__LINE__, "debug,", {all(kError)}},
      {__LINE__, "orvanta=debug,", {target("orvanta", kDebug), all(kError)}},
      {__LINE__, ",,warn", {all(kWarn)}},
      // A word that is no level is a target at TRACE, whatever it holds.
      {__LINE__, "orvanta", {target("orvanta", kTrace)}},
      {__LINE__, "x[{a}][{b}]", {target("x[{a}][{b}]", kTrace)}},
      {__LINE__, "x[{a", {target("x[{a", kTrace)}},
      {__LINE__, "+", {target("+", kTrace)}},
      {__LINE__, "-1", {target("-1", kTrace)}},
      {__LINE__, " info", {target(" info", kTrace)}},
      {__LINE__, "x=", {target("x", kError)}},
      {__LINE__, "=debug", {all(kDebug)}},
      {__LINE__, "x[{a,,b}]=debug", {target("x", kDebug, {"a", "b"})}},
      // Commas inside a field list separate names, not directives.
      {__LINE__, "x[{a,b}]=debug,info", {target("x", kDebug, {"a", "b"}), all(kInfo)}},
      {__LINE__, "x[{a,info", {target("x[{a,info", kTrace)}},
      {__LINE__, "x[{}]=warn", {target("x", kWarn)}},
      {__LINE__, "[{status}]=info", {Directive{std::nullopt, {"status"}, kInfo}}},
      {__LINE__, "a::b=Info", {target("a::b", kInfo)}},
  };
  for (const Case& c : cases) {
    // The object needs a name to live until the end of the loop body; an unnamed temporary would
    // be gone before the checks run.
    const CaseTrace trace(c.line, c.text);
    auto filter = parse_filter(c.text);
    // A failed parse has no directives to compare, so this must be an ASSERT. It leaves the whole
    // test, and the rows after a failing one do not run.
    ASSERT_TRUE(filter.ok()) << filter.error();
    EXPECT_EQ(filter->directives(), c.directives);
  }
}

// Level errors stand alone, while errors in a directive's structure carry the "invalid filter
// directive: " prefix. Rows with two faults fix the order of the checks: extra "=" first, then the
// field list, then the level.
TEST(ParseFilter, ErrorTexts) {
  struct Case {
    int line;
    std::string_view text;
    std::string error;
  };
  const std::string directive = "invalid filter directive: ";
  // A valid piece in front does not rescue a bad one, as the rows starting with "info," show. The
  // long number is refused at its first 9, so its length never matters.
  const Case cases[] = {
      {__LINE__, "info,a=b=c", directive + "too many '=' in filter directive, expected 0 or 1"},
      {__LINE__, "x[{a=b}]=info", directive + "too many '=' in filter directive, expected 0 or 1"},
      {__LINE__, "x[{a}][{b}]=info",
       directive + "too many '[{' in filter directive, expected 0 or 1"},
      {__LINE__, "x[{a=info", directive + "expected fields list to end with '}]'"},
      {__LINE__, "x[{a}]]=info", directive + "expected fields list to end with '}]'"},
      // The field list is looked at before the level.
      {__LINE__, "x[{a=bogus", directive + "expected fields list to end with '}]'"},
      // A number is a level even without "=", so one above 5 is no target but an error.
      {__LINE__, "6", std::string(kLevelError)},
      {__LINE__, "+6", std::string(kLevelError)},
      {__LINE__, "x=6", std::string(kLevelError)},
      {__LINE__, "x=+", std::string(kLevelError)},
      {__LINE__, "x=verbose", std::string(kLevelError)},
      {__LINE__, "info,x=99999999999999999999999", std::string(kLevelError)},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line, c.text);
    auto filter = parse_filter(c.text);
    ASSERT_FALSE(filter.ok());
    EXPECT_EQ(filter.error(), c.error);
  }
}

TEST(ParseFilter, MostSpecificFirstAndTheLaterOfTwoEqualDirectivesWins) {
  // Nine directives go in and eight remain: "orvanta=error" replaces "orvanta=warn", as both have
  // the same target and no field names.
  auto filter = parse_filter(
      "info,orvanta=warn,b=debug,orvanta[{status}]=trace,orvanta::http=debug,a=debug,"
      "orvanta=error,orvanta[{b,a}]=info,orvanta[{a,b}]=info");
  ASSERT_TRUE(filter.ok()) << filter.error();
  // The target of 13 characters leads, then the four of 7 characters by field count 2, 2, 1, 0,
  // then those of 1 character. Ties run in descending text order, so "b" precedes "a". The lists
  // {b,a} and {a,b} name the same fields but count as different directives, so both stay.
  const std::vector<Directive> expected = {
      target("orvanta::http", kDebug),
      target("orvanta", kInfo, {"b", "a"}),
      target("orvanta", kInfo, {"a", "b"}),
      target("orvanta", kTrace, {"status"}),
      target("orvanta", kError),
      target("b", kDebug),
      target("a", kDebug),
      all(kInfo),
  };
  EXPECT_EQ(filter->directives(), expected);
  // The maximum comes from the `status` directive in the middle of the list, so looking at the
  // first or last entry alone would not find it.
  EXPECT_EQ(filter->max_level(), kTrace);
  EXPECT_EQ(Filter::default_filter().directives(), std::vector<Directive>{all(kInfo)});
  EXPECT_EQ(Filter().max_level(), kOff);
}

// Each row parses its filter text first, so these cases rely on the parser as well as on the two
// decision methods.
TEST(Filter, Decisions) {
  struct Case {
    int line;
    std::string_view filter;
    bool event;  // false: a span
    Level level;
    std::string_view target;
    std::vector<std::string_view> fields;
    bool passes;
  };
  using L = Level;
  // In the rows with "x[{status}]=trace,info", an event with only `latency` skips the first
  // directive and falls to INFO: DEBUG is refused and INFO passes. The span row gets TRACE from
  // that first directive although it has no fields.
  const Case cases[] = {
      {__LINE__, "info", true, L::kInfo, "orvanta::x", {}, true},
      {__LINE__, "info", true, L::kDebug, "orvanta::x", {}, false},
      {__LINE__, "info", true, L::kError, "orvanta::x", {}, true},
      {__LINE__, "off", true, L::kError, "orvanta::x", {}, false},
      // The more specific directive decides, also when it is less verbose.
      {__LINE__,
       "orvanta=trace,orvanta::http=error",
       true,
       L::kDebug,
       "orvanta::http::server",
       {},
       false},
      {__LINE__, "orvanta=trace,orvanta::http=error", true, L::kDebug, "orvanta::model", {}, true},
      // Targets match as plain text prefixes; no directive applying, nothing passes.
      {__LINE__, "orv=trace", true, L::kTrace, "orvanta::x", {}, true},
      {__LINE__, "orvanta::http=trace", true, L::kError, "orvanta::handlers", {}, false},
      {__LINE__, "orvanta::http=trace", true, L::kError, "orvanta", {}, false},
      // Field names apply to events only: an event lacking one skips the directive.
      {__LINE__, "x[{status}]=trace,info", true, L::kDebug, "x", {"latency", "status"}, true},
      {__LINE__, "x[{status}]=trace,info", true, L::kDebug, "x", {"latency"}, false},
      {__LINE__, "x[{status}]=trace,info", true, L::kInfo, "x", {"latency"}, true},
      {__LINE__, "x[{status,body}]=trace", true, L::kTrace, "x", {"status"}, false},
      {__LINE__, "x[{status}]=trace,info", false, L::kDebug, "x", {}, true},
      {__LINE__, "x[{message}]=trace", true, L::kTrace, "x", {}, true},
      // A span is decided like an event, by its own level and target.
      {__LINE__,
       "orvanta::request_trace::started=debug",
       false,
       L::kDebug,
       "orvanta::request_trace::span",
       {},
       false},
      {__LINE__,
       "orvanta::request_trace=debug",
       false,
       L::kDebug,
       "orvanta::request_trace::span",
       {},
       true},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line, c.filter);
    auto filter = parse_filter(c.filter);
    ASSERT_TRUE(filter.ok()) << filter.error();
    // Only event rows use `fields`; in a span row the list has no effect on the result.
    const bool passes = c.event ? filter->allows_event(c.level, c.target, c.fields)
                                : filter->allows_span(c.level, c.target);
    EXPECT_EQ(passes, c.passes);
  }
  const std::vector<std::string_view> none;
  // Without directives no level is low enough to pass, not even ERROR.
  EXPECT_FALSE(Filter().allows_event(Level::kError, "x", none));
  EXPECT_FALSE(Filter().allows_span(Level::kError, "x"));
}

}  // namespace
}  // namespace orvanta::logging
