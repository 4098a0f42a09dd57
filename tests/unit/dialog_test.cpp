#include <chrono>
#include <thread>

#include "app/diagnostics.h"
#include "app/main_dialog.h"
#include "gdi/testing.h"
#include "support.h"
#include "user/controls.h"
#include "user/modal_loop.h"
#include "user/timers.h"

namespace {

class DialogTest : public StandinTest {
 protected:
  // Press and release are dispatched separately because they do different work: the slider moves
  // on the press, but the refresh divider follows only on the release.
  void key(int vk, bool shift = false) {
    standin::keyInput(dialog, vk, true, false, shift);
    standin::dispatchPending();
    standin::keyInput(dialog, vk, false, false, shift);
    standin::dispatchPending();
  }
  void keyDown(int vk) {
    standin::keyInput(dialog, vk, true, false, false);
    standin::dispatchPending();
  }
  void keyUp(int vk) {
    standin::keyInput(dialog, vk, false, false, false);
    standin::dispatchPending();
  }
  HWND slider() { return GetDlgItem(dialog, IDC_REFRESH); }
  // Takes coordinates relative to the control and adds the control's position, since the input
  // function expects them relative to the dialog.
  void mouse(UINT message, HWND control, int x, int y) {
    standin::mouseInput(dialog, message, control->rect.left + x, control->rect.top + y);
    standin::dispatchPending();
  }
};

TEST_F(DialogTest, InitialisationSetsRangesStateAndSurface) {
  openDialog();
  for (int id : {IDC_LEVEL_LEFT, IDC_LEVEL_RIGHT}) {
    // PBM_GETRANGE returns the low limit when its first parameter is TRUE and the high limit when
    // it is FALSE.
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog, id), PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog, id), PBM_GETRANGE, FALSE, 0), 512);
  }
  for (int i = 0; i < 10; ++i) {
    for (int first : {IDC_BAND_LEFT, IDC_BAND_RIGHT, IDC_BAND_BOTH}) {
      EXPECT_EQ(SendMessageA(GetDlgItem(dialog, first + i), PBM_GETRANGE, FALSE, 0), 8191);
    }
  }
  EXPECT_EQ(SendMessageA(slider(), TBM_GETRANGEMIN, 0, 0), 1);
  EXPECT_EQ(SendMessageA(slider(), TBM_GETRANGEMAX, 0, 0), 10);
  EXPECT_EQ(SendMessageA(slider(), TBM_GETPOS, 0, 0), 1);
  EXPECT_EQ(app.running, 0);
  EXPECT_EQ(app.clientRect.right, 480);
  EXPECT_EQ(app.clientRect.bottom, 479);
  // The off-screen surface covers the client area exactly.
  EXPECT_NE(standin::pixelAt(app.backDC, 479, 478), -1);
  EXPECT_EQ(standin::pixelAt(app.backDC, 480, 0), -1);
  EXPECT_EQ(standin::pixelAt(app.backDC, 0, 479), -1);
  EXPECT_NE(app.savedBitmap, nullptr);
}

TEST_F(DialogTest, SliderKeysSetTheDividerWhenTheKeyIsReleased) {
  openDialog();
  key(VK_TAB);
  key(VK_TAB);
  ASSERT_EQ(dialog->focus, slider());
  struct Step {
    int vk;
    int whileDown;
    int afterRelease;
  };
  // Each step starts from the value the one before it left, so the order matters. Page Down moves
  // by one like the arrow keys, and the last step shows that the slider stops at 1.
  const Step steps[] = {
      {VK_RIGHT, 1, 2}, {VK_DOWN, 2, 3}, {VK_NEXT, 3, 4},  {VK_END, 4, 10},
      {VK_LEFT, 10, 9}, {VK_PRIOR, 9, 8}, {VK_HOME, 8, 1}, {VK_LEFT, 1, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.vk);
    keyDown(step.vk);
    EXPECT_EQ(app.refreshDivider, step.whileDown);
    keyUp(step.vk);
    EXPECT_EQ(app.refreshDivider, step.afterRelease);
  }
}

TEST_F(DialogTest, DraggingTheThumbSetsTheDividerAtEveryStep) {
  openDialog();
  HWND s = slider();
  standin::TrackbarGeometry g = standin::trackbarGeometry(s);
  int y = (g.thumb.top + g.thumb.bottom) / 2;
  int span = g.lastX - g.firstX;
  mouse(WM_LBUTTONDOWN, s, g.firstX, y);
  EXPECT_EQ(app.refreshDivider, 1);
  // Ten positions make nine steps along the track, so four ninths of the span is position 1 + 4 =
  // 5.
  mouse(WM_MOUSEMOVE, s, g.firstX + span * 4 / 9, y);
  EXPECT_EQ(app.refreshDivider, 5);
  // The pointer is past the end of the track here, and the position is held at the maximum of 10.
  mouse(WM_MOUSEMOVE, s, g.lastX + 30, y);
  EXPECT_EQ(app.refreshDivider, 10);
  mouse(WM_LBUTTONUP, s, g.lastX + 30, y);
  EXPECT_EQ(app.refreshDivider, 10);
  // A click on the channel left of the thumb pages down by one and ends with TB_ENDTRACK.
  g = standin::trackbarGeometry(s);
  mouse(WM_LBUTTONDOWN, s, g.firstX, y);
  EXPECT_EQ(app.refreshDivider, 10);
  mouse(WM_LBUTTONUP, s, g.firstX, y);
  EXPECT_EQ(app.refreshDivider, 9);
}

// Windows asked about again and again, as the meters are for every buffer, and then destroyed
// are refused at once by every call, on this thread and on another that asked about them too;
// the windows made afterwards (which may take the freed addresses) are found as themselves.
TEST_F(DialogTest, DestroyedWindowsAreRefusedAfterManyChecks) {
  auto sureLive = [](HWND w) {
    bool live = true;
    std::thread other([&] { live = IsWindow(w) && IsWindow(w); });
    other.join();
    return live && IsWindow(w) && IsWindow(w);
  };
  for (int round = 0; round < 4; ++round) {
    HWND top = standin::newTopLevel("", WS_POPUP, nullptr, RECT{0, 0, 40, 30});
    HWND bar = standin::newChild(top, "MSCTLS_PROGRESS32", 7, WS_CHILD, "", RECT{0, 0, 10, 5});
    HWND other = standin::newChild(top, "MSCTLS_PROGRESS32", 8, WS_CHILD, "", RECT{0, 5, 10, 10});
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(GetDlgItem(top, 7), bar);
      ASSERT_EQ(GetDlgItem(top, 8), other);
      ASSERT_EQ(SendMessageA(bar, PBM_SETPOS, 40, 0), i == 0 ? 0 : 40);
    }
    ASSERT_TRUE(sureLive(top) && sureLive(bar) && sureLive(other));
    standin::destroyWindow(top);
    EXPECT_FALSE(IsWindow(top)) << round;
    EXPECT_FALSE(IsWindow(bar)) << round;
    EXPECT_EQ(GetDlgItem(top, 7), nullptr) << round;
    EXPECT_EQ(SendMessageA(other, PBM_GETPOS, 0, 0), 0) << round;
    EXPECT_FALSE(PostMessageA(bar, WM_USER, 0, 0)) << round;
    bool seenDead = false;
    std::thread another([&] { seenDead = !IsWindow(top) && !IsWindow(bar) && !IsWindow(other); });
    another.join();
    EXPECT_TRUE(seenDead) << round;
  }
}

TEST_F(DialogTest, ScrollResultsFollowTheCodeWhicheverControlSentIt) {
  openDialog();
  LPARAM other = reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_LEVEL_LEFT));
  LPARAM s = reinterpret_cast<LPARAM>(slider());
  // Setting the position by message sends no scroll notice, so the divider stays at 1 until a
  // tracking code from the slider makes the dialog read the 7.
  SendMessageA(slider(), TBM_SETPOS, TRUE, 7);
  for (int code = 0; code <= 8; ++code) {
    bool tracked = code == TB_THUMBTRACK || code == TB_ENDTRACK;
    // The return value depends on the code alone, while the divider also depends on which control
    // sent it. Both have to be kept when the handler is changed.
    EXPECT_EQ(MainDialogProc(dialog, WM_HSCROLL, MAKEWPARAM(code, 0), other), tracked ? TRUE : FALSE) << code;
    EXPECT_EQ(app.refreshDivider, 1) << "another control never sets the divider";
  }
  EXPECT_EQ(MainDialogProc(dialog, WM_HSCROLL, MAKEWPARAM(TB_LINEDOWN, 0), s), FALSE);
  EXPECT_EQ(app.refreshDivider, 1);
  EXPECT_EQ(MainDialogProc(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), s), TRUE);
  EXPECT_EQ(app.refreshDivider, 7);
}

TEST_F(DialogTest, EveryCommandReturnsFalseAndEscapeIsIgnored) {
  openDialog();
  for (int id : {IDC_SAMPLE, IDC_STOP, IDOK, IDCANCEL, 1234}) {
    EXPECT_EQ(MainDialogProc(dialog, WM_COMMAND, MAKEWPARAM(id, 0), 0), FALSE) << id;
  }
  SendMessageA(dialog, WM_COMMAND, IDC_STOP, 0);
  key(VK_ESCAPE);
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_FALSE(dialog->ended);
  EXPECT_EQ(MainDialogProc(dialog, WM_USER + 99, 0, 0), FALSE);
}

TEST_F(DialogTest, ButtonsClickByMouseEnterAndSpace) {
  openDialog();
  HWND sample = GetDlgItem(dialog, IDC_SAMPLE);
  mouse(WM_LBUTTONDOWN, sample, 5, 5);
  mouse(WM_LBUTTONUP, sample, 5, 5);
  EXPECT_EQ(app.running, 1);
  // The mouse click left the focus on Sample, so one step to the right reaches Stop.
  key(VK_RIGHT);  // arrows move within the button group
  ASSERT_EQ(dialog->focus, GetDlgItem(dialog, IDC_STOP));
  key(VK_SPACE);
  EXPECT_EQ(app.running, 0);
  key(VK_TAB, true);
  ASSERT_EQ(dialog->focus, sample);
  key(VK_RETURN);
  EXPECT_EQ(app.running, 1);
  // A press released outside the button is no click.
  HWND stop = GetDlgItem(dialog, IDC_STOP);
  mouse(WM_LBUTTONDOWN, stop, 5, 5);
  mouse(WM_LBUTTONUP, stop, 500, 5);
  EXPECT_EQ(app.running, 1);
}

TEST_F(DialogTest, CloseWhileIdleFreesTheSurfaceAndEndsTheDialog) {
  int objectsBefore = standin::liveGdiObjects();
  openDialog();
  EXPECT_GT(standin::liveGdiObjects(), objectsBefore);
  standin::startJournal();
  EXPECT_EQ(MainDialogProc(dialog, WM_CLOSE, 0, 0), TRUE);
  EXPECT_TRUE(dialog->ended);
  EXPECT_EQ(dialog->result, 0);
  EXPECT_EQ(app.backDC, nullptr);
  EXPECT_EQ(app.savedBitmap, nullptr);
  // Compared with the count taken before the dialog was opened, so a device context or bitmap left
  // behind would show here.
  EXPECT_EQ(standin::liveGdiObjects(), objectsBefore);
  EXPECT_TRUE(calls().empty()) << "an idle stop touches neither device nor mixer";
  // No modal loop runs in this test to destroy the ended dialog, so it is destroyed by hand and
  // the pointer cleared.
  standin::destroyWindow(dialog);
  dialog = nullptr;
}

TEST_F(DialogTest, AltF4ClosesAndWinMainReturnsZero) {
  // WinMain doesn't return until its dialog ends, so a second thread has to close it. It looks for
  // a window every 5 ms, up to 400 times or about two seconds, and sends Alt+F4 to the first one
  // it finds.
  std::thread closer([] {
    for (int i = 0; i < 400; ++i) {
      for (HWND window : standin::topLevelWindows()) {
        standin::keyInput(window, VK_F4, true, true, false);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(WinMain(nullptr, nullptr, const_cast<char*>(""), 1), 0);
  closer.join();
  EXPECT_TRUE(standin::topLevelWindows().empty());
}

TEST_F(DialogTest, DialogKeepsHandlingMessagesWhileABoxIsUp) {
  openDialog();
  // The box is dismissed by a message queued behind these, so they run inside its loop.
  whileBoxIsUp = [&](HWND) {
    PostMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
    SendMessageA(slider(), TBM_SETPOS, TRUE, 4);
    PostMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider()));
  };
  errorBox("a box");
  EXPECT_EQ(app.running, 1);
  EXPECT_EQ(app.refreshDivider, 4);
  ASSERT_EQ(boxes.size(), 1u);
}

// Alt+F4 on the dialog while an error box is up: the dialog leaves the screen at once and takes
// no input, although its own loop resumes only when the box is dismissed.
TEST_F(DialogTest, AnEndedDialogTakesNoInputWhileABoxIsUp) {
  openDialog();
  HWND sample = GetDlgItem(dialog, IDC_SAMPLE);
  // Only queues the input, unlike the fixture's mouse helper, so that the caller decides when it
  // is handled and what it is queued behind.
  auto press = [&] {
    standin::mouseInput(dialog, WM_LBUTTONDOWN, sample->rect.left + 5, sample->rect.top + 5);
    standin::mouseInput(dialog, WM_LBUTTONUP, sample->rect.left + 5, sample->rect.top + 5);
  };
  standin::failCall("waveInOpen", MMSYSERR_BADDEVICEID);  // no sound server at first
  bool seenInsideBox = false;
  whileBoxIsUp = [&](HWND) {
    standin::keyInput(dialog, VK_F4, true, true, false);
    press();  // queued behind Alt+F4
    standin::dispatchPending();
    EXPECT_TRUE(dialog->ended);
    EXPECT_FALSE(dialog->style & WS_VISIBLE);
    EXPECT_EQ(app.running, 0);
    // The server is back now; presses and keys still reach nothing.
    press();
    standin::dispatchPending();
    key(VK_SPACE);
    key(VK_RETURN);
    EXPECT_EQ(app.running, 0);
    EXPECT_FALSE(capture->isOpen());
    seenInsideBox = true;
  };
  // The click is still waiting when runModal starts, so the failing open and its boxes happen
  // inside the dialog's own loop, as they would in the running program.
  press();
  EXPECT_EQ(standin::runModal(dialog), 0);
  dialog = nullptr;  // destroyed by its loop
  EXPECT_TRUE(seenInsideBox);
  EXPECT_EQ(boxes.size(), 2u) << "the failed open's code, then its text";
  EXPECT_TRUE(standin::topLevelWindows().empty());
}

// Two boxes, the outer dismissed while the inner is up: the outer goes at once.
TEST_F(DialogTest, AnOuterBoxDismissedUnderAnInnerOneLeavesAtOnce) {
  openDialog();
  standin::failCall("waveInOpen", MMSYSERR_BADDEVICEID);
  HWND outer = nullptr;
  bool checked = false;
  whileBoxIsUp = [&](HWND box) {
    // The hook runs once for each of three boxes: the first remembers the outer box and posts the
    // Sample command, the second makes the checks, and the third, which shows the failed open's
    // system text, returns early.
    if (!outer) {
      outer = box;
      PostMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);  // its failure shows boxes from the outer's loop
      return;
    }
    if (checked) return;
    // The outer box's loop is suspended further down the call stack, so its OK is handled by this
    // dispatch. That ends and hides the box, but it can be destroyed only once its own loop
    // resumes.
    standin::dispatchPending();  // the outer's OK, queued behind the Sample command
    EXPECT_TRUE(outer->ended);
    EXPECT_FALSE(outer->style & WS_VISIBLE);
    EXPECT_TRUE(IsWindow(outer)) << "destroyed by its own loop only";
    EXPECT_FALSE(standin::takesInput(outer));
    EXPECT_TRUE(standin::takesInput(box));
    checked = true;
  };
  errorBox("first");
  EXPECT_TRUE(checked);
  EXPECT_EQ(boxes.size(), 3u);
  EXPECT_FALSE(IsWindow(outer));
  EXPECT_TRUE(standin::takesInput(dialog));
}

// As the platform's dialog manager moves with the arrow keys: over every visible, enabled control
// of the group, wrapping within it; the controls before the first WS_GROUP ("R:") make one group
// with those after the last ("L:"). A push button reached by the keyboard is the default button.
TEST_F(DialogTest, ArrowKeysMoveOverTheControlsOfTheGroup) {
  struct Case {
    const char* name;
    std::function<void(HWND)> setUp;
    int key;
    std::vector<std::string> visited;  // control texts; ids where texts repeat
  };
  // Progress bars are told apart by their ids, other controls by their text.
  auto textOf = [](HWND c) { return c->kind == WindowKind::Progress ? std::to_string(c->id) : c->text; };
  const Case cases[] = {
      {"right", [](HWND) {}, VK_RIGHT, {"Stop", "1004", "1005", "L:", "2001", "2002"}},
      {"left wraps to the end of the group", [](HWND) {}, VK_LEFT, {"Refresh Delay", "Slider1", "Slider1"}},
      {"disabled and hidden controls are passed over",
       [](HWND d) {
         GetDlgItem(d, IDC_LEVEL_LEFT)->style |= WS_DISABLED;
         GetDlgItem(d, IDC_LEVEL_RIGHT)->style &= ~WS_VISIBLE;
       },
       VK_DOWN, {"Stop", "L:"}},
      {"a group of its own wraps",
       [](HWND d) { GetDlgItem(d, IDC_SAMPLE)->style |= WS_GROUP; },
       VK_RIGHT, {"Stop", "1004", "1005", "Sample", "Stop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new dialog, because the set-up functions change control styles that would
    // otherwise carry over into the next case.
    openDialog();
    c.setUp(dialog);
    ASSERT_EQ(dialog->focus, GetDlgItem(dialog, IDC_SAMPLE));
    std::vector<std::string> visited;
    for (size_t i = 0; i < c.visited.size(); ++i) {
      key(c.key);
      visited.push_back(textOf(dialog->focus));
    }
    EXPECT_EQ(visited, c.visited);
    closeDialog();
  }
  openDialog();
  // The button type is a number held in the low style bits, not a flag, so it has to be masked out
  // and compared whole.
  auto isDefault = [&](int id) { return (GetDlgItem(dialog, id)->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON; };
  EXPECT_FALSE(isDefault(IDC_SAMPLE)) << "the first focus is not the keyboard's";
  key(VK_RIGHT);
  EXPECT_TRUE(isDefault(IDC_STOP));
  EXPECT_FALSE(isDefault(IDC_SAMPLE));
  key(VK_RIGHT);
  EXPECT_FALSE(isDefault(IDC_STOP)) << "a progress bar has the focus";
  key(VK_TAB);
  EXPECT_EQ(dialog->focus, slider()) << "Tab goes on from where the focus is";
  key(VK_TAB);
  EXPECT_TRUE(isDefault(IDC_SAMPLE));
}

// Where a press moves the trackbar, from the thumb at 5 (columns 67 to 77), as the exe's
// classic trackbar takes presses under Wine (measured there): across the channel's columns
// 8 to 152, from the thumb's top (row 10) down; one page toward the pointer, none where the
// position nearest the pointer is the thumb's own.
TEST_F(DialogTest, PressesBesideTheThumbPageOnlyWhereTheClassicTrackbarTakesThem) {
  openDialog();
  HWND s = slider();
  struct Case {
    int x, y, after;
  };
  const Case cases[] = {
      {7, 21, 5},  {8, 21, 4},   {64, 21, 4},  {65, 21, 4},  {66, 21, 5},   {78, 21, 5},
      {79, 21, 5}, {80, 21, 6},  {152, 21, 6}, {153, 21, 5}, {100, 9, 5},   {100, 5, 5},
      {100, 10, 6}, {100, 28, 6}, {20, 10, 4},
  };
  for (const Case& c : cases) {
    SendMessageA(s, TBM_SETPOS, TRUE, 5);
    mouse(WM_LBUTTONDOWN, s, c.x, c.y);
    mouse(WM_LBUTTONUP, s, c.x, c.y);
    EXPECT_EQ(SendMessageA(s, TBM_GETPOS, 0, 0), c.after) << "pressed at " << c.x << "," << c.y;
  }
}

// Held on the channel, the trackbar pages at once, then every half second until the thumb
// reaches the pointer; the release ends the move.
TEST_F(DialogTest, HoldingTheChannelRepeatsThePageStepUntilTheThumbReachesThePointer) {
  using namespace std::chrono;
  openDialog();
  HWND s = slider();
  SendMessageA(s, TBM_SETPOS, TRUE, 9);
  standin::TrackbarGeometry g = standin::trackbarGeometry(s);
  // Position 7 lies six of the nine steps from position 1. The press lands two pixels left of that
  // point, which the thumb covers once it gets there.
  int xOf7 = g.firstX + 6 * (g.lastX - g.firstX) / 9;
  int y = (g.thumb.top + g.thumb.bottom) / 2;
  // Handles messages until the time is up or the slider reaches stopAt. Positions run from 1 to
  // 10, so passing -1 makes it wait out the full time.
  auto pumpUntil = [&](steady_clock::time_point end, int stopAt) {
    while (steady_clock::now() < end && SendMessageA(s, TBM_GETPOS, 0, 0) != stopAt) standin::dispatchOne(true);
  };
  auto start = steady_clock::now();
  mouse(WM_LBUTTONDOWN, s, xOf7 - 2, y);
  EXPECT_EQ(SendMessageA(s, TBM_GETPOS, 0, 0), 8);
  pumpUntil(start + milliseconds(300), -1);
  EXPECT_EQ(SendMessageA(s, TBM_GETPOS, 0, 0), 8) << "no repeat before the delay";
  pumpUntil(start + seconds(5), 7);
  EXPECT_EQ(SendMessageA(s, TBM_GETPOS, 0, 0), 7);
  // The limit is a little under the half second of the first delay, which leaves some room for
  // timer inaccuracy.
  EXPECT_GE(steady_clock::now() - start, milliseconds(450));
  // Long enough for two more repeats, so a repeat that failed to stop would have moved the thumb
  // below 7.
  pumpUntil(steady_clock::now() + milliseconds(1200), -1);
  EXPECT_EQ(SendMessageA(s, TBM_GETPOS, 0, 0), 7) << "the thumb is under the pointer";
  EXPECT_EQ(app.refreshDivider, 1) << "pages are not TB_ENDTRACK";
  mouse(WM_LBUTTONUP, s, xOf7 - 2, y);
  EXPECT_EQ(app.refreshDivider, 7);
  // A result of -1 means that no timer is pending.
  EXPECT_EQ(standin::msUntilNextTimer(), -1) << "the release stops the repeat";
}

}  // namespace
