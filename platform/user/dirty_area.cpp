#include "dirty_area.h"

#include <algorithm>

namespace standin {
namespace {

// Enough to keep the pictures, the level meters and each band row apart; a region of more
// rectangles costs more to paint than the pixels it saves.
const size_t mostRectangles = 8;

bool touches(const RECT& a, const RECT& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

void unite(RECT& into, const RECT& r) {
  if (into.left >= into.right || into.top >= into.bottom) {
    into = r;
    return;
  }
  into.left = std::min(into.left, r.left);
  into.top = std::min(into.top, r.top);
  into.right = std::max(into.right, r.right);
  into.bottom = std::max(into.bottom, r.bottom);
}

void DirtyArea::add(const RECT& r, int width, int height) {
  RECT clipped{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, width),
               std::min<LONG>(r.bottom, height)};
  if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) return;
  auto near = std::find_if(rectangles_.begin(), rectangles_.end(), [&](const RECT& d) { return touches(d, clipped); });
  if (near != rectangles_.end()) {
    unite(*near, clipped);
  } else if (rectangles_.size() < mostRectangles) {
    rectangles_.push_back(clipped);
  } else {
    unite(rectangles_.back(), clipped);
  }
}

}  // namespace standin
