// processBuffer on a full 512-byte buffer: with the three pictures (a redraw buffer) and with
// the level meters only. The dialog runs on the stand-in without a display.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "app/app_state.h"
#include "app/main_dialog.h"
#include "app/resource.h"
#include "display/buffer_pipeline.h"
#include "fake/fakes.h"
#include "resources/embedded.h"
#include "resources/resources.h"
#include "user/dialog_template.h"
#include "user/message_queue.h"
#include "user/window.h"


namespace {

struct Running {
  Running() {
    standin::setResourceData(soundglassResources, soundglassResourcesSize);
    capture = standin::installFakeCapture();
    standin::installFakeMixer({MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT});
    dialog = standin::createDialogWindow(nullptr, MAKEINTRESOURCE(IDD_MAIN), MainDialogProc, 0);
    SendMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
    standin::dispatchPending();
    header = &app.headers[0];
    auto* samples = reinterpret_cast<int16_t*>(header->lpData);
    for (int k = 0; k < 128; ++k) {
      samples[2 * k] = static_cast<int16_t>(12000 * std::sin(k * 0.7) + 3000 * std::sin(k * 2.1));
      samples[2 * k + 1] = static_cast<int16_t>(9000 * std::cos(k * 0.3));
    }
    header->dwBytesRecorded = 512;
    header->dwFlags |= WHDR_DONE;  // as the device hands it back; others are only counted
  }
  ~Running() {
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    standin::dispatchPending();
    standin::destroyWindow(dialog);
  }
  std::shared_ptr<standin::FakeCapture> capture;
  HWND dialog;
  WAVEHDR* header;
};

void processBufferCase(benchmark::State& state, bool redraw) {
  Running running;
  app.refreshDivider = redraw ? 1 : 10;
  auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!redraw && app.bufferCount % 10 == 9) app.bufferCount++;  // never land on a redraw
    processBuffer(running.dialog, running.header);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // A buffer lasts 128 / 44100 s: the share of that which handling one takes.
  state.counters["budget%"] = 100.0 * seconds / static_cast<double>(state.iterations()) / (128.0 / 44100.0);
}

void processBufferWithPictures(benchmark::State& state) { processBufferCase(state, true); }
void processBufferMetersOnly(benchmark::State& state) { processBufferCase(state, false); }
BENCHMARK(processBufferWithPictures);
BENCHMARK(processBufferMetersOnly);

}  // namespace

BENCHMARK_MAIN();
