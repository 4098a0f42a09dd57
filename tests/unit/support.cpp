#include "support.h"

#include <algorithm>
#include <cstdlib>

#include "app/main_dialog.h"
#include "resources/embedded.h"
#include "resources/resources.h"

namespace {
// The tests read the core's traces on standard error, where the debugger output goes when asked;
// set before main, so before the first trace reads it.
const bool debugOutputAsked = setenv("SOUNDGLASS_DEBUG_OUTPUT", "1", 1) == 0;
}  // namespace

void StandinTest::SetUp() {
  app = AppState{};
  standin::setResourceData(soundglassResources, soundglassResourcesSize);
  capture = standin::installFakeCapture();
  // Playback mix, analog line and microphone behind a MUX, as a typical sound card has them.
  mixer = standin::installFakeMixer({MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                                     MIXERLINE_COMPONENTTYPE_SRC_ANALOG});
  boxes.clear();
  standin::setMessageBoxObserver([this](HWND box, const std::string& text, const std::string& caption, UINT type) {
    boxes.push_back(ShownBox{text, caption, type});
    if (whileBoxIsUp) whileBoxIsUp(box);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  standin::startJournal();
}

void StandinTest::TearDown() {
  closeDialog();
  standin::dispatchPending();
  standin::stopJournal();
  standin::setMessageBoxObserver(nullptr);
  app = AppState{};
}

HWND StandinTest::openDialog() {
  dialog = standin::createDialogWindow(nullptr, MAKEINTRESOURCE(IDD_MAIN), MainDialogProc, 0);
  return dialog;
}

void StandinTest::closeDialog() {
  if (dialog && IsWindow(dialog)) {
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    standin::destroyWindow(dialog);
  }
  dialog = nullptr;
}

std::vector<std::string> calls() { return standin::journal(); }

std::vector<std::string> StandinTest::callsNamed(const std::vector<std::string>& names) const {
  std::vector<std::string> out;
  for (const std::string& entry : standin::journal()) {
    if (std::find(names.begin(), names.end(), entry) != names.end()) out.push_back(entry);
  }
  return out;
}
