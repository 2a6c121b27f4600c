/*
 * One buffer is filled, grown and then moved twice, with its size and address followed at each
 * step, so later checks depend on the state earlier ones leave.
 */
#include "base/mapped_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <utility>

namespace orvanta {
namespace {

TEST(MappedBuffer, GrowKeepsTheBytesAskedForAndAMoveHandsTheMemoryOver) {
  MappedBuffer buffer(4096);
  ASSERT_FALSE(buffer.empty());
  EXPECT_EQ(buffer.size(), 4096u);
  // Exactly 13 bytes are copied, without the terminator. grow(4) then keeps "kept" and doubles
  // 4096 to 8192.
  std::memcpy(buffer.data(), "kept, dropped", 13);
  buffer.grow(4);
  ASSERT_EQ(buffer.size(), 8192u);
  // The bytes past those kept are fresh pages: zeros.
  EXPECT_EQ(std::string_view(buffer.data(), 6), std::string_view("kept\0\0", 6));
  EXPECT_EQ(buffer.data()[8191], '\0');

  // Comparing addresses shows that a move passes on the same memory instead of copying it.
  char* const memory = buffer.data();
  MappedBuffer moved(std::move(buffer));
  EXPECT_TRUE(buffer.empty());  // NOLINT(bugprone-use-after-move): documented to be empty
  EXPECT_EQ(moved.data(), memory);
  MappedBuffer assigned = MappedBuffer::try_map(4096);
  assigned = std::move(moved);
  EXPECT_EQ(assigned.data(), memory);
  EXPECT_EQ(assigned.span().size(), 8192u);
  EXPECT_TRUE(MappedBuffer().empty());
}

}  // namespace
}  // namespace orvanta
