#include <QBackingStore>
#include <QImage>
#include <QExposeEvent>
#include <QWindow>

#include "app/diagnostics.h"
#include "app/main_dialog.h"
#include "qt/control_painting.h"
#include "qt/window_hints.h"
#include "qt_fixture.h"
#include "user/controls.h"
#include "user/input.h"

namespace {

TEST_F(QtTest, DialogIsShownWithItsMetersAndPictures) {
  openDialog();
  presenter->windowShown(dialog);
  settle();  // the expose of the first show paints the face everywhere
  SendMessageA(GetDlgItem(dialog, IDC_LEVEL_LEFT), PBM_SETPOS, 512, 0);
  SendMessageA(GetDlgItem(dialog, IDC_BAND_BOTH), PBM_SETPOS, 8191, 0);
  // Something drawn into the window's surface shows at the next frame.
  HDC windowDC = GetDC(dialog);
  RECT mark{100, 100, 110, 110};
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(windowDC, &mark, brush);
  DeleteObject(brush);
  ReleaseDC(dialog, windowDC);
  settle();
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->size(), QSize(480, 479));
  QImage image = grab(view);
  EXPECT_EQ(image.pixelColor(105, 105), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(50, 50), QColor(240, 240, 240));
  QColor highlight = view->palette().color(QPalette::Highlight);
  HWND left = GetDlgItem(dialog, IDC_LEVEL_LEFT);
  EXPECT_EQ(image.pixelColor(left->rect.right - 3, (left->rect.top + left->rect.bottom) / 2), highlight);
  HWND band = GetDlgItem(dialog, IDC_BAND_BOTH);
  EXPECT_EQ(image.pixelColor(band->rect.left + 4, band->rect.top + 3), highlight);
  HWND right = GetDlgItem(dialog, IDC_LEVEL_RIGHT);
  EXPECT_NE(image.pixelColor(right->rect.left + 4, (right->rect.top + right->rect.bottom) / 2), highlight);
}

TEST_F(QtTest, MessageBoxIsAWindowOfItsOwnThatDoesNotBlockTheDialog) {
  openDialog();
  presenter->windowShown(dialog);
  whileBoxIsUp = [&](HWND box) {
    EXPECT_TRUE(standin::topLevelWindows().size() == 2u);
    PostMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
    (void)box;
  };
  MessageBoxA(nullptr, "Error unable to set recording WAVEOUT device\n", "", MB_ICONERROR);
  EXPECT_EQ(app.running, 1);
  EXPECT_EQ(standin::topLevelWindows().size(), 1u);
}

TEST_F(QtTest, EndDialogTakesTheWindowOffTheScreenAtOnce) {
  openDialog();
  presenter->windowShown(dialog);
  settle();
  ASSERT_NE(shownView(), nullptr);
  EndDialog(dialog, 0);
  EXPECT_EQ(shownView(), nullptr);
  EXPECT_TRUE(IsWindow(dialog)) << "its loop destroys it";
}

// Neither the dialog nor the box asks for a minimise or maximise box; both keep their size.
TEST_F(QtTest, FramesOfferACloseBoxOnlyAndKeepTheirSize) {
  auto offersCloseBoxOnly = [](Qt::WindowFlags flags) {
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint) << "else the window manager's defaults apply";
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint));
  };
  openDialog();
  presenter->windowShown(dialog);
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  offersCloseBoxOnly(view->flags());
  EXPECT_EQ(view->minimumSize(), view->maximumSize());
  whileBoxIsUp = [&](HWND box) { offersCloseBoxOnly(standin::windowFlagsOf(box->style)); };
  errorBox("a box");
  ASSERT_EQ(boxes.size(), 1u);
  // A style that asks for a box gets it.
  EXPECT_TRUE(standin::windowFlagsOf(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX) & Qt::WindowMinimizeButtonHint);
}

// What the window system asks to be painted again shows the dialog face (and the controls)
// until drawing calls paint there again; the presentation's own repaints keep the pictures.
TEST_F(QtTest, AnExposeShowsTheFaceWhereNoDrawingCallHasPaintedSince) {
  const QColor face(240, 240, 240), red(255, 0, 0), blue(0, 0, 255);
  openDialog();
  presenter->windowShown(dialog);
  settle();
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  fill(RECT{100, 100, 110, 110}, RGB(255, 0, 0));
  fill(RECT{200, 100, 210, 110}, RGB(255, 0, 0));
  settle();
  HWND left = GetDlgItem(dialog, IDC_LEVEL_LEFT);
  SendMessageA(left, PBM_SETPOS, 512, 0);  // a repaint of the presentation's own
  settle();
  QImage image = grab(view);
  EXPECT_EQ(image.pixelColor(105, 105), red);
  EXPECT_EQ(image.pixelColor(205, 105), red);

  expose(view, QRegion(0, 0, 150, 150));
  settle();
  image = grab(view);
  EXPECT_EQ(image.pixelColor(105, 105), face) << "exposed";
  EXPECT_EQ(image.pixelColor(205, 105), red) << "not exposed";

  fill(RECT{100, 100, 105, 110}, RGB(0, 0, 255));  // the next drawing paints part of it again
  settle();
  image = grab(view);
  EXPECT_EQ(image.pixelColor(102, 105), blue);
  EXPECT_EQ(image.pixelColor(107, 105), face);

  view->hide();  // covered and uncovered as a whole
  view->show();
  settle();
  image = grab(view);
  for (QPoint p : {QPoint(102, 105), QPoint(107, 105), QPoint(205, 105)}) EXPECT_EQ(image.pixelColor(p), face);
  QColor highlight = view->palette().color(QPalette::Highlight);
  EXPECT_EQ(image.pixelColor(left->rect.right - 3, (left->rect.top + left->rect.bottom) / 2), highlight)
      << "the controls are painted";
}

// Nothing is painted under a bar, so each repaint of one must give every pixel of it its colour:
// read from the backing store, which keeps what earlier frames left, a bar that falls shows
// its empty part, and one that rises its filled part, inside a pixel of face and the edge.
TEST_F(QtTest, BarsThatFallOrRiseRepaintAllTheirPixels) {
  openDialog();
  presenter->windowShown(dialog);
  settle();
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  const QColor shadow = view->palette().color(QPalette::Mid);
  const QColor light = view->palette().color(QPalette::Light);
  const QColor face = view->palette().color(QPalette::Button);
  const QColor filled = view->palette().color(QPalette::Highlight);
  struct Case {
    int id;
    int high, low;  // positions in the bar's range
  };
  const Case cases[] = {{IDC_LEVEL_LEFT, 512, 128}, {IDC_BAND_BOTH, 8191, 2047}};
  for (const Case& c : cases) {
    HWND bar = GetDlgItem(dialog, c.id);
    RECT r = bar->rect;
    bool vertical = bar->style & PBS_VERTICAL;
    for (int position : {c.high, c.low, c.high}) {
      SendMessageA(bar, PBM_SETPOS, position, 0);
      settle();
      const QImage* store = view->presented();
      ASSERT_NE(store, nullptr);
      qreal ratio = store->devicePixelRatio();
      auto at = [&](int x, int y) { return store->pixelColor(int((x + 0.5) * ratio), int((y + 0.5) * ratio)); };
      long long range = bar->rangeMax - bar->rangeMin;
      int length = vertical ? int(r.bottom - r.top - 4) : int(r.right - r.left - 4);
      ASSERT_EQ(bar->position, position);
      int shown = static_cast<int>((2LL * length * (position - bar->rangeMin) + range) / (2 * range));
      ASSERT_GT(shown, 0);
      SCOPED_TRACE("bar " + std::to_string(c.id) + " at " + std::to_string(position));
      EXPECT_EQ(at(r.left, (r.top + r.bottom) / 2), shadow);
      EXPECT_EQ(at((r.left + r.right) / 2, r.top), shadow);
      EXPECT_EQ(at(r.right - 1, (r.top + r.bottom) / 2), light);
      EXPECT_EQ(at((r.left + r.right) / 2, r.bottom - 1), light);
      if (vertical) {
        int x = (r.left + r.right) / 2;
        EXPECT_EQ(at(x, r.bottom - 2), face);
        EXPECT_EQ(at(r.left + 1, r.bottom - 3), face);
        EXPECT_EQ(at(x, r.bottom - 3), filled);
        EXPECT_EQ(at(x, r.bottom - 2 - shown), filled);
        EXPECT_EQ(at(x, r.bottom - 3 - shown), face);
        EXPECT_EQ(at(x, r.top + 2), shown < length ? face : filled);
      } else {
        int y = (r.top + r.bottom) / 2;
        EXPECT_EQ(at(r.left + 1, y), face);
        EXPECT_EQ(at(r.left + 2, r.top + 1), face);
        EXPECT_EQ(at(r.left + 2, y), filled);
        EXPECT_EQ(at(r.left + 1 + shown, y), filled);
        EXPECT_EQ(at(r.left + 2 + shown, y), face);
        EXPECT_EQ(at(r.right - 3, y), shown < length ? face : filled);
      }
    }
  }
}

// A move repaints only the track between the old and the new length: after each frame of
// moves (up, down by a pixel, by less than one, to either end) every pixel of the bars is as a
// repaint of the whole window leaves it.
TEST_F(QtTest, BarMovesRepaintWhatAWholeRepaintWould) {
  openDialog();
  presenter->windowShown(dialog);
  settle();
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  HWND level = GetDlgItem(dialog, IDC_LEVEL_RIGHT), band = GetDlgItem(dialog, IDC_BAND_LEFT + 4);
  // Positions of the level meter (0..512 over 446 pixels) and the band (0..8191 over 45),
  // several moves a frame as at the fastest refresh.
  const int frames[][2][3] = {{{300, 0, 301}, {8191, 5000, 8000}}, {{300, 299, 298}, {7900, 7819, 7818}},
                              {{512, 1, 0}, {0, 8191, 8190}},      {{0, 0, 511}, {8191, 0, 1}},
                              {{100, 400, 256}, {190, 4000, 4100}}, {{255, 257, 256}, {4100, 3950, 3900}}};
  for (const auto& frame : frames) {
    for (int move = 0; move < 3; ++move) {
      SendMessageA(level, PBM_SETPOS, frame[0][move], 0);
      SendMessageA(band, PBM_SETPOS, frame[1][move], 0);
    }
    settle();
    const QImage moved = grab(view);
    expose(view, QRegion(0, 0, view->width(), view->height()));
    settle();
    const QImage whole = grab(view);
    ASSERT_EQ(moved.size(), whole.size());
    const qreal ratio = whole.devicePixelRatio();
    for (HWND bar : {level, band}) {
      const QRect r = standin::toQRect(bar->rect);
      const QRect at(QPoint(int(r.left() * ratio), int(r.top() * ratio)), QPoint(int((r.right() + 1) * ratio) - 1, int((r.bottom() + 1) * ratio) - 1));
      EXPECT_EQ(moved.copy(at), whole.copy(at)) << "bar " << GetDlgCtrlID(bar) << " at " << bar->position;
    }
  }
}

// A bar's fill is as long as the exe's under Wine for the same position (measured there, with
// the level meters' range 0 to 512 over 446 pixels and the bands' 0 to 8191 over 45): the
// length rounded to the nearest pixel.
TEST_F(QtTest, BarFillsAreAsLongAsTheClassicBarsForTheSamePositions) {
  openDialog();
  presenter->windowShown(dialog);
  settle();
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  const QColor filled = view->palette().color(QPalette::Highlight);
  struct Case {
    int id, position, length;
  };
  const Case cases[] = {{IDC_LEVEL_LEFT, 1, 1},     {IDC_LEVEL_LEFT, 2, 2},    {IDC_LEVEL_LEFT, 257, 224},
                        {IDC_LEVEL_LEFT, 383, 334}, {IDC_LEVEL_LEFT, 512, 446}, {IDC_BAND_BOTH, 1, 0},
                        {IDC_BAND_BOTH, 100, 1},    {IDC_BAND_BOTH, 4000, 22},  {IDC_BAND_BOTH, 8190, 45}};
  for (const Case& c : cases) {
    HWND bar = GetDlgItem(dialog, c.id);
    SendMessageA(bar, PBM_SETPOS, c.position, 0);
    settle();
    const QImage* store = view->presented();
    ASSERT_NE(store, nullptr);
    qreal ratio = store->devicePixelRatio();
    auto at = [&](int x, int y) { return store->pixelColor(int((x + 0.5) * ratio), int((y + 0.5) * ratio)); };
    const RECT& r = bar->rect;
    int length = 0;
    if (bar->style & PBS_VERTICAL) {
      for (int y = r.top; y < r.bottom; ++y) length += at((r.left + r.right) / 2, y) == filled;
    } else {
      for (int x = r.left; x < r.right; ++x) length += at(x, (r.top + r.bottom) / 2) == filled;
    }
    EXPECT_EQ(length, c.length) << "bar " << c.id << " at " << c.position;
  }
}

// A repaint of more than a bar (here an expose around one) paints what lies beside it too.
TEST_F(QtTest, AnExposeAroundABarShowsTheFaceBesideIt) {
  openDialog();
  presenter->windowShown(dialog);
  settle();
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  HWND bar = GetDlgItem(dialog, IDC_BAND_BOTH);
  RECT r = bar->rect;
  RECT around{r.left - 6, r.top - 6, r.right + 6, r.bottom + 6};
  fill(around, RGB(255, 0, 0));
  settle();
  auto pixel = [&](int x, int y) {
    const QImage* store = view->presented();
    qreal ratio = store->devicePixelRatio();
    return store->pixelColor(int((x + 0.5) * ratio), int((y + 0.5) * ratio));
  };
  EXPECT_EQ(pixel(r.left - 3, r.top - 3), QColor(255, 0, 0));
  expose(view, QRegion(around.left, around.top, around.right - around.left, around.bottom - around.top));
  settle();
  EXPECT_EQ(pixel(r.left - 3, r.top - 3), QColor(240, 240, 240)) << "the face beside the bar";
  EXPECT_EQ(pixel(r.left, r.top), view->palette().color(QPalette::Mid)) << "the bar's frame";
}

// Focus and the default button are marked as Win32 marks them: a dotted rectangle of inverted
// pixels (every other one, counted from the control's corner) just inside a button's edge or
// around the whole trackbar, and a one-pixel frame around the default push button. The
// trackbar's thumb points up toward its ticks.
TEST_F(QtTest, FocusAndTheDefaultButtonAreMarkedAndTheThumbPointsToTheTicks) {
  openDialog();
  presenter->windowShown(dialog);
  standin::WindowView* view = shownView();
  ASSERT_NE(view, nullptr);
  auto grabAfter = [&](std::vector<int> keys) {
    for (int vk : keys) {
      standin::keyInput(dialog, vk, true, false, false);
      standin::keyInput(dialog, vk, false, false, false);
    }
    settle();
    return grab(view);
  };
  QImage sampleFocused = grabAfter({});
  QImage stopDefault = grabAfter({VK_RIGHT});
  QImage sliderFocused = grabAfter({VK_TAB});  // from Stop: the buttons are plain again
  ASSERT_EQ(dialog->focus, GetDlgItem(dialog, IDC_REFRESH));
  auto at = [&](const QImage& image, int id, int x, int y) {
    const RECT& r = GetDlgItem(dialog, id)->rect;
    return image.pixelColor(r.left + x, r.top + y);
  };
  auto inverted = [](QColor c) { return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()); };
  struct Case {
    const char* what;
    const QImage& marked;
    const QImage& plain;
    int id, x, y;
    bool invertedThere;
  };
  const int w = standin::width(GetDlgItem(dialog, IDC_REFRESH)->rect);
  const Case cases[] = {
      {"focused button, first dot", sampleFocused, sliderFocused, IDC_SAMPLE, 2, 2, true},
      {"focused button, between dots", sampleFocused, sliderFocused, IDC_SAMPLE, 3, 2, false},
      {"focused button, left side", sampleFocused, sliderFocused, IDC_SAMPLE, 2, 6, true},
      {"default button, inside its frame", stopDefault, sliderFocused, IDC_STOP, 3, 3, true},
      {"default button, one further in", stopDefault, sliderFocused, IDC_STOP, 4, 4, false},
      {"trackbar, corner", sliderFocused, sampleFocused, IDC_REFRESH, 0, 0, true},
      {"trackbar, between dots", sliderFocused, sampleFocused, IDC_REFRESH, 1, 0, false},
      {"trackbar, right side", sliderFocused, sampleFocused, IDC_REFRESH, w - 1, (w - 1) % 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QColor plain = at(c.plain, c.id, c.x, c.y);
    EXPECT_EQ(at(c.marked, c.id, c.x, c.y), c.invertedThere ? inverted(plain) : plain);
  }
  const QColor windowFrame(0x64, 0x64, 0x64);
  EXPECT_EQ(at(stopDefault, IDC_STOP, 0, 0), windowFrame);
  EXPECT_EQ(at(stopDefault, IDC_STOP, 40, standin::height(GetDlgItem(dialog, IDC_STOP)->rect) - 1), windowFrame);
  EXPECT_NE(at(sampleFocused, IDC_SAMPLE, 0, 0), windowFrame) << "focus alone draws no frame";
  EXPECT_NE(at(sliderFocused, IDC_STOP, 0, 0), windowFrame);

  standin::TrackbarGeometry g = standin::trackbarGeometry(GetDlgItem(dialog, IDC_REFRESH));
  const QColor face(240, 240, 240);
  int middle = (g.thumb.left + g.thumb.right - 1) / 2;
  EXPECT_EQ(at(sampleFocused, IDC_REFRESH, g.thumb.left, g.thumb.top), face) << "beside the point";
  EXPECT_EQ(at(sampleFocused, IDC_REFRESH, g.thumb.right - 1, g.thumb.top + 1), face);
  EXPECT_NE(at(sampleFocused, IDC_REFRESH, middle, g.thumb.top), face) << "the point";
  EXPECT_NE(at(sampleFocused, IDC_REFRESH, g.thumb.left, g.channel.top), face) << "the side";
  int h = standin::height(GetDlgItem(dialog, IDC_REFRESH)->rect);
  ASSERT_GT(g.thumb.bottom, h) << "the thumb reaches past the control";
  EXPECT_EQ(at(sampleFocused, IDC_REFRESH, g.thumb.left, h), face) << "and is cut off at its edge";
}

}  // namespace
