// The one message queue of the UI thread: PostMessageA from any thread, SendMessageA synchronous.
// Key messages pass the dialog manager before they reach the focused control.
//
// The device's data notices (MM_WIM_DATA) are handed over once a frame, as the platform's own
// drivers complete wave-in buffers in bursts. Until a frame period has passed since the last
// frame began, posting one wakes no one: the loop's own wait ends then, and a frame follows if
// notices wait. After that, the next notice wakes the loop, unless a wake is on its way already.
// A frame dispatches every waiting message in order, one dispatch each, those posted meanwhile
// too (a re-queued buffer refilled from the device's ring at once), and the presentation paints
// once. Any other message wakes the loop at once and takes everything before it along, in order.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace standin {

bool dispatchOne(bool wait);  // false when nothing was dispatched
void dispatchWaiting();       // every message waiting now, paced or not, and those posted meanwhile

// UI thread: a frame begins now. Dispatches every waiting message, in order, until the queue is
// empty; the device's notices posted from here on wait for the next frame. The presenter calls
// it before it paints (Presenter::frameDue, or a frame of its own).
void drainQueue();

// The clock of the pacing, in microseconds: the monotonic one, unless a test put its own here.
extern std::atomic<int64_t (*)()> queueClock;
}  // namespace standin
