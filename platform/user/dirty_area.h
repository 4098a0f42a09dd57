// The changed part of a window as a few rectangles, so that pictures and meters far apart do
// not make the whole window repaint. Rectangles that touch are united; past the limit the one
// that grows least takes a new one in.
#pragma once
#include <windows.h>

#include <vector>

namespace standin {

class DirtyArea {
 public:
  // Clipped to bounds (0, 0, width, height) first; an empty result adds nothing.
  void add(const RECT& r, int width, int height);
  const std::vector<RECT>& rectangles() const { return rectangles_; }
  bool empty() const { return rectangles_.empty(); }
  void clear() { rectangles_.clear(); }

 private:
  std::vector<RECT> rectangles_;
};

// Grows into to hold r as well; an empty into becomes r.
void unite(RECT& into, const RECT& r);
}  // namespace standin
