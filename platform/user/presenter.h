// How windows reach the screen. The presentation paints the window model at frame rate and turns
// the user's input into standin::keyInput / mouseInput calls. Without one, nothing is shown and
// the message loop waits on the queue alone.
#pragma once
#include <windows.h>

namespace standin {

class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void windowShown(HWND window) = 0;
  virtual void windowDestroyed(HWND window) = 0;
  virtual void windowChanged(HWND window) = 0;  // the top-level window; paint at the next frame
  // Handles pending input; with wait, blocks until input or wake() arrives.
  virtual void processEvents(bool wait) = 0;
  virtual void wake() = 0;  // any thread
};

void setPresenter(Presenter* presenter);
Presenter* presenter();
}  // namespace standin
