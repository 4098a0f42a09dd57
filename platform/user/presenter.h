// How windows reach the screen. The presentation paints the window model at frame rate and turns
// the user's input into standin::keyInput / mouseInput calls; what it needs to know of changes it
// is told here and keeps on its own side. Without one, nothing is shown and the message loop
// waits on the queue alone.
#pragma once
#include <windows.h>

#include <cstdint>

namespace standin {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // What is shown hears of these; a presentation that shows nothing (the headless one, a test's)
  // leaves them as they are.
  virtual void windowShown(HWND) {}
  virtual void windowDestroyed(HWND) {}
  // Taken off the screen at once (an ended dialog waits for its own loop to be destroyed).
  virtual void windowHidden(HWND) {}
  // Drawing calls changed these pixels of a top-level window's surface (its client pixels).
  virtual void surfaceChanged(HWND, const RECT&) {}
  // A copy waiting to be drawn will write all of this; what it changes comes through
  // surfaceChanged as it is drawn, by the next GdiFlush at the latest.
  virtual void surfaceCopyComing(HWND, const RECT&) {}
  // A control changed its look: its position, state or focus.
  virtual void controlChanged(HWND) {}
  // Only part of a control looks different, in its dialog's client pixels (a bar's track between
  // its old and new length; empty where the length in pixels stayed).
  virtual void controlPartChanged(HWND control, const RECT&) { controlChanged(control); }
  // Handles pending input; with wait, blocks until input or wake() arrives.
  virtual void processEvents(bool wait) = 0;
  // Handles pending input, waiting no longer than this for more (the layer's timers).
  virtual void processEventsFor(int milliseconds) {
    (void)milliseconds;
    processEvents(false);
  }
  virtual void wake() = 0;  // any thread
  // The device's notices wait for a frame: this long after the last one began. While nothing is
  // on screen the frames come seldom, the device's ring keeping what arrives meanwhile.
  virtual int64_t framePeriodUs() { return 16667; }
  // A frame is due and messages wait: handles them all (drainQueue), then paints once.
  virtual void frameDue();
};

void setPresenter(Presenter* presenter);  // null: the headless one
Presenter* presenter();
}  // namespace standin
