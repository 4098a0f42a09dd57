#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/diagnostics.h"
#include "kernel/switches.h"
#include "support.h"

namespace {

class DiagnosticsTest : public StandinTest {};

// Passing the text as an argument to a fixed format keeps a percent sign in it from being read as
// a conversion.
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
  // The message gets a carriage return and line feed from the wave report, then one more line feed
  // from the error box, hence the ending \r\n\n.
  reportWaveError(4, "Can't open WAVE In Device!");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "ERROR 0x00000004: Can't open WAVE In Device!\r\n\n");
  // The system has no text for a wave-in code, so the second box repeats the code.
  EXPECT_EQ(boxes[1].text, "0x00000004 returned!\r\n\n");
}

TEST_F(DiagnosticsTest, NoCodeGetsAnInventedText) {
  // Wave-in and general codes have no system text; for media control codes no text is given
  // rather than one the system might not use.
  const DWORD codes[] = {0, 1, 2, 4, 6, 7, 11, 32, 33, 34, 35, 256, 257, 259, 263, 264, 274, 300};
  for (DWORD code : codes) {
    // The buffer starts with known text to show that a failed lookup returns false and also leaves
    // the caller's buffer as it was.
    char text[128] = "untouched";
    EXPECT_FALSE(mciGetErrorStringA(code, text, sizeof text)) << code;
    EXPECT_STREQ(text, "untouched") << code;
    boxes.clear();
    reportWaveError(code, "x");
    ASSERT_EQ(boxes.size(), 2u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "0x%08X returned!\r\n\n", static_cast<unsigned>(code));
    EXPECT_EQ(boxes[1].text, expected) << code;
  }
}

TEST_F(DiagnosticsTest, OverlongTextsAreCutToFitTheBuffer) {
  std::string longText(5000, 'x');
  errorBox("%s", longText.c_str());
  ASSERT_EQ(boxes.size(), 1u);
  // The text is cut to 1022 characters so that the line feed survives; with the terminator that
  // makes 1024.
  EXPECT_EQ(boxes[0].text, std::string(1022, 'x') + "\n");
  std::string exact(1022, 'y');
  // Exactly 1022 characters pass whole, and one more loses only its last character.
  EXPECT_EQ(traced(exact.c_str()), exact + "\n");
  EXPECT_EQ(traced((exact + "z").c_str()), exact + "\n");
}

// The program's switches are on for a value that means on, and off for 0 or nothing.
TEST(EnvironmentSwitch, IsOnOnlyForAValueThatMeansOn) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"yes", true}, {"TRUE", true}, {"On", true}, {"0", false},
               {"", false},  {"no", false}, {"off", false}, {"2", false}, {" 1", false}};
  for (const auto& c : cases) {
    setenv("SOUNDGLASS_TEST_SWITCH", c.value, 1);
    EXPECT_EQ(standin::switchedOn("SOUNDGLASS_TEST_SWITCH"), c.on) << "'" << c.value << "'";
  }
  unsetenv("SOUNDGLASS_TEST_SWITCH");
  EXPECT_FALSE(standin::switchedOn("SOUNDGLASS_TEST_SWITCH"));
}

}  // namespace
