#include "http/entity_tag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/case_trace.h"

namespace orvanta::http {
namespace {

TEST(IfMatch, NoFieldIsNoPrecondition) {
  Request request;
  request.headers = {{"if-none-match", "\"v1\""}};
  EXPECT_FALSE(IfMatch::of(request).has_value());
}

TEST(IfMatch, ListsAndStrongComparison) {
  struct Case {
    int line;
    std::vector<std::string_view> fields;  // the values of the request's If-Match fields
    bool passes;                           // for the current tag v1
  };
  const Case cases[] = {
      {__LINE__, {"\"v1\""}, true},
      {__LINE__, {"*"}, true},
      {__LINE__, {"\"v0\", \"v1\""}, true},
      {__LINE__, {"\"v0\",\"v1\""}, true},
      {__LINE__, {" , \"v1\" ,, "}, true},     // empty list elements are allowed
      {__LINE__, {"\"v0\"", "\"v1\""}, true},  // several fields make one list
      {__LINE__, {"W/\"v0\", \"v1\""}, true},
      {__LINE__, {"\"v0\""}, false},
      {__LINE__, {"\"V1\""}, false},  // tags compare byte for byte
      {__LINE__, {"\"v1 \""}, false},
      {__LINE__, {"W/\"v1\""}, false},  // weak tags never match strongly
      {__LINE__, {"w/\"v1\""}, false},
      {__LINE__, {""}, false},  // an empty list
      {__LINE__, {"\"\""}, false},
      // Malformed fields: nothing passes them.
      {__LINE__, {"v1"}, false},
      {__LINE__, {"\"v1"}, false},
      {__LINE__, {"\"v1\" \"v0\""}, false},
      {__LINE__, {"\"v1\"x"}, false},
      {__LINE__, {"\"v\"1\""}, false},
      {__LINE__, {"\"v1\", *"}, false},
      {__LINE__, {"\"v1\"", "bad"}, false},
      {__LINE__, {"*", "bad"}, false},
      // "*" is valid alone only: beside a tag or a second "*" in other fields too.
      {__LINE__, {"*", "\"v1\""}, false},
      {__LINE__, {"\"v1\"", "*"}, false},
      {__LINE__, {"W/\"v0\"", "*"}, false},
      {__LINE__, {"*", "*"}, false},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    Request request;
    for (std::string_view value : c.fields) request.headers.push_back({"If-Match", value});
    const std::optional<IfMatch> condition = IfMatch::of(request);
    ASSERT_TRUE(condition.has_value());
    EXPECT_EQ(condition->passes("v1"), c.passes);
  }
}

TEST(IfMatch, TagsMayHoldAnyVisibleByteButTheQuote) {
  Request request;
  request.headers = {{"if-match", "\"2030-01-16T09:00:00.123+x!\xC3\xA9\""}};
  EXPECT_TRUE(IfMatch::of(request)->passes("2030-01-16T09:00:00.123+x!\xC3\xA9"));
}

}  // namespace
}  // namespace orvanta::http
