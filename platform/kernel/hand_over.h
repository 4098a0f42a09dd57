// When the UI thread next takes the device's notices, on monotonicUs's clock, and how often it
// does: the message queue says so at each frame, and the sound server's thread reads its socket
// just before, so that it wakes about once a frame rather than for each of the server's
// packets. 0 while unknown.
#pragma once
#include <atomic>
#include <cstdint>

namespace standin {

inline std::atomic<int64_t> nextHandOverUs{0};
inline std::atomic<int64_t> handOverPeriodUs{0};

}  // namespace standin
