/*
 * Runs each path through both splitting functions and checks that directory and file name agree on
 * where the last slash is.
 */
#include "base/path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/testing/case_trace.h"

namespace orvanta {
namespace {

TEST(Path, DirectoryAndFileName) {
  struct Case {
    int line;
    std::string_view path;
    std::string directory;
    std::string_view file_name;
  };
  // "/data.json" has its slash at index 0, where plain cutting would give an empty directory;
  // "app/" ends in a slash, so its file name is empty.
  const Case cases[] = {
      {__LINE__, "data.json", ".", "data.json"},
      {__LINE__, "/data.json", "/", "data.json"},
      {__LINE__, "./data.json", ".", "data.json"},
      {__LINE__, "/srv/app/data.json", "/srv/app", "data.json"},
      {__LINE__, "app/data.json", "app", "data.json"},
      {__LINE__, "app/", "app", ""},
      {__LINE__, "", ".", ""},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    EXPECT_EQ(directory_of(c.path), c.directory);
    EXPECT_EQ(file_name_of(c.path), c.file_name);
  }
}

}  // namespace
}  // namespace orvanta
