#include "controls.h"

#include <commctrl.h>

#include <algorithm>

#include "dialog_keyboard.h"
#include "kernel/diagnostics.h"
#include "presenter.h"
#include "timers.h"

namespace standin {
namespace {


int clampToRange(HWND control, int value) { return std::max(control->rangeMin, std::min(control->rangeMax, value)); }

void setPosition(HWND control, int value) {
  value = clampToRange(control, value);
  if (value == control->position) return;
  if (control->kind != WindowKind::Progress) {
    control->position = value;
    presenter()->controlChanged(control);
    return;
  }
  // The meters move hundreds of times a second, mostly by a pixel or none: only the part of the
  // track between the old and the new length looks different.
  const int before = progressLength(control);
  control->position = value;
  presenter()->controlPartChanged(control, progressSpan(control, before, progressLength(control)));
}

void setRange(HWND control, int low, int high) {
  control->rangeMin = low;
  control->rangeMax = high;
  // A range given backwards is stored as it came, as Win32's controls store it; the position is then left alone.
  if (high >= low) control->position = clampToRange(control, control->position);
  presenter()->controlChanged(control);
}

LRESULT progressProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PBM_SETRANGE: {
      LRESULT previous = MAKEWPARAM(bar->rangeMin, bar->rangeMax);
      setRange(bar, LOWORD(lParam), HIWORD(lParam));
      return previous;
    }
    case PBM_SETRANGE32: {
      LRESULT previous = MAKEWPARAM(bar->rangeMin, bar->rangeMax);
      setRange(bar, static_cast<int>(wParam), static_cast<int>(lParam));
      return previous;
    }
    case PBM_GETRANGE:
      return wParam ? bar->rangeMin : bar->rangeMax;
    case PBM_SETPOS: {
      diagnostics().barMoved(bar->style & PBS_VERTICAL);
      int previous = bar->position;
      setPosition(bar, static_cast<int>(wParam));
      return previous;
    }
    case PBM_DELTAPOS: {
      int previous = bar->position;
      setPosition(bar, bar->position + static_cast<int>(wParam));
      return previous;
    }
    case PBM_GETPOS:
      return bar->position;
    default:
      return 0;
  }
}

void notifyScroll(HWND trackbar, int code) {
  WPARAM wParam = code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? MAKEWPARAM(code, trackbar->position)
                                                                     : MAKEWPARAM(code, 0);
  SendMessageA(trackbar->parent, (trackbar->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL, wParam,
               reinterpret_cast<LPARAM>(trackbar));
}

int positionAt(HWND trackbar, int x) {
  TrackbarGeometry g = trackbarGeometry(trackbar);
  int span = std::max(1, g.lastX - g.firstX);
  int range = trackbar->rangeMax - trackbar->rangeMin;
  int offset = std::max(0, std::min(span, x - g.firstX));
  return trackbar->rangeMin + (offset * range + span / 2) / span;
}

bool isTrackKey(WPARAM key) {
  return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT ||
         key == VK_HOME || key == VK_END;
}

void trackKey(HWND trackbar, WPARAM key) {
  int page = trackbarPageSize(trackbar);
  int code;
  int target;
  switch (key) {
    case VK_LEFT: case VK_UP: code = TB_LINEUP; target = trackbar->position - 1; break;
    case VK_RIGHT: case VK_DOWN: code = TB_LINEDOWN; target = trackbar->position + 1; break;
    case VK_PRIOR: code = TB_PAGEUP; target = trackbar->position - page; break;
    case VK_NEXT: code = TB_PAGEDOWN; target = trackbar->position + page; break;
    case VK_HOME: code = TB_TOP; target = trackbar->rangeMin; break;
    default: code = TB_BOTTOM; target = trackbar->rangeMax; break;
  }
  int before = trackbar->position;
  setPosition(trackbar, target);
  if (trackbar->position != before) notifyScroll(trackbar, code);
}

// Held beside the thumb, the trackbar pages toward the pointer every half second (measured on
// the platform: the first repeat comes as late as the rest) until the thumb stands at the
// position nearest the pointer; a press whose nearest position is the thumb's own does nothing.
const UINT_PTR pageRepeatTimer = 1;
const int pageRepeatDelay = 500;

void pageTowardPointer(HWND trackbar) {
  int pointed = positionAt(trackbar, trackbar->pointerX);
  bool reached = trackbar->paging < 0 ? pointed >= trackbar->position : pointed <= trackbar->position;
  if (reached) return;
  int before = trackbar->position;
  setPosition(trackbar, trackbar->position + trackbar->paging * trackbarPageSize(trackbar));
  if (trackbar->position != before) notifyScroll(trackbar, trackbar->paging < 0 ? TB_PAGEUP : TB_PAGEDOWN);
}

// Presses count across the channel's width, from the thumb's top to the control's bottom; the
// ticks above and the ends beside the channel take none (measured on the platform).
bool inTrack(const TrackbarGeometry& g, int x, int y) {
  return x >= g.channel.left && x < g.channel.right && y >= g.thumb.top;
}

LRESULT trackbarProc(HWND trackbar, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TBM_GETPOS: return trackbar->position;
    case TBM_GETRANGEMIN: return trackbar->rangeMin;
    case TBM_GETRANGEMAX: return trackbar->rangeMax;
    case TBM_SETPOS: setPosition(trackbar, static_cast<int>(lParam)); return 0;
    case TBM_SETRANGEMIN: setRange(trackbar, static_cast<int>(lParam), trackbar->rangeMax); return 0;
    case TBM_SETRANGEMAX: setRange(trackbar, trackbar->rangeMin, static_cast<int>(lParam)); return 0;
    case TBM_SETPAGESIZE: {
      int previous = trackbarPageSize(trackbar);
      trackbar->pageSize = static_cast<int>(lParam);
      return previous;
    }
    case TBM_GETPAGESIZE: return trackbarPageSize(trackbar);
    case WM_KEYDOWN:
      if (isTrackKey(wParam)) trackKey(trackbar, wParam);
      return 0;
    case WM_KEYUP:
      if (isTrackKey(wParam)) notifyScroll(trackbar, TB_ENDTRACK);
      return 0;
    case WM_LBUTTONDOWN: {
      setFocus(trackbar);
      int x = static_cast<short>(LOWORD(lParam));
      int y = static_cast<short>(HIWORD(lParam));
      TrackbarGeometry g = trackbarGeometry(trackbar);
      if (x >= g.thumb.left && x < g.thumb.right && y >= g.thumb.top && y < g.thumb.bottom) {
        trackbar->dragging = true;
        presenter()->controlChanged(trackbar);  // a held thumb looks different
      } else if (inTrack(g, x, y)) {
        trackbar->paging = x < g.thumb.left ? -1 : 1;
        trackbar->pointerX = x;
        pageTowardPointer(trackbar);
        startTimer(trackbar, pageRepeatTimer, pageRepeatDelay);
      }
      return 0;
    }
    case WM_TIMER:
      if (wParam == pageRepeatTimer && trackbar->paging) pageTowardPointer(trackbar);
      return 0;
    case WM_MOUSEMOVE:
      if (trackbar->paging) trackbar->pointerX = static_cast<short>(LOWORD(lParam));
      if (trackbar->dragging) {
        int target = positionAt(trackbar, static_cast<short>(LOWORD(lParam)));
        if (target != trackbar->position) {
          setPosition(trackbar, target);
          notifyScroll(trackbar, TB_THUMBTRACK);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (trackbar->paging) {
        trackbar->paging = 0;
        stopTimer(trackbar, pageRepeatTimer);
      }
      if (trackbar->dragging) {
        trackbar->dragging = false;
        presenter()->controlChanged(trackbar);
        notifyScroll(trackbar, TB_THUMBPOSITION);
      }
      notifyScroll(trackbar, TB_ENDTRACK);
      return 0;
    default:
      return 0;
  }
}

void click(HWND button) {
  SendMessageA(button->parent, WM_COMMAND, MAKEWPARAM(button->id, 0), reinterpret_cast<LPARAM>(button));
}

LRESULT buttonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      setFocus(button);
      button->pressed = true;
      presenter()->controlChanged(button);
      return 0;
    case WM_LBUTTONUP: {
      if (!button->pressed) return 0;
      button->pressed = false;
      presenter()->controlChanged(button);
      int x = static_cast<short>(LOWORD(lParam));
      int y = static_cast<short>(HIWORD(lParam));
      if (x >= 0 && y >= 0 && x < width(button->rect) && y < height(button->rect)) click(button);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && !button->pressed) {
        button->pressed = true;
        presenter()->controlChanged(button);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && button->pressed) {
        button->pressed = false;
        presenter()->controlChanged(button);
        click(button);
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

RECT progressTrack(HWND bar) {
  const RECT& r = bar->rect;
  return RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
}

int progressLength(HWND bar) {
  const RECT track = progressTrack(bar);
  const long long size = (bar->style & PBS_VERTICAL) ? track.bottom - track.top : track.right - track.left;
  const long long range = static_cast<long long>(bar->rangeMax) - bar->rangeMin;
  if (range <= 0 || size <= 0) return 0;
  const long long value = std::max(0LL, static_cast<long long>(bar->position) - bar->rangeMin);
  return static_cast<int>(std::min(size, (2 * size * value + range) / (2 * range)));
}

RECT progressSpan(HWND bar, int from, int to) {
  RECT span = progressTrack(bar);
  if (span.left >= span.right || span.top >= span.bottom) return RECT{0, 0, 0, 0};
  const int low = std::min(from, to), high = std::max(from, to);
  if (bar->style & PBS_VERTICAL) {
    const LONG bottom = span.bottom;
    span.top = bottom - high;
    span.bottom = bottom - low;
  } else {
    const LONG left = span.left;
    span.left = left + low;
    span.right = left + high;
  }
  return span;
}

int trackbarPageSize(HWND trackbar) {
  if (trackbar->pageSize >= 0) return trackbar->pageSize;
  return std::max(1, (trackbar->rangeMax - trackbar->rangeMin) / 5);
}

// The classic trackbar's measures: a thumb 11 pixels wide and 21 long whose top lies 10 pixels
// into the control, the channel 8 pixels in from either side, 4 high, 9 below the thumb's top;
// the ticks end 2 pixels above the thumb, 3 long, those at the range's ends one longer. The
// thumb's centre runs from the channel's left plus half the thumb to its right less that.
TrackbarGeometry trackbarGeometry(HWND trackbar) {
  const int thumbWidth = 11;
  const int thumbLength = 21;
  const int thumbTop = 10;
  const int channelInset = 8;
  TrackbarGeometry g;
  int w = width(trackbar->rect);
  int channelTop = thumbTop + 9;
  g.channel = RECT{channelInset, channelTop, std::max(channelInset + thumbWidth, w - channelInset), channelTop + 4};
  g.firstX = g.channel.left + thumbWidth / 2;
  g.lastX = g.channel.right - 1 - thumbWidth / 2;
  int range = std::max(1, trackbar->rangeMax - trackbar->rangeMin);
  int left = g.channel.left + (trackbar->position - trackbar->rangeMin) * (g.lastX - g.firstX) / range;
  g.thumb = RECT{left, thumbTop, left + thumbWidth, thumbTop + thumbLength};
  g.tickBottom = thumbTop - 2;
  g.tickTop = g.tickBottom - 2;
  return g;
}

}  // namespace standin

LRESULT controlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (control->kind) {
    case WindowKind::Progress: return standin::progressProc(control, message, wParam, lParam);
    case WindowKind::Trackbar: return standin::trackbarProc(control, message, wParam, lParam);
    case WindowKind::Button: return standin::buttonProc(control, message, wParam, lParam);
    default: return 0;
  }
}
