#include "wave_capture.h"

#include <new>

#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"
#include "app/app_state.h"
#include "app/diagnostics.h"
#include "capture/recording_source.h"

namespace {

const DWORD bufferLength = captureBufferBytes;

// How far a start got, for undoing exactly that much in the stop order.
enum StartStage { DeviceOpened, FirstPrepared, BothPrepared, FirstQueued, BothQueued };

void undoStart(StartStage stage) {
  if (stage >= FirstQueued) waveInReset(app.waveIn);
  if (stage >= FirstPrepared) waveInUnprepareHeader(app.waveIn, &app.headers[0], sizeof(WAVEHDR));
  if (stage >= BothPrepared) waveInUnprepareHeader(app.waveIn, &app.headers[1], sizeof(WAVEHDR));
  waveInClose(app.waveIn);
  VirtualFree(app.headers[0].lpData, 0, MEM_RELEASE);
}

bool selectPlaybackMix() {
  return selectRecordingSource(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) ||
         selectRecordingSource(MIXERLINE_COMPONENTTYPE_SRC_ANALOG) ||
         selectRecordingSource(MIXERLINE_COMPONENTTYPE_SRC_ANALOG);
}

void fillFormat(WAVEFORMATEX& format) {
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = captureRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(format.nChannels * (format.wBitsPerSample / 8));
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = 0;
}

void deleteAnalysisObjects() {
  app.channelAnalyzer.reset();
  app.bothAnalyzer.reset();
  app.reader.reset();
}

bool createAnalysisObjects() {
  const DWORD length = app.headers[0].dwBufferLength;
  const int32_t frames = static_cast<int32_t>(length / (app.format.nChannels * (app.format.wBitsPerSample / 8u)));
  const int32_t samples = static_cast<int32_t>(length / (app.format.wBitsPerSample / 8u));
  const int32_t rate = static_cast<int32_t>(app.format.nSamplesPerSec);
  app.channelAnalyzer.reset(new (std::nothrow) SpectrumAnalyzer(rate, frames));
  app.bothAnalyzer.reset(new (std::nothrow) SpectrumAnalyzer(rate, samples));
  app.reader.reset(new (std::nothrow) ChannelReader);
  return app.channelAnalyzer && app.channelAnalyzer->isReady() && app.bothAnalyzer && app.bothAnalyzer->isReady() &&
         app.reader;
}

}  // namespace

void startCapture(HWND dialog) {
  if (app.running == 1) return;
  if (!selectPlaybackMix()) {
    errorBox("Error unable to set recording WAVEOUT device");
    return;
  }
  app.headers[0] = WAVEHDR{};
  app.headers[1] = WAVEHDR{};
  fillFormat(app.format);

  MMRESULT result = waveInOpen(&app.waveIn, WAVE_MAPPER, &app.format, reinterpret_cast<DWORD_PTR>(dialog), 0,
                               CALLBACK_WINDOW);
  if (result != MMSYSERR_NOERROR) {
    reportWaveError(result, "Can't open WAVE In Device!");
    return;
  }

  WAVEHDR& first = app.headers[0];
  WAVEHDR& second = app.headers[1];
  first.dwBufferLength = bufferLength;
  second.dwBufferLength = first.dwBufferLength;
  first.lpData = static_cast<LPSTR>(VirtualAlloc(nullptr, first.dwBufferLength * 2, MEM_COMMIT, PAGE_READWRITE));
  if (first.lpData == nullptr) {
    waveInClose(app.waveIn);
    errorBox("ERROR: Can't allocate memory for WAVE buffer!\n");
    return;
  }
  second.lpData = first.lpData + first.dwBufferLength;

  if ((result = waveInPrepareHeader(app.waveIn, &first, sizeof(WAVEHDR))) != MMSYSERR_NOERROR) {
    undoStart(DeviceOpened);
    errorBox("Error preparing WAVEHDR 1! -- %08X\n", result);
    return;
  }
  if ((result = waveInPrepareHeader(app.waveIn, &second, sizeof(WAVEHDR))) != MMSYSERR_NOERROR) {
    undoStart(FirstPrepared);
    errorBox("Error preparing WAVEHDR 2! -- %08X\n", result);
    return;
  }
  if ((result = waveInAddBuffer(app.waveIn, &first, sizeof(WAVEHDR))) != MMSYSERR_NOERROR) {
    undoStart(BothPrepared);
    errorBox("Error queueing WAVEHDR 1! -- %08X\n", result);
    return;
  }
  if ((result = waveInAddBuffer(app.waveIn, &second, sizeof(WAVEHDR))) != MMSYSERR_NOERROR) {
    undoStart(FirstQueued);
    errorBox("Error queueing WAVEHDR 2! -- %08X\n", result);
    return;
  }
  if ((result = waveInStart(app.waveIn)) != MMSYSERR_NOERROR) {
    undoStart(BothQueued);
    errorBox("Error starting record! -- %08X\n", result);
    return;
  }

  // Without all three objects no buffer could be analysed: give the whole start back.
  if (!createAnalysisObjects()) {
    undoStart(BothQueued);
    deleteAnalysisObjects();
    errorBox("ERROR: Can't create the analysis objects!\n");
    return;
  }
  app.running = 1;
}

void stopCapture() {
  if (app.running == 0) return;
  waveInReset(app.waveIn);
  waveInUnprepareHeader(app.waveIn, &app.headers[0], sizeof(WAVEHDR));
  waveInUnprepareHeader(app.waveIn, &app.headers[1], sizeof(WAVEHDR));
  waveInClose(app.waveIn);
  VirtualFree(app.headers[0].lpData, 0, MEM_RELEASE);
  app.running = 0;
  selectRecordingSource(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
  deleteAnalysisObjects();
}

void requeueBuffer(WAVEHDR* header) {
  if (app.running == 1) waveInAddBuffer(app.waveIn, header, sizeof(WAVEHDR));
}
