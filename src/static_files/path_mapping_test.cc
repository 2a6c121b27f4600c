/*
 * Runs raw request paths through the mapping from one table, first those accepted, with the
 * relative path expected, then those refused. The mapping works on text alone, so none of the
 * paths has to exist.
 */
#include "static_files/internal/path_mapping.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/testing/case_trace.h"

namespace orvanta::static_files::internal {
namespace {

TEST(MapRequestPath, Cases) {
  struct Case {
    // Filled from __LINE__ and given to the trace, so that a failure in the shared loop can be led
    // back to its row.
    int line;
    std::string_view raw;
    std::optional<std::string> mapped;  // nullopt: invalid
  };
  // The length in std::string("a\0b", 3) is needed, as the literal alone would end at the NUL.
  const Case cases[] = {
      {__LINE__, "/", ""},
      {__LINE__, "/index.html", "index.html"},
      {__LINE__, "//a//b/", "a/b"},
      {__LINE__, "/app.js/", "app.js"},
      {__LINE__, "/./a/./b/.", "a/b"},
      {__LINE__, "/a%2Fb", "a/b"},
      {__LINE__, "/a%2fb%2F", "a/b"},
      {__LINE__, "/a+b%20c", "a+b c"},
      {__LINE__, "/%41%", "A%"},
      {__LINE__, "/caf%C3%A9", "caf\xC3\xA9"},
      {__LINE__, "/a%5c..%5cb", "a\\..\\b"},  // a backslash is an ordinary byte here
      {__LINE__, "/...", "..."},
      {__LINE__, "/a%00b", std::string("a\0b", 3)},
      // Invalid: escapes from the directory, a root component, bytes that are not UTF-8.
      {__LINE__, "/..", std::nullopt},
      {__LINE__, "/../secret", std::nullopt},
      {__LINE__, "/a/../b", std::nullopt},
      {__LINE__, "/%2e%2e/secret", std::nullopt},
      {__LINE__, "/%2E%2e/secret", std::nullopt},
      {__LINE__, "/a/..%2fb", std::nullopt},
      {__LINE__, "/a/..%2Fb", std::nullopt},
      {__LINE__, "/%2Fetc/passwd", std::nullopt},
      {__LINE__, "///%2fetc/passwd", std::nullopt},
      {__LINE__, "/%FF", std::nullopt},
      {__LINE__, "/%C0%AE%C0%AE/secret", std::nullopt},  // overlong "."
      {__LINE__, "/%ED%A0%80", std::nullopt},            // a surrogate
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line, c.raw);
    // Comparing optionals keeps an empty path apart from a refusal: "/" maps to "", "/.." to
    // nullopt.
    EXPECT_EQ(map_request_path(c.raw), c.mapped);
  }
}

}  // namespace
}  // namespace orvanta::static_files::internal
