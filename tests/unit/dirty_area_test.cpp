#include <gtest/gtest.h>

#include "user/dirty_area.h"

namespace {

using standin::DirtyArea;

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(DirtyAreaTest, ClipsUnitesTouchingRectanglesAndKeepsDistantOnesApart) {
  DirtyArea area;
  area.add(RECT{-5, -5, 10, 10}, 100, 50);    // clipped to the window
  area.add(RECT{10, 0, 20, 5}, 100, 50);      // touches the first: united
  area.add(RECT{60, 40, 120, 60}, 100, 50);   // far away: a rectangle of its own, clipped
  area.add(RECT{200, 200, 300, 300}, 100, 50);  // wholly outside: nothing
  ASSERT_EQ(area.rectangles().size(), 2u);
  EXPECT_TRUE(same(area.rectangles()[0], RECT{0, 0, 20, 10}));
  EXPECT_TRUE(same(area.rectangles()[1], RECT{60, 40, 100, 50}));
}

// Forty rectangles apart fill the area; the next ones go to the neighbour that grows least,
// wherever it is in the list, never to a far one.
TEST(DirtyAreaTest, PastTheLimitTheNearestRectangleGrows) {
  DirtyArea area;
  for (int i = 0; i < 40; ++i) area.add(RECT{i * 10, 0, i * 10 + 5, 5}, 1000, 100);
  ASSERT_EQ(area.rectangles().size(), 40u);
  area.add(RECT{56, 0, 57, 5}, 1000, 100);    // just right of the sixth
  area.add(RECT{0, 60, 5, 65}, 1000, 100);    // below the first, far from the others
  ASSERT_EQ(area.rectangles().size(), 40u);
  EXPECT_TRUE(same(area.rectangles()[5], RECT{50, 0, 57, 5}));
  EXPECT_TRUE(same(area.rectangles()[0], RECT{0, 0, 5, 65}));
  EXPECT_TRUE(same(area.rectangles().back(), RECT{390, 0, 395, 5}));
  area.clear();
  EXPECT_TRUE(area.empty());
}

}  // namespace
