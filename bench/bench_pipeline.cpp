// The stand-in's drawing primitives as the pictures call them, and processBuffer on full
// 512-byte buffers taken in turn (redraw buffers with the three pictures, and ones with the
// level meters only), each hot and cold. Drawing waits in a queue until it is looked at, so
// every timed step ends with GdiFlush, as a paint would: the calls and their drawing both
// count. One case flushes after six redraw buffers, as paints at 60 a second meet 344 buffers
// a second. The dialog runs on the stand-in without a display. The fill and the copy are also
// timed as a redraw meets them, after the waveform's lines; "plain" cases draw through an
// immediate queue (the plain drawing the deferred one is checked against), in the same run. The
// meters' 32 positions of a redraw buffer are timed apart: each found by its id, then set.
#include <benchmark/benchmark.h>
#include <commctrl.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "app/main_dialog.h"
#include "app/resource.h"
#include "cold_cache.h"
#include "display/buffer_pipeline.h"
#include "gdi/testing.h"
#include "resources/embedded.h"
#include "resources/resources.h"
#include "testing/fakes.h"
#include "user/dialog_template.h"
#include "testing/queue.h"
#include "user/message_queue.h"
#include "user/window.h"


namespace {

// The drawing calls go through an immediate queue while one of these lives.
struct PlainDrawing {
  explicit PlainDrawing(bool plain) {
    if (plain) standin::drawThrough(&queue);
  }
  ~PlainDrawing() { standin::drawThrough(nullptr); }
  standin::DrawQueue queue{standin::DrawQueue::Mode::Immediate};
};

struct Running {
  Running() {
    standin::setResourceData(soundglassResources, soundglassResourcesSize);
    capture = standin::installFakeCapture();
    standin::installFakeMixer({MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT});
    dialog = standin::createDialogWindow(nullptr, MAKEINTRESOURCE(IDD_MAIN), MainDialogProc, 0);
    SendMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
    standin::dispatchPending();
    header = &app.headers[0];
    samples = reinterpret_cast<int16_t*>(header->lpData);
    // A few buffers of a tone taken in turn, as the device fills them: the analyzer answers
    // samples it has just transformed from memory, and one buffer again would time that.
    for (int b = 0; b < 4; ++b) {
      std::vector<int16_t> set(256);
      for (int k = 0; k < 128; ++k) {
        int t = 128 * b + k;
        set[2 * k] = static_cast<int16_t>(12000 * std::sin(t * 0.7) + 3000 * std::sin(t * 2.1));
        set[2 * k + 1] = static_cast<int16_t>(9000 * std::cos(t * 0.3));
      }
      sets.push_back(set);
    }
    nextBuffer();
    header->dwBytesRecorded = 512;
    header->dwFlags |= WHDR_DONE;  // as the device hands it back; others are only counted
  }
  void nextBuffer() { std::memcpy(samples, sets[next++ % sets.size()].data(), 512); }
  ~Running() {
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    standin::dispatchPending();
    standin::destroyWindow(dialog);
  }
  std::shared_ptr<standin::FakeCapture> capture;
  HWND dialog;
  WAVEHDR* header;
  int16_t* samples;
  std::vector<std::vector<int16_t>> sets;
  size_t next = 0;
};

// The waveform view's area, where FillRect and BitBlt work on every redraw.
const RECT waveRect{0, 0, 320, 200};

struct Segment {
  int x0, y0, x1, y1;
};

// The lines of one redraw: the waveform's two traces (127 segments each, as the view steps
// through the frames) and the spectrum view's 2 x 64 vertical lines of assorted heights.
std::vector<Segment> waveformSegments(const int16_t* samples) {
  std::vector<Segment> segments;
  const double scale = 50.0 / 32767.0;
  for (int k = 1; k < 128; ++k) {
    int from = (k - 1) * 320 / 128, to = k * 320 / 128;
    for (int channel = 0; channel < 2; ++channel) {
      int base = channel == 0 ? 50 : 150;
      segments.push_back({from, base + static_cast<int>(samples[2 * (k - 1) + channel] * scale), to,
                          base + static_cast<int>(samples[2 * k + channel] * scale)});
    }
  }
  return segments;
}

std::vector<Segment> spectrumSegments() {
  std::vector<Segment> segments;
  for (int i = 0; i < 128; ++i) {
    int x = 330 + i + (i >= 64 ? 10 : 0);
    segments.push_back({x, 200, x, 200 - (i * 37) % 120});
  }
  return segments;
}

void perCall(benchmark::State& state, int calls) {
  state.counters["calls"] = calls;
}

void fillRect(benchmark::State& state, bool cold) {
  Running running;
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  runTimed(state, cold, [&] {
    FillRect(app.backDC, &waveRect, brush);
    GdiFlush();
  });
  DeleteObject(brush);
}

void lineTo(benchmark::State& state, const std::vector<Segment>& segments, bool cold) {
  runTimed(state, cold, [&] {
    for (const Segment& s : segments) {
      MoveToEx(app.backDC, s.x0, s.y0, nullptr);
      LineTo(app.backDC, s.x1, s.y1);
    }
    GdiFlush();
  });
  perCall(state, static_cast<int>(segments.size()));
}

void waveformLines(benchmark::State& state, bool cold) {
  Running running;
  lineTo(state, waveformSegments(running.samples), cold);
}

void spectrumLines(benchmark::State& state, bool cold) {
  Running running;
  lineTo(state, spectrumSegments(), cold);
}

void bitBlt(benchmark::State& state, bool cold) {
  Running running;
  HDC windowDC = GetDC(running.dialog);
  runTimed(state, cold, [&] {
    BitBlt(windowDC, waveRect.left, waveRect.top, waveRect.right, waveRect.bottom, app.backDC, 0, 0, SRCCOPY);
    GdiFlush();
  });
  ReleaseDC(running.dialog, windowDC);
}

// A redraw's fill, and its copy into the window, each after the waveform's lines were drawn
// over the last fill.
void fillRectAfterLines(benchmark::State& state, bool cold, bool plain) {
  Running running;
  PlainDrawing drawing(plain);
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  std::vector<Segment> segments = waveformSegments(running.samples);
  FillRect(app.backDC, &waveRect, brush);
  runTimedAfter(state, cold, [&] {
    for (const Segment& s : segments) {
      MoveToEx(app.backDC, s.x0, s.y0, nullptr);
      LineTo(app.backDC, s.x1, s.y1);
    }
    GdiFlush();
  }, [&] {
    FillRect(app.backDC, &waveRect, brush);
    GdiFlush();
  });
  DeleteObject(brush);
}

void bitBltAfterLines(benchmark::State& state, bool cold, bool plain) {
  Running running;
  PlainDrawing drawing(plain);
  HDC windowDC = GetDC(running.dialog);
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  std::vector<Segment> segments = waveformSegments(running.samples);
  runTimedAfter(state, cold, [&] {
    FillRect(app.backDC, &waveRect, brush);
    for (const Segment& s : segments) {
      MoveToEx(app.backDC, s.x0, s.y0 + 1, nullptr);  // not where the last redraw drew them
      LineTo(app.backDC, s.x1, s.y1 + 1);
    }
    std::swap(segments[0], segments[1]);
    GdiFlush();
  }, [&] {
    BitBlt(windowDC, waveRect.left, waveRect.top, waveRect.right, waveRect.bottom, app.backDC, 0, 0, SRCCOPY);
    GdiFlush();
  });
  DeleteObject(brush);
  ReleaseDC(running.dialog, windowDC);
}

// What a redraw buffer asks of the band meters and level meters: each found by its id and set.
void meterPositions(benchmark::State& state, bool cold) {
  Running running;
  const int firstIds[] = {IDC_BAND_LEFT, IDC_BAND_RIGHT, IDC_BAND_BOTH};
  WPARAM value = 0;
  runTimed(state, cold, [&] {
    value = (value + 997) % 8192;
    for (int id : firstIds) {
      for (int b = 0; b < 10; ++b) SendMessageA(GetDlgItem(running.dialog, id + b), PBM_SETPOS, value, 0);
    }
    SendMessageA(GetDlgItem(running.dialog, IDC_LEVEL_LEFT), PBM_SETPOS, value / 16, 0);
    SendMessageA(GetDlgItem(running.dialog, IDC_LEVEL_RIGHT), PBM_SETPOS, value / 16, 0);
  });
  state.counters["calls"] = 32;
}

void processBufferCase(benchmark::State& state, bool redraw, bool cold, int buffersPerFlush = 1) {
  Running running;
  app.refreshDivider = redraw ? 1 : 10;
  runTimed(state, cold, [&] {
    for (int b = 0; b < buffersPerFlush; ++b) {
      if (!redraw && app.bufferCount % 10 == 9) app.bufferCount++;  // never land on a redraw
      running.nextBuffer();
      processBuffer(running.dialog, running.header);
    }
    GdiFlush();
  });
  state.counters["buffers"] = buffersPerFlush;
}

void processBufferWithPictures(benchmark::State& state, bool cold) { processBufferCase(state, true, cold); }
void processBufferWithPicturesPlain(benchmark::State& state, bool cold) {
  PlainDrawing drawing(true);
  processBufferCase(state, true, cold);
}
void processBufferMetersOnly(benchmark::State& state, bool cold) { processBufferCase(state, false, cold); }
void processBufferWithPicturesSixPerFlush(benchmark::State& state, bool cold) { processBufferCase(state, true, cold, 6); }

// Time is per iteration; "calls" says how many LineTo calls one iteration makes, "buffers" how
// many buffers.
#define HOT_AND_COLD(name)                                  \
  BENCHMARK_CAPTURE(name, hot, false)->UseManualTime();    \
  BENCHMARK_CAPTURE(name, cold, true)->UseManualTime()->Iterations(coldIterations)

HOT_AND_COLD(fillRect);
HOT_AND_COLD(waveformLines);
HOT_AND_COLD(spectrumLines);
HOT_AND_COLD(bitBlt);
HOT_AND_COLD(meterPositions);
#define HOT_AND_COLD_FAST_AND_PLAIN(name)                                          \
  BENCHMARK_CAPTURE(name, hot, false, false)->UseManualTime();                     \
  BENCHMARK_CAPTURE(name, cold, true, false)->UseManualTime()->Iterations(coldIterations); \
  BENCHMARK_CAPTURE(name, hot_plain, false, true)->UseManualTime();                \
  BENCHMARK_CAPTURE(name, cold_plain, true, true)->UseManualTime()->Iterations(coldIterations)

HOT_AND_COLD_FAST_AND_PLAIN(fillRectAfterLines);
HOT_AND_COLD_FAST_AND_PLAIN(bitBltAfterLines);
HOT_AND_COLD(processBufferWithPictures);
HOT_AND_COLD(processBufferWithPicturesPlain);
HOT_AND_COLD(processBufferMetersOnly);
HOT_AND_COLD(processBufferWithPicturesSixPerFlush);

}  // namespace

BENCHMARK_MAIN();
