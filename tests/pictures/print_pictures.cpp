// Prints what the pictures and meters look like for a fixed table of buffers, and the pixels of
// a table of single lines, so that the outputs of two builds can be compared byte for byte.
// Pixels of the dialog's face colour are printed as "face": each build has its own.
#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"
#include "app/app_state.h"
#include "app/main_dialog.h"
#include "app/resource.h"
#include "display/buffer_pipeline.h"

// Shows and paints the dialog now, where the build needs that for its pixels to be read.
void makeVisible(HWND dialog);

namespace {

const UINT runMessage = WM_USER + 100;
const COLORREF white = RGB(255, 255, 255);
COLORREF face = 0;

uint32_t nextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}

std::string colourName(COLORREF c) {
  if (c == face) return "face";
  char text[16];
  std::snprintf(text, sizeof text, "%06lx", static_cast<unsigned long>(c));
  return text;
}

// One row per line: runs of equal colour as "colour*count".
void printPixels(const char* what, HDC dc, int left, int top, int right, int bottom) {
  for (int y = top; y < bottom; ++y) {
    std::string row;
    COLORREF run = GetPixel(dc, left, y);
    int count = 0;
    for (int x = left; x <= right; ++x) {
      COLORREF c = x < right ? GetPixel(dc, x, y) : ~run;
      if (c == run) {
        ++count;
        continue;
      }
      row += " " + colourName(run) + "*" + std::to_string(count);
      run = c;
      count = 1;
    }
    std::printf("%s %d:%s\n", what, y, row.c_str());
  }
}

// --- Single lines ---

struct Canvas {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ saved;
  int width;
  int height;
};

Canvas makeCanvas(HDC like, int width, int height) {
  Canvas c{CreateCompatibleDC(like), CreateCompatibleBitmap(like, width, height), nullptr, width, height};
  c.saved = SelectObject(c.dc, c.bitmap);
  HBRUSH brush = CreateSolidBrush(white);
  RECT all{0, 0, width, height};
  FillRect(c.dc, &all, brush);
  DeleteObject(brush);
  return c;
}

void freeCanvas(Canvas& c) {
  SelectObject(c.dc, c.saved);
  DeleteObject(c.bitmap);
  DeleteDC(c.dc);
}

// Draws one line with the default pen, prints the painted pixels and paints them white again.
void printLine(Canvas& c, int x0, int y0, int x1, int y1) {
  MoveToEx(c.dc, x0, y0, nullptr);
  LineTo(c.dc, x1, y1);
  std::string painted;
  HBRUSH brush = CreateSolidBrush(white);
  // A line stays within the box of its end points; one pixel more on each side shows a stray one.
  int left = std::max(0, std::min(x0, x1) - 1), right = std::min(c.width, std::max(x0, x1) + 2);
  int top = std::max(0, std::min(y0, y1) - 1), bottom = std::min(c.height, std::max(y0, y1) + 2);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      COLORREF p = GetPixel(c.dc, x, y);
      if (p == white) continue;
      painted += " " + std::to_string(x) + "," + std::to_string(y);
      if (p != 0) painted += "=" + colourName(p);
      RECT one{x, y, x + 1, y + 1};
      FillRect(c.dc, &one, brush);
    }
  }
  DeleteObject(brush);
  std::printf("line %d,%d %d,%d:%s\n", x0, y0, x1, y1, painted.c_str());
}

void printLines(HDC like) {
  // Every direction and length up to 40, from the middle of a bitmap the lines stay inside.
  Canvas inside = makeCanvas(like, 81, 81);
  for (int dy = -40; dy <= 40; ++dy) {
    for (int dx = -40; dx <= 40; ++dx) printLine(inside, 40, 40, 40 + dx, 40 + dy);
  }
  freeCanvas(inside);
  // Lines that leave a small bitmap or pass by it: end points all around it, some far away.
  Canvas small = makeCanvas(like, 23, 17);
  uint32_t state = 7u;
  for (int i = 0; i < 1500; ++i) {
    int x0 = static_cast<int>(nextRandom(state) >> 16) % 71 - 24;
    int y0 = static_cast<int>(nextRandom(state) >> 16) % 63 - 23;
    int x1 = static_cast<int>(nextRandom(state) >> 16) % 71 - 24;
    int y1 = static_cast<int>(nextRandom(state) >> 16) % 63 - 23;
    printLine(small, x0, y0, x1, y1);
  }
  const int distant[][4] = {{-3000, 5, 3000, 9},   {11, -2500, 14, 2600}, {-1000, -1000, 1000, 1000},
                        {5, 16, 5, -218},      {30, 3, -7, 8},        {-2000, 700, 40, -5},
                        {22, 0, 22, 17},       {0, 16, 22, 16},       {-1, -1, 23, 17}};
  for (const auto& l : distant) printLine(small, l[0], l[1], l[2], l[3]);
  freeCanvas(small);
}

// --- The pictures of a table of buffers ---

struct Input {
  const char* name;
  DWORD bytes;
  std::vector<short> samples;  // 256 samples, of which bytes / 2 are recorded
};

// Sine and cosine of 2 pi k / 128 by rotation, in plain double arithmetic, so that both builds
// make the same samples whatever their libraries' sine is.
std::vector<short> tone(int bin, double amplitude) {
  const double c1 = 0.99879545620517239;  // cos(2 pi / 128)
  const double s1 = 0.049067674327418015;  // sin(2 pi / 128)
  double c = 1.0, s = 0.0;
  double stepC = 1.0, stepS = 0.0;
  for (int i = 0; i < bin; ++i) {
    double nc = stepC * c1 - stepS * s1;
    stepS = stepS * c1 + stepC * s1;
    stepC = nc;
  }
  std::vector<short> out(256);
  for (int k = 0; k < 128; ++k) {
    short v = static_cast<short>(amplitude * s);
    out[2 * k] = v;
    out[2 * k + 1] = static_cast<short>(-v / 2);
    double nc = c * stepC - s * stepS;
    s = s * stepC + c * stepS;
    c = nc;
  }
  return out;
}

std::vector<Input> inputs() {
  std::vector<Input> list;
  list.push_back({"silence", 512, std::vector<short>(256, 0)});
  std::vector<short> square(256);
  for (int i = 0; i < 256; ++i) square[i] = (i / 16) % 2 ? -32768 : 32767;
  list.push_back({"square", 512, square});
  std::vector<short> impulse(256, 0);
  impulse[0] = 32767;
  impulse[3] = -32768;
  list.push_back({"impulse", 512, impulse});
  list.push_back({"tone10", 512, tone(10, 30000.0)});
  list.push_back({"tone30", 512, tone(30, 20000.0)});
  list.push_back({"dc", 512, std::vector<short>(256, 12000)});
  std::vector<short> noise(256);
  uint32_t state = 20261222u;
  for (short& s : noise) s = static_cast<short>(nextRandom(state) >> 16);
  list.push_back({"noise", 512, noise});
  const DWORD shortLengths[] = {0, 2, 6, 100, 510};
  for (DWORD bytes : shortLengths) list.push_back({"short", bytes, noise});
  list.push_back({"tone10", 512, tone(10, 30000.0)});
  return list;
}

void printMeters(HWND dialog) {
  std::string line;
  const int levels[] = {IDC_LEVEL_LEFT, IDC_LEVEL_RIGHT};
  for (int id : levels) line += " " + std::to_string(SendMessageA(GetDlgItem(dialog, id), PBM_GETPOS, 0, 0));
  const int rows[] = {IDC_BAND_LEFT, IDC_BAND_RIGHT, IDC_BAND_BOTH};
  for (int first : rows) {
    line += " |";
    for (int b = 0; b < 10; ++b) line += " " + std::to_string(SendMessageA(GetDlgItem(dialog, first + b), PBM_GETPOS, 0, 0));
  }
  std::printf("meters:%s\n", line.c_str());
}

// The window's pixels where the pictures are copied, read through a copy of the window into a
// bitmap of its own, not from the back buffer.
void printWindow(HWND dialog) {
  HDC windowDC = GetDC(dialog);
  Canvas copy = makeCanvas(windowDC, 480, 200);
  BitBlt(copy.dc, 0, 0, 480, 200, windowDC, 0, 0, SRCCOPY);
  ReleaseDC(dialog, windowDC);
  printPixels("window", copy.dc, 0, 0, 320, 200);
  printPixels("window", copy.dc, 330, 0, 480, 200);
  freeCanvas(copy);
}

void printPictures(HWND dialog) {
  app.format.wFormatTag = WAVE_FORMAT_PCM;
  app.format.nChannels = 2;
  app.format.nSamplesPerSec = 44100;
  app.format.wBitsPerSample = 16;
  app.format.nBlockAlign = 4;
  app.format.nAvgBytesPerSec = 176400;
  app.channelAnalyzer.reset(new SpectrumAnalyzer(44100, 128));
  app.bothAnalyzer.reset(new SpectrumAnalyzer(44100, 256));
  app.reader.reset(new ChannelReader);
  app.running = 1;  // no device: the re-queue of each buffer fails and is ignored

  std::vector<Input> list = inputs();
  const int dividers[] = {1, 3};
  for (int divider : dividers) {
    app.refreshDivider = divider;
    for (Input& input : list) {
      WAVEHDR header{};
      header.lpData = reinterpret_cast<LPSTR>(input.samples.data());
      header.dwBufferLength = 512;
      header.dwBytesRecorded = input.bytes;
      header.dwFlags = WHDR_DONE | WHDR_PREPARED;
      processBuffer(dialog, &header);
      std::printf("buffer %d: %s, %lu bytes, divider %d\n", static_cast<int>(app.bufferCount), input.name,
                  static_cast<unsigned long>(input.bytes), divider);
      printMeters(dialog);
      printPixels("back", app.backDC, 0, 0, 480, 200);
      printWindow(dialog);
    }
  }
  app.running = 0;
  app.channelAnalyzer.reset();
  app.bothAnalyzer.reset();
  app.reader.reset();
}

INT_PTR CALLBACK pictureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == runMessage) {
    makeVisible(dialog);
    face = GetSysColor(COLOR_BTNFACE);
    std::fprintf(stderr, "face %06lx, client %ld x %ld\n", static_cast<unsigned long>(face),
                 static_cast<long>(app.clientRect.right), static_cast<long>(app.clientRect.bottom));
    HDC windowDC = GetDC(dialog);
    printLines(windowDC);
    ReleaseDC(dialog, windowDC);
    printPictures(dialog);
    std::fflush(stdout);
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    return TRUE;
  }
  INT_PTR result = MainDialogProc(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) PostMessageA(dialog, runMessage, 0, 0);
  return result;
}

}  // namespace

int main() {
  InitCommonControls();
  DialogBoxParamA(nullptr, MAKEINTRESOURCE(IDD_MAIN), nullptr, pictureProc, 0);
  return 0;
}
