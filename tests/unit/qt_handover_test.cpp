// The Qt presenter's side of the hand-over: a frame handles the waiting notices and paints what
// they changed before it returns; the frames come at the screen's rate while the dialog is on
// screen and seldom once it is not.
#include "qt/window_view.h"
#include "qt_fixture.h"

namespace {

TEST_F(QtTest, AFrameHandsOverTheWaitingBuffersThenPaints) {
  openDialog();
  presenter->windowShown(dialog);
  settle();
  SendMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
  standin::dispatchPending();
  std::vector<int16_t> loud(256, 16000);
  for (int i = 0; i < 5; ++i) capture->feed(loud.data(), 512);
  int32_t before = app.bufferCount;
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  presenter->frameDue();
  EXPECT_EQ(app.bufferCount, before + 5);
  EXPECT_TRUE(view->dirty.empty()) << "painted within the frame";
  EXPECT_GT(position(IDC_LEVEL_LEFT), 0);
}

TEST_F(QtTest, FramesComeSeldomWhileNothingIsOnScreen) {
  openDialog();
  presenter->windowShown(dialog);
  settle();
  int64_t shown = presenter->framePeriodUs();
  EXPECT_GE(shown, 1000);
  EXPECT_LE(shown, 50000);
  EndDialog(dialog, 0);
  int64_t hidden = presenter->framePeriodUs();
  EXPECT_GT(hidden, 4 * shown);
  EXPECT_LT(hidden, 500000) << "within the second the device's ring holds";
}

}  // namespace
