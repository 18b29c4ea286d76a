#include "platform/key_queue.h"

#include <gtest/gtest.h>

namespace nuva {
namespace {

// The queue keeps a change of window past the bound (once in a row): the picture must be
// painted whole again after it.
TEST(KeyQueueTest, KeepsAChangeOfWindowPastTheBound) {
  KeyQueue queue;
  for (std::size_t k = 0; k < kKeyQueueLength; ++k) EXPECT_TRUE(queue.Push(PlainKey('a')));
  EXPECT_FALSE(queue.Push(PlainKey('b')));
  EXPECT_FALSE(queue.Push(MouseEvent(MouseButton::kLeft, true, 1, 1)));
  EXPECT_TRUE(queue.Push(ResizeEvent()));
  EXPECT_TRUE(queue.Push(ResizeEvent()));
  EXPECT_EQ(queue.Size(), kKeyQueueLength + 1);
  for (std::size_t k = 0; k < kKeyQueueLength; ++k) EXPECT_EQ(queue.Pop(), PlainKey('a'));
  EXPECT_EQ(queue.Pop(), ResizeEvent());
  EXPECT_EQ(queue.Pop(), std::nullopt);
  EXPECT_TRUE(queue.Push(PlainKey('c')));  // round the ring
  EXPECT_EQ(queue.Pop(), PlainKey('c'));
  EXPECT_TRUE(queue.Empty());
}

}  // namespace
}  // namespace nuva
