#include "message_boxes.h"

#include "hook.h"

namespace standin {
namespace {
MessageBoxObserver boxObserver;
}  // namespace

void setMessageBoxObserver(MessageBoxObserver observer) {
  installTestingHook();
  boxObserver = std::move(observer);
}

void observeBox(HWND box, const char* text, const char* caption, UINT type) {
  if (boxObserver) boxObserver(box, text, caption, type);
}

}  // namespace standin
