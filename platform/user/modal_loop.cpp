#include "modal_loop.h"

#include "dialog_template.h"
#include "message_queue.h"
#include "presenter.h"
#include "window.h"

namespace standin {
namespace {

// While messages arrive back to back (a catch-up burst from the device) the queue never runs
// dry; look at input and painting every so many messages so the window stays responsive.
const int messagesBetweenInputChecks = 8;

}  // namespace

INT_PTR runModal(HWND dialog) {
  dialog->style |= WS_VISIBLE;
  presenter()->windowShown(dialog);
  int sinceInput = 0;
  while (isLive(dialog) && !dialog->ended) {
    if (dispatchOne(true) && ++sinceInput >= messagesBetweenInputChecks) {
      presenter()->processEvents(false);
      sinceInput = 0;
    }
  }
  INT_PTR result = dialog->result;
  destroyWindow(dialog);
  return result;
}

void closeEveryWindow() {
  std::vector<HWND> windows = topLevelWindows();
  for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
    PostMessageA(*window, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
}

}  // namespace standin

using namespace standin;

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND, DLGPROC proc, LPARAM init) {
  HWND dialog = createDialogWindow(instance, templateName, proc, init);
  if (!dialog) return -1;
  return runModal(dialog);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (!isLive(dialog)) return FALSE;
  dialog->result = result;
  if (dialog->ended) return TRUE;
  // The window leaves the screen and takes no more input now, even when its loop resumes only
  // after a nested one (a box shown from one of its handlers) has returned.
  dialog->ended = true;
  dialog->style &= ~WS_VISIBLE;
  presenter()->windowHidden(dialog);
  return TRUE;
}
