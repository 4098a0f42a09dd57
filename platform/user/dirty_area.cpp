#include "dirty_area.h"

#include <algorithm>

namespace standin {
namespace {

// Enough to keep the pictures and every meter apart, so that the paint copies no face between
// them; past it, each rectangle more costs more to paint than the pixels it saves.
const size_t mostRectangles = 40;

long long area(const RECT& r) { return static_cast<long long>(r.right - r.left) * (r.bottom - r.top); }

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
    // The one that grows least takes it in, so that neighbours merge before distant ones.
    RECT* best = nullptr;
    long long leastGrowth = 0;
    for (RECT& d : rectangles_) {
      RECT grown = d;
      unite(grown, clipped);
      long long growth = area(grown) - area(d);
      if (!best || growth < leastGrowth) {
        best = &d;
        leastGrowth = growth;
      }
    }
    unite(*best, clipped);
  }
}

}  // namespace standin
