// Shared fixture of the unit tests: a fresh AppState, the embedded resources, fake backends,
// the call journal, and message boxes that are recorded and dismissed instead of waiting.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/resource.h"
#include "kernel/statistics.h"
#include "testing/call_journal.h"
#include "testing/fakes.h"
#include "testing/message_boxes.h"
#include "user/dialog_template.h"
#include "user/input.h"
#include "testing/queue.h"
#include "user/message_queue.h"
#include "user/presenter.h"
#include "user/window.h"

struct ShownBox {
  std::string text;
  std::string caption;
  UINT type;
};

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The main dialog, created and initialised without a modal loop.
  HWND openDialog();
  void closeDialog();
  int position(int id) { return static_cast<int>(SendMessageA(GetDlgItem(dialog, id), PBM_GETPOS, 0, 0)); }
  std::vector<std::string> callsNamed(const std::vector<std::string>& names) const;

  HWND dialog = nullptr;
  std::shared_ptr<standin::FakeCapture> capture;
  std::shared_ptr<standin::FakeMixerModel> mixer;
  std::vector<ShownBox> boxes;
  // Runs while a box is up, before it is dismissed (the box is dismissed all the same).
  std::function<void(HWND box)> whileBoxIsUp;
};

// Journal entries of the wave-in, memory and mixer calls, in order.
std::vector<std::string> calls();
