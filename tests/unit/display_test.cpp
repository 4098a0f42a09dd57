#include <cmath>
#include <cstring>

#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"
#include "display/band_meters.h"
#include "display/buffer_pipeline.h"
#include "display/spectrum_view.h"
#include "display/waveform_view.h"
#include "gdi/testing.h"
#include "support.h"

namespace {

const long black = 0x000000;
const long face = 0xF0F0F0;
const long marker = 0x00FF00;

class DisplayTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    openDialog();
    SendMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
    standin::dispatchPending();
    header = &app.headers[0];
  }
  // Fills header 0 as if the device had recorded these frames and handed it back done. It stays
  // in the fake device's queue, so the pipeline's re-queue of it is refused.
  void record(const std::vector<int16_t>& left, const std::vector<int16_t>& right) {
    for (size_t k = 0; k < left.size(); ++k) {
      std::memcpy(header->lpData + k * 4, &left[k], 2);
      std::memcpy(header->lpData + k * 4 + 2, &right[k], 2);
    }
    header->dwBytesRecorded = static_cast<DWORD>(left.size() * 4);
    header->dwFlags |= WHDR_DONE;
  }
  void recordConstant(int frames, int16_t left, int16_t right) {
    record(std::vector<int16_t>(frames, left), std::vector<int16_t>(frames, right));
  }
  const short* samples() { return reinterpret_cast<const short*>(header->lpData); }
  long back(int x, int y) { return standin::pixelAt(app.backDC, x, y); }
  long shown(int x, int y) {
    HDC windowDC = GetDC(dialog);
    long pixel = standin::pixelAt(windowDC, x, y);
    ReleaseDC(dialog, windowDC);
    return pixel;
  }
  // Columns from..to of one row of the window, '#' for black, '.' for anything else.
  std::string rowOf(int y, int from, int to) {
    std::string out;
    for (int x = from; x <= to; ++x) out += shown(x, y) == black ? '#' : '.';
    return out;
  }
  int blackRowsInColumn(int x) {
    int rows = 0;
    for (int y = 0; y < 200; ++y) rows += shown(x, y) == black;
    return rows;
  }
  void paintMarker() {
    RECT all{0, 0, 480, 200};
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(app.backDC, &all, brush);
    DeleteObject(brush);
  }
  bool redrawn() { return back(1, 1) != marker; }
  WAVEHDR* header;
};

TEST_F(DisplayTest, ZerosDrawTwoBaselines) {
  recordConstant(128, 0, 0);
  drawWaveform(dialog, samples(), 256);
  for (int y : {50, 150}) {
    EXPECT_EQ(back(1, y), face);
    for (int x = 2; x <= 319; ++x) ASSERT_EQ(back(x, y), black) << x << "," << y;
    EXPECT_EQ(shown(320, y), face) << "the view ends at column 319";
    EXPECT_EQ(shown(2, y), black) << "copied to the window";
    EXPECT_EQ(shown(319, y), black);
  }
  EXPECT_EQ(back(100, 49), face);
  EXPECT_EQ(back(100, 51), face);
}

TEST_F(DisplayTest, ExtremesStayInTheirHalf) {
  struct Case {
    int16_t left, right;
    int rowLeft, rowRight;
  };
  const Case cases[] = {{32767, 32767, 99, 199}, {-32768, -32768, 0, 100}, {-32767, 100, 1, 150}, {1000, -1000, 51, 149}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " / " + std::to_string(c.right));
    recordConstant(128, c.left, c.right);
    drawWaveform(dialog, samples(), 256);
    EXPECT_EQ(back(160, c.rowLeft), black);
    EXPECT_EQ(back(160, c.rowRight), black);
    EXPECT_EQ(back(160, 50), c.rowLeft == 50 ? black : face);
  }
}

TEST_F(DisplayTest, FewerFramesStretchToTheSameEnd) {
  recordConstant(64, 0, 0);
  drawWaveform(dialog, samples(), 128);
  EXPECT_EQ(rowOf(50, 3, 6), "..##");
  EXPECT_EQ(rowOf(50, 317, 321), "###..");
  // One full buffer of a ramp: each segment starts afresh at trunc(x - step).
  std::vector<int16_t> ramp(128);
  for (int k = 0; k < 128; ++k) ramp[k] = static_cast<int16_t>(k * 200);
  record(ramp, ramp);
  drawWaveform(dialog, samples(), 256);
  EXPECT_EQ(back(2, 50), black);
  EXPECT_EQ(back(1, 50), face);
}

TEST_F(DisplayTest, SpectrumLinesStandAtTheirColumnsWithTruncatedHeights) {
  // A constant c puts 2c into bin 0 and nothing elsewhere.
  struct Case {
    int16_t level;
    int visibleRows;  // height - 1 rows of the line show above the base line
  };
  const Case cases[] = {{15, 0}, {32, 1}, {-20, 0}, {3500, 200}, {100, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    recordConstant(128, c.level, 0);
    drawSpectrumView(dialog, header);
    EXPECT_EQ(blackRowsInColumn(330), c.visibleRows);
    EXPECT_EQ(blackRowsInColumn(331), 0);
    if (c.visibleRows > 0) {
      EXPECT_EQ(shown(330, 199), black);
    }
  }
  recordConstant(128, 0, 3500);
  drawSpectrumView(dialog, header);
  EXPECT_EQ(blackRowsInColumn(330), 0);
  EXPECT_EQ(blackRowsInColumn(404), 200) << "the right plot starts 10 columns after the left one";

  // A half buffer: count 32. The analysis still reads the whole buffer, stale tail included.
  recordConstant(128, 3500, 3500);
  header->dwBytesRecorded = 256;
  drawSpectrumView(dialog, header);
  EXPECT_EQ(blackRowsInColumn(330), 200);
  EXPECT_EQ(blackRowsInColumn(372), 200);
  EXPECT_EQ(blackRowsInColumn(404), 0);
}

TEST_F(DisplayTest, SilenceLeavesTheSpectrumRectangleInTheFaceColour) {
  recordConstant(128, 0, 0);
  paintMarker();
  drawSpectrumView(dialog, header);
  for (int y = 0; y < 200; ++y) {
    for (int x = 330; x < 480; ++x) ASSERT_EQ(shown(x, y), face) << x << "," << y;
  }
  EXPECT_EQ(back(329, 0), marker) << "the view fills only its own rectangle";
}

TEST_F(DisplayTest, LevelMetersRiseAtOnceAndFallByFour) {
  struct Step {
    int16_t left, right;
    int shownLeft, shownRight;
  };
  const Step steps[] = {
      {-32768, 32767, 512, 511}, {0, 0, 508, 507}, {6400, 6400, 504, 503},  // 6400 >> 6 = 100: still falls
      {6272, 0, 500, 499},
  };
  for (const Step& s : steps) {
    recordConstant(128, s.left, s.right);
    updateLevelMeters(dialog, samples(), 256);
    EXPECT_EQ(position(IDC_LEVEL_LEFT), s.shownLeft);
    EXPECT_EQ(position(IDC_LEVEL_RIGHT), s.shownRight);
  }
  app.levelLeft = 100;
  recordConstant(128, 6272, 0);  // peak 98
  updateLevelMeters(dialog, samples(), 256);
  EXPECT_EQ(app.levelLeft, 96);
  updateLevelMeters(dialog, samples(), 256);
  EXPECT_EQ(app.levelLeft, 98);
  app.levelLeft = 100;
  recordConstant(128, 6400, 0);
  updateLevelMeters(dialog, samples(), 256);
  EXPECT_EQ(app.levelLeft, 100) << "no fall on equality";
  app.levelLeft = 2;
  recordConstant(128, 0, 0);
  updateLevelMeters(dialog, samples(), 256);
  EXPECT_EQ(app.levelLeft, 0);
}

TEST_F(DisplayTest, BinsGroupIntoTenBands) {
  std::vector<float> spectrum(64);
  for (int i = 0; i < 64; ++i) spectrum[i] = static_cast<float>(i + 1);  // each group's maximum is its last bin
  struct Case {
    int bins;
    std::vector<int> bands;
  };
  const Case cases[] = {
      {64, {12, 18, 24, 30, 36, 42, 48, 54, 60, 64}},
      {32, {6, 9, 12, 15, 18, 21, 24, 27, 30, 32}},
      {22, {6, 9, 12, 15, 18, 21, 22, 0, 0, 0}},
      {10, {2, 3, 4, 5, 6, 7, 8, 9, 10, 0}},
      {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    int bands[10];
    formBands(spectrum.data(), c.bins, bands);
    EXPECT_EQ(std::vector<int>(bands, bands + 10), c.bands) << c.bins << " bins";
  }
  std::vector<float> fractions(64, 0.5f);
  fractions[7] = 5.9f;
  fractions[13] = -300.0f;
  int bands[10];
  formBands(fractions.data(), 64, bands);
  EXPECT_EQ(bands[0], 5);
  EXPECT_EQ(bands[1], 0);
}

TEST_F(DisplayTest, HeldValuesHoldAndFall) {
  struct Case {
    int held, value, divider, after;
  };
  const Case cases[] = {
      {100, 0, 1, 0},       {1000, 950, 1, 872},   {872, 950, 1, 950}, {500, 500, 1, 500},
      {8191, 0, 10, 6911},  {20000, 20000, 1, 20000}, {20000, 0, 1, 19872},
  };
  for (const Case& c : cases) {
    app.bandPeak[1][3] = c.held;
    app.refreshDivider = c.divider;
    int bands[10] = {0, 0, 0, c.value, 0, 0, 0, 0, 0, 0};
    showBandRow(dialog, 1, bands);
    EXPECT_EQ(app.bandPeak[1][3], c.after) << c.held << " " << c.value;
    EXPECT_EQ(position(IDC_BAND_RIGHT + 3), std::min(c.after, 8191));
  }
}

TEST_F(DisplayTest, LeftToneMovesLeftAndBothRowsOnly) {
  for (auto& row : app.bandPeak) {
    for (int& v : row) v = 3000;
  }
  std::vector<int16_t> left(128), right(128, 0);
  for (int k = 0; k < 128; ++k) left[k] = static_cast<int16_t>(std::lround(16000 * std::cos(2 * M_PI * 14 * k / 128)));
  for (int i = 0; i < 30; ++i) {
    record(left, right);
    updateBandMeters(dialog, header);
  }
  EXPECT_GT(app.bandPeak[0][1], 10000) << "bin 14 lies in band 1";
  EXPECT_GT(app.bandPeak[2][1], 1000);
  for (int b = 0; b < 10; ++b) EXPECT_EQ(app.bandPeak[1][b], 0) << b;
  EXPECT_EQ(app.bandPeak[0][5], 0);
}

TEST_F(DisplayTest, RedrawCadenceCarriesOverStopAndStartAndDividerChanges) {
  app.refreshDivider = 3;
  std::vector<int> redraws;
  auto buffer = [&](int count) {
    for (int i = 0; i < count; ++i) {
      paintMarker();
      recordConstant(128, 100, 100);
      processBuffer(dialog, header);
      if (redrawn()) redraws.push_back(app.bufferCount);
      standin::dispatchPending();
    }
  };
  int start = app.bufferCount;
  ASSERT_EQ(start, 0);
  buffer(7);
  SendMessageA(dialog, WM_COMMAND, IDC_STOP, 0);
  standin::dispatchPending();  // two late buffers: counted, not drawn
  SendMessageA(dialog, WM_COMMAND, IDC_SAMPLE, 0);
  standin::dispatchPending();
  header = &app.headers[0];
  EXPECT_EQ(app.bufferCount, 9);
  buffer(1);  // 10
  app.refreshDivider = 4;
  buffer(3);  // 11, 12, 13
  EXPECT_EQ(redraws, (std::vector<int>{3, 6, 12}));
  // An empty buffer counts towards the cadence without drawing.
  app.refreshDivider = 1;
  paintMarker();
  header->dwBytesRecorded = 0;
  processBuffer(dialog, header);
  EXPECT_FALSE(redrawn());
}

}  // namespace

namespace {

TEST_F(DisplayTest, EachSegmentStartsAtTheTruncatedStepBackNotAtThePreviousEnd) {
  // 24 frames: a step of 13.333 accumulated in single precision puts trunc(x - step) one
  // column before the previous segment's end at frames 3 and 12.
  std::vector<int16_t> left(24), right(24, 0);
  for (int k = 0; k < 24; ++k) left[k] = k % 2 ? 32767 : -32768;  // rows 99 and 0
  record(left, right);
  drawWaveform(dialog, samples(), 48);
  EXPECT_EQ(rowOf(0, 38, 41), ".#..") << "frame 3 starts at column 39, in row 0";
  EXPECT_EQ(rowOf(99, 158, 161), ".#..") << "frame 12 starts at column 159, in row 99";
}

TEST_F(DisplayTest, LevelsAreMagnitudesShiftedNotShiftsMadePositive) {
  struct Case {
    int16_t sample;
    int level;
  };
  const Case cases[] = {{-1, 0}, {-63, 0}, {-64, 1}, {-65, 1}, {-127, 1}, {-129, 2}, {63, 0}, {64, 1}, {-32768, 512}, {32767, 511}};
  for (const Case& c : cases) {
    app.levelLeft = 0;
    app.levelRight = 0;
    recordConstant(128, c.sample, c.sample);
    processBuffer(dialog, header);
    EXPECT_EQ(position(IDC_LEVEL_LEFT), c.level) << c.sample;
    EXPECT_EQ(position(IDC_LEVEL_RIGHT), c.level) << c.sample;
  }
}

TEST_F(DisplayTest, AnEmptyBufferLeavesTheLevelMetersAlone) {
  recordConstant(128, 19200, 12800);  // levels 300 and 200
  processBuffer(dialog, header);
  header->dwBytesRecorded = 0;
  for (int i = 0; i < 3; ++i) processBuffer(dialog, header);
  EXPECT_EQ(position(IDC_LEVEL_LEFT), 300);
  EXPECT_EQ(position(IDC_LEVEL_RIGHT), 200);
  EXPECT_EQ(app.levelLeft, 300);
  EXPECT_EQ(app.levelRight, 200);
}

TEST_F(DisplayTest, SpectrumHeightsAreTruncatedNotRounded) {
  // Planted values: with more samples than the analyzer takes, analyze fails and the view draws
  // what its array holds.
  struct Case {
    float value;
    int visibleRows;  // trunc(value) / 32 - 1
  };
  const Case cases[] = {{95.9f, 1}, {95.5f, 1}, {63.5f, 0}, {127.99f, 2}, {-40.0f, 0}, {128.0f, 3}};
  for (const Case& c : cases) {
    for (int i = 0; i < 64; ++i) app.channelAnalyzer->output[i] = 0.0f;
    app.channelAnalyzer->output[5] = c.value;
    recordConstant(128, 0, 0);
    header->dwBytesRecorded = 516;
    drawSpectrumView(dialog, header);
    EXPECT_EQ(blackRowsInColumn(335), c.visibleRows) << c.value;
  }
}

TEST_F(DisplayTest, BandMetersThenTheSpectrumViewOnRedrawBuffersOnly) {
  app.refreshDivider = 3;
  std::vector<int16_t> tone(128);
  for (int k = 0; k < 128; ++k) tone[k] = static_cast<int16_t>(std::lround(4000 * std::cos(2 * M_PI * 14 * k / 128)));
  for (int i = 1; i <= 8; ++i) {
    SCOPED_TRACE("buffer " + std::to_string(i));
    paintMarker();
    if (i == 3) {
      record(tone, tone);  // band 1 of every row rises at the first redraw, then falls
    } else {
      recordConstant(128, 0, 0);
    }
    int before = position(IDC_BAND_RIGHT + 1);
    processBuffer(dialog, header);
    const bool due = i % 3 == 0;
    EXPECT_EQ(back(400, 1) != marker, due) << "the spectrum view";
    EXPECT_EQ(position(IDC_BAND_RIGHT + 1) != before, due) << "the band meters";
    if (due) {
      // The spectrum view attaches the reader interleaved and reads the right channel last;
      // the band meters leave it attached plainly.
      EXPECT_TRUE(app.reader->interleaved) << "the spectrum view runs after the band meters";
      EXPECT_EQ(app.reader->channel, ChannelRight);
    }
  }
}

// The pictures and meters the fast drawing paths give, buffer after buffer, against the plain
// path's: tones, silence, full scale both ways, noise, a short buffer and an empty one, at
// dividers 1 and 3 (so that fills meet what earlier redraws left).
TEST_F(DisplayTest, FastDrawingPathsGiveThePlainPicturesOverATableOfBuffers) {
  auto tone = [](double cycles, double amplitude, double phase) {
    std::vector<int16_t> out(128);
    for (int k = 0; k < 128; ++k) out[k] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * cycles * k / 128 + phase)));
    return out;
  };
  auto noise = [](unsigned seed) {
    std::vector<int16_t> out(128);
    for (int16_t& v : out) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<int16_t>(seed >> 16);
    }
    return out;
  };
  struct Buffer {
    std::vector<int16_t> left, right;
  };
  const std::vector<Buffer> table = {
      {tone(3, 12000, 0), tone(7, 9000, 1)},
      {std::vector<int16_t>(128, 0), std::vector<int16_t>(128, 0)},
      {std::vector<int16_t>(128, 32767), std::vector<int16_t>(128, -32768)},
      {tone(14, 4000, 0), tone(14, 4000, 0)},
      {noise(1), noise(2)},
      {tone(63, 32767, 0.3), tone(1, 32767, 0)},
      {tone(5, 20000, 0), tone(40, 500, 0)},   // only 40 frames of it: a short buffer
      {{}, {}},
      {noise(3), tone(0.5, 30000, 0)},
      {tone(20, 25000, 2), noise(4)},
  };
  struct Shown {
    std::vector<uint32_t> window, back;
    std::vector<int> positions;
  };
  standin::DrawQueue immediate(standin::DrawQueue::Mode::Immediate);
  auto run = [&](bool plain, int divider) {
    TearDown();
    SetUp();
    if (plain) standin::drawThrough(&immediate);
    app.refreshDivider = divider;
    std::vector<Shown> shownAfter;
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < table.size(); ++i) {
        std::vector<int16_t> left = table[i].left, right = table[i].right;
        if (i == 6) left.resize(40), right.resize(40);
        record(left, right);
        processBuffer(dialog, header);
        // The first pass looks after every buffer, the second after every third, as a paint
        // comes after several buffers at the fastest refresh and the drawing between waits.
        if (pass == 1 && i % 3 != 2 && i + 1 != table.size()) continue;
        GdiFlush();
        Shown s{dialog->surface.pixels.copy(), {}, {}};
        for (int y = 0; y < 200; ++y) {
          for (int x = 0; x < 480; ++x) s.back.push_back(static_cast<uint32_t>(back(x, y)));
        }
        for (int id : {IDC_LEVEL_LEFT, IDC_LEVEL_RIGHT, IDC_BAND_BOTH, IDC_BAND_LEFT + 4, IDC_BAND_RIGHT + 9}) s.positions.push_back(position(id));
        shownAfter.push_back(s);
      }
    }
    standin::drawThrough(nullptr);
    return shownAfter;
  };
  // The two fast runs in a row: the second one's dialog and bitmap may come where the first
  // one's were, and must not be taken for them.
  std::vector<Shown> plainOne = run(true, 1), fastOne = run(false, 1), fastThree = run(false, 3), plainThree = run(true, 3);
  for (int divider : {1, 3}) {
    const std::vector<Shown>& plain = divider == 1 ? plainOne : plainThree;
    const std::vector<Shown>& fast = divider == 1 ? fastOne : fastThree;
    ASSERT_EQ(plain.size(), fast.size());
    for (size_t i = 0; i < plain.size(); ++i) {
      SCOPED_TRACE("divider " + std::to_string(divider) + ", look " + std::to_string(i));
      EXPECT_TRUE(fast[i].window == plain[i].window);
      EXPECT_TRUE(fast[i].back == plain[i].back);
      EXPECT_EQ(fast[i].positions, plain[i].positions);
    }
  }
}

}  // namespace
