// The one message queue of the UI thread: PostMessageA from any thread, SendMessageA synchronous.
// Key messages pass the dialog manager before they reach the focused control.
//
// The device's data notices (MM_WIM_DATA) are handed over once a frame, as the platform's own
// drivers complete wave-in buffers in bursts: posting one wakes the UI thread only when a frame
// period has passed since the last frame began and no wake is on its way already. A frame then
// dispatches every waiting message in order, one dispatch each, those posted meanwhile too (a
// re-queued buffer refilled from the device's ring at once), and the presentation paints once.
// Any other message wakes the loop at once and takes everything before it along, in order. A
// fallback, two frame periods after a frame, hands over what was posted after it when
// deliveries stop.
#pragma once
#include <windows.h>

#include <cstdint>

namespace standin {

bool dispatchOne(bool wait);  // false when nothing was dispatched
void dispatchPending();       // everything queued now, paced or not, and due timers

// UI thread: a frame begins now. Dispatches every waiting message, in order, until the queue is
// empty; the device's notices posted from here on wait for the next frame. The presenter calls
// it before it paints (Presenter::frameDue, or a frame of its own).
void drainQueue();

// Tests: the clock of the pacing, in microseconds (null: the monotonic one).
void setQueueClock(int64_t (*nowUs)());
}  // namespace standin
