// AppState: everything the main dialog keeps between messages. One instance, UI thread only.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <cstdint>
#include <memory>

// Holds the state that the dialog shares with capture and drawing; forward declarations suffice
// for the unique_ptr members because the special members are defined out of line.
class SpectrumAnalyzer;
class ChannelReader;

struct AppState {
  AppState();
  ~AppState();
  AppState& operator=(AppState&&);

  // Follows the refresh slider, whose range is 1 to 10.
  int32_t refreshDivider = 1;
  WAVEFORMATEX format{};
  RECT clientRect{};
  WAVEHDR headers[2]{};
  HINSTANCE instance{};
  int32_t running = 0;
  HWAVEIN waveIn{};
  std::unique_ptr<SpectrumAnalyzer> channelAnalyzer;
  std::unique_ptr<SpectrumAnalyzer> bothAnalyzer;
  std::unique_ptr<ChannelReader> reader;
  HDC backDC{};
  // The bitmap backDC started with, selected back before the DC is deleted.
  HBITMAP savedBitmap{};
  int32_t levelLeft = 0;
  int32_t levelRight = 0;
  int32_t bufferCount = 0;
  int32_t bandPeak[3][10]{};
};

extern AppState app;
