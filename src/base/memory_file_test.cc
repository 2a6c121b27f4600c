#include "base/memory_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

#if defined(ORVANTA_NO_MEMORY_FILES)

TEST(MemoryFile, NoneInABuildWithout) {
  EXPECT_FALSE(MemoryFile::available());
  EXPECT_FALSE(MemoryFile::create("test").valid());
}

#else

std::string read_all(int fd, std::size_t size) {
  std::string out(size + 1, '\0');
  const ssize_t got = ::pread(fd, out.data(), out.size(), 0);
  out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return out;
}

TEST(MemoryFile, HoldsThePiecesInOrderAndIsSealedAgainstAnyChange) {
  ASSERT_TRUE(MemoryFile::available());
  MemoryFile file = MemoryFile::create("test");
  ASSERT_TRUE(file.valid());
  // More pieces than one call takes, some of them empty, and one larger than a page.
  std::vector<std::string> texts;
  std::string expected;
  for (int i = 0; i < 2500; ++i) {
    texts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + ",");
  }
  texts.push_back(std::string(70000, 'x'));
  std::vector<std::string_view> pieces(texts.begin(), texts.end());
  for (const std::string& text : texts) expected += text;
  ASSERT_TRUE(file.append(std::span(pieces).first(1500)));
  ASSERT_TRUE(file.append(std::span(pieces).subspan(1500)));
  EXPECT_EQ(file.size(), expected.size());
  ASSERT_TRUE(file.seal());
  EXPECT_EQ(read_all(file.fd(), expected.size()), expected);

  // Sealed: no byte can be changed or added, nor the size cut.
  EXPECT_EQ(::pwrite(file.fd(), "y", 1, 0), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(::write(file.fd(), "y", 1), -1);
  EXPECT_EQ(::ftruncate(file.fd(), 1), -1);
  EXPECT_EQ(read_all(file.fd(), expected.size()), expected);
  // Closed on exec, like every descriptor the server opens.
  EXPECT_EQ(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  MemoryFile moved = std::move(file);
  EXPECT_FALSE(file.valid());  // NOLINT(bugprone-use-after-move): documented to be empty
  EXPECT_EQ(moved.size(), expected.size());
}

#endif

}  // namespace
}  // namespace orvanta
