/*
 * Checks decoding against a table of whole inputs and outputs, mostly escapes that are cut short,
 * malformed or at the very end.
 */
#include "base/percent.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/testing/case_trace.h"

namespace orvanta {
namespace {

TEST(PercentDecode, Cases) {
  struct Case {
    int line;
    std::string_view in;
    std::string out;
  };
  // In "%%41" the first "%" is followed by "%4", so it is kept and the scan goes on to decode
  // "%41". The NUL case gives its length because a plain literal would end at the NUL.
  const Case cases[] = {
      {__LINE__, "", ""},
      {__LINE__, "plain+text", "plain+text"},
      {__LINE__, "%2e%2E%2f%2F", "..//"},
      {__LINE__, "%41%4a%4A", "AJJ"},
      {__LINE__, "%", "%"},
      {__LINE__, "%4", "%4"},
      {__LINE__, "a%4", "a%4"},
      {__LINE__, "%4g%g4", "%4g%g4"},
      {__LINE__, "%%41", "%A"},
      {__LINE__, "%00x", std::string("\0x", 2)},
      {__LINE__, "%FF%c3%a9", "\xFF\xC3\xA9"},
      {__LINE__, "end%41", "endA"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    EXPECT_EQ(percent_decode(c.in), c.out);
  }
}

}  // namespace
}  // namespace orvanta
