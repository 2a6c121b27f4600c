/*
 * Runs replace_file on real files in a temporary directory, with content sources that either hand
 * over a fixed text or fail partway. One test follows a successful save through the new content,
 * the kept old file and the returned descriptors. The other provokes a failure at several steps,
 * each in a fresh directory, and checks the reported step and number and what is left on disk.
 */
#include "storage/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"
#include "base/testing/temp_dir.h"

namespace orvanta::storage {
namespace {

namespace fs = std::filesystem;

ContentSource text_source(std::string text) {
  return [text](const ContentWriter& write, bool) { return write(text); };
}

TEST(ReplaceFile, WritesTheNewContentAndKeepsTheOldUnderTheSuffix) {
  const TempDir dir;
  dir.write("data.json", "old");
  auto replaced = replace_file(dir.file("data.json"), text_source("new"), ".kept");
  ASSERT_TRUE(replaced.ok()) << describe(replaced.error().step);
  EXPECT_EQ(dir.read("data.json"), "new");
  EXPECT_EQ(replaced->kept_as, dir.file("data.json.kept"));
  EXPECT_EQ(dir.read("data.json.kept"), "old");
  EXPECT_EQ(replaced->in_place_because, 0);
  EXPECT_TRUE(replaced->replaced.valid());
  char read_back[4] = {};
  // The descriptor is a duplicate sharing its offset with the one that wrote, so it stands at 3,
  // the end of the file; reading at an explicit offset 0 still finds the content.
  ASSERT_EQ(::pread(replaced->written.get(), read_back, 3, 0), 3);
  EXPECT_EQ(std::string(read_back), "new");
}

// Each failure names the step that failed with the system's error, and leaves the old file and
// no temporary file behind.
TEST(ReplaceFile, AFailureNamesItsStep) {
  const ContentSource failing = [](const ContentWriter& write, bool) -> Status<int> {
    // These bytes reach the temporary file before the failure, so the case also needs the partly
    // written file removed.
    ORVANTA_TRY(write("half of it"));
    return fail(EIO);
  };
  struct Case {
    int line;
    std::string name;  // what is replaced, in a directory prepared as below
    ContentSource content;
    Step step;
    int number;
  };
  const Case cases[] = {
      {__LINE__, "directory", text_source("x"), Step::kOpenFile, EISDIR},
      {__LINE__, "missing/data.json", text_source("x"), Step::kCreateTemporary, ENOENT},
      {__LINE__, "loop", text_source("x"), Step::kResolveLinks, ELOOP},
      // No error number tells this one: its text does.
      {__LINE__, "fifo", text_source("x"), Step::kCheckKind, 0},
      {__LINE__, "data.json", failing, Step::kWriteContent, EIO},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line, c.name);
    const TempDir dir;
    fs::create_directory(dir.file("directory"));
    // The link names itself, so each hop yields the same path until resolve_links gives up after
    // 40.
    fs::create_symlink("loop", dir.file("loop"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    dir.write("data.json", "old");
    auto replaced = replace_file(dir.file(c.name), c.content);
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(describe(replaced.error().step), describe(c.step));
    EXPECT_EQ(replaced.error().number, c.number);
    if (c.number == 0) {
      EXPECT_EQ(replaced.error().message(), dir.file("fifo") + " is a FIFO, not a regular file");
    }
    EXPECT_EQ(dir.read("data.json"), "old");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& file : fs::directory_iterator(dir.path())) ++files;
    // The directory, the link, the FIFO and data.json; a leftover temporary file would make five.
    EXPECT_EQ(files, 4u);
  }
}

}  // namespace
}  // namespace orvanta::storage
