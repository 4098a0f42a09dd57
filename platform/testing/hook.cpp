#include "hook.h"

#include "kernel/call_hook.h"

namespace standin {
namespace {

class TestingHook : public CallHook {
 public:
  DWORD entered(const char* call) override { return journalCall(call); }
  void boxShown(HWND box, const char* text, const char* caption, UINT type) override {
    observeBox(box, text, caption, type);
  }
};

}  // namespace

void installTestingHook() {
  // Never destroyed: a sound thread may still make a call while the process exits.
  static auto* hook = new TestingHook;
  setCallHook(hook);
}

}  // namespace standin
