#include "call_hook.h"

#include <atomic>

namespace standin {
namespace {
// Read by any thread that makes a call; a sound thread may still be calling at the process's end,
// so it is a plain atomic with static storage.
std::atomic<CallHook*> installed{nullptr};
}  // namespace

void setCallHook(CallHook* hook) { installed.store(hook); }
CallHook* callHook() { return installed.load(std::memory_order_acquire); }

}  // namespace standin
