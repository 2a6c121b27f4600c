#include "http/media_type.h"

#include <gtest/gtest.h>

#include <string_view>

#include "base/testing/case_trace.h"

namespace orvanta::http {
namespace {

TEST(JsonContentType, TypeSubtypeAndParameters) {
  struct Case {
    int line;
    std::string_view value;
    bool json;
  };
  const Case cases[] = {
      // What names JSON: application/json or a "+json" subtype, letter case aside.
      {__LINE__, "application/json", true},
      {__LINE__, "Application/JSON", true},
      {__LINE__, "application/merge-patch+json", true},
      {__LINE__, "application/+json", true},
      {__LINE__, "application/a+b+JSON", true},
      {__LINE__, "text/json", false},
      {__LINE__, "application/jsonp", false},
      {__LINE__, "application/json+xml", false},
      {__LINE__, "application/json+", false},
      {__LINE__, "applications/json", false},
      // Blanks before the type, after the subtype and around each ";", never inside the type.
      {__LINE__, " \tapplication/json \t", true},
      {__LINE__, "application /json", false},
      {__LINE__, "application/ json", false},
      {__LINE__, "application/json garbage", false},
      // Parameters: token or quoted values, a last ";" allowed, each one well-formed.
      {__LINE__, "application/json; charset=utf-8", true},
      {__LINE__, "application/json;charset=\"utf-8\"", true},
      {__LINE__, "application/json ; a=b ;c=\"d;e=f\\\"\" ; ", true},
      {__LINE__, "application/json;", true},
      {__LINE__, "application/json;a=\"x\\\t\"", true},
      {__LINE__, "application/json;;", false},
      {__LINE__, "application/json;a", false},
      {__LINE__, "application/json;a=", false},
      {__LINE__, "application/json;a =b", false},
      {__LINE__, "application/json;a= b", false},
      {__LINE__, "application/json;=b", false},
      {__LINE__, "application/json;a=b c", false},
      {__LINE__, "application/json;a=\"b", false},
      {__LINE__, "application/json;a=\"b\\\"", false},
      {__LINE__, "application/json;a=\"b\"c", false},
      {__LINE__, "application/json;a=b/c", false},
      // Missing parts, and bytes that no field value may hold, even inside quotes.
      {__LINE__, "", false},
      {__LINE__, " ", false},
      {__LINE__, "application", false},
      {__LINE__, "application/", false},
      {__LINE__, "/json", false},
      {__LINE__, "application/json;a=\"\x01\"", false},
      {__LINE__, "application/json;a=\"\x7f\"", false},
      {__LINE__, "application/json;a=\"\xc3\xa9\"", false},
      {__LINE__, "application/json\r\n", false},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    EXPECT_EQ(is_json_content_type(c.value), c.json) << c.value;
  }
}

}  // namespace
}  // namespace orvanta::http
