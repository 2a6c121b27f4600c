// Tables of test cases: each case holds the line it is written on (__LINE__), and the loop over
// them opens a CaseTrace for the case at hand, so that every failure in that turn of the loop
// names the case's own place ("file:line"), where an editor or a terminal can jump to it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/source_location.h"

namespace orvanta {

class CaseTrace {
 public:
  // `line`: the case's; `what`: shown after it (the case's input, say). The file is the one of
  // the loop, which the table stands in.
  explicit CaseTrace(int line, std::string_view what = "case",
                     SourceLocation loop = SourceLocation::current())
      : trace_(loop.file_name(), line, std::string(what)) {}
  CaseTrace(const CaseTrace&) = delete;
  CaseTrace& operator=(const CaseTrace&) = delete;

 private:
  ::testing::ScopedTrace trace_;
};

}  // namespace orvanta
