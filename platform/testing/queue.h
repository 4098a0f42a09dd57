// For tests and benchmarks: the message queue driven by hand.
//   setQueueClock(nowUs)  the pacing's clock from now on, in microseconds (null: the monotonic one)
//   dispatchPending()     everything queued now, paced or not, and due timers, then Qt's events
#pragma once
#include <cstdint>

namespace standin {

void setQueueClock(int64_t (*nowUs)());
void dispatchPending();

}  // namespace standin
