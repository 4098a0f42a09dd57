#include <string>

#include "app/diagnostics.h"
#include "support.h"

namespace {

class DiagnosticsTest : public StandinTest {};

std::string traced(const char* text) {
  testing::internal::CaptureStderr();
  traceMessage("%s", text);
  return testing::internal::GetCapturedStderr();
}

TEST_F(DiagnosticsTest, TraceAppendsALineFeed) {
  EXPECT_EQ(traced("Open \n"), "Open \n\n");
  EXPECT_EQ(traced("Close \n"), "Close \n\n");
  testing::internal::CaptureStderr();
  traceMessage("%08X|%s", 4u, "x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "00000004|x\n");
}

TEST_F(DiagnosticsTest, ErrorBoxShowsTheTextUnderABlankCaptionWithTheErrorIcon) {
  errorBox("Error unable to set recording WAVEOUT device");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error unable to set recording WAVEOUT device\n");
  EXPECT_EQ(boxes[0].caption, "");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR | MB_OK));
}

TEST_F(DiagnosticsTest, WaveErrorShowsTheCodeThenTheSystemText) {
  reportWaveError(4, "Can't open WAVE In Device!");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "ERROR 0x00000004: Can't open WAVE In Device!\r\n\n");
  // Wave-in codes have no media control text, so the second box repeats the code.
  EXPECT_EQ(boxes[1].text, "0x00000004 returned!\r\n\n");

  boxes.clear();
  reportWaveError(257, "x");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "The specified command is not valid.\r\n\n");
}

TEST_F(DiagnosticsTest, OverlongTextsAreCutToFitTheBuffer) {
  std::string longText(5000, 'x');
  errorBox("%s", longText.c_str());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string(1022, 'x') + "\n");
  std::string exact(1022, 'y');
  EXPECT_EQ(traced(exact.c_str()), exact + "\n");
  EXPECT_EQ(traced((exact + "z").c_str()), exact + "\n");
}

}  // namespace
