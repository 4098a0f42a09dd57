/*
 * Checks the embedded resources at two levels: the dialog template and version data as parsed, and
 * the window that is built from the template. The expected controls are written out in dialog
 * units, while the window test works in pixels. The last test swaps in damaged copies of the
 * resource bytes and expects validation and dialog creation to refuse them. That swap outlasts a
 * single call, so the embedded bytes have to be put back at the end.
 */
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "resources/embedded.h"
#include "resources/resources.h"
#include "support.h"


namespace {

struct Expected {
  // The labels and group boxes all have -1, so an item is identified by its place in the list and
  // not by its id.
  int id;
  const char* className;
  const char* text;
  int x, y, cx, cy;
  DWORD style;  // beyond WS_CHILD | WS_VISIBLE
};

const DWORD band = WS_BORDER | PBS_SMOOTH | PBS_VERTICAL;

// k counts from 1: bandOf(2001, 5, 197, 3) gives id 2003 at x = 5 + 15 * 2 = 35. Each bar is 10
// units wide with a gap of 5 before the next.
Expected bandOf(int first, int x0, int y, int k) {
  return Expected{first + k - 1, "MSCTLS_PROGRESS32", "Progress1", x0 + 15 * (k - 1), y, 10, 30, band};
}

// The order is part of what is checked, since items are compared index by index. That is why the
// left and right bands alternate in runs of 6, 3 and 1 instead of standing in two plain loops of
// ten.
std::vector<Expected> expectedItems() {
  std::vector<Expected> items = {
      {1000, "BUTTON", "Sample", 15, 133, 50, 14, WS_TABSTOP | BS_PUSHBUTTON},
      {1001, "BUTTON", "Stop", 80, 133, 50, 14, WS_TABSTOP | BS_PUSHBUTTON},
      {1004, "MSCTLS_PROGRESS32", "Progress2", 15, 156, 300, 10, WS_BORDER | PBS_SMOOTH},
      {1005, "MSCTLS_PROGRESS32", "Progress2", 15, 171, 300, 10, WS_BORDER | PBS_SMOOTH},
      {-1, "STATIC", "R:", 5, 171, 8, 8, WS_GROUP | SS_LEFT},
      {-1, "STATIC", "L:", 5, 156, 8, 8, WS_GROUP | SS_LEFT},
  };
  for (int k = 1; k <= 6; ++k) items.push_back(bandOf(2001, 5, 197, k));
  for (int k = 1; k <= 6; ++k) items.push_back(bandOf(3001, 165, 197, k));
  for (int k = 7; k <= 9; ++k) items.push_back(bandOf(2001, 5, 197, k));
  for (int k = 7; k <= 9; ++k) items.push_back(bandOf(3001, 165, 197, k));
  items.push_back(bandOf(2001, 5, 197, 10));
  items.push_back(bandOf(3001, 165, 197, 10));
  items.push_back({-1, "BUTTON", "Right Channel", 155, 187, 160, 50, BS_GROUPBOX});
  items.push_back({-1, "BUTTON", "Left Channel", 0, 187, 155, 50, BS_GROUPBOX});
  for (int k = 1; k <= 10; ++k) items.push_back(bandOf(4001, 85, 252, k));
  items.push_back({-1, "BUTTON", "Both Channels", 75, 242, 160, 50, BS_GROUPBOX});
  items.push_back({1007, "MSCTLS_TRACKBAR32", "Slider1", 143, 132, 107, 18,
                   WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS | TBS_TOP});
  items.push_back({-1, "BUTTON", "Refresh Delay", 140, 124, 116, 31, BS_GROUPBOX});
  return items;
}

class ResourcesTest : public StandinTest {};

TEST_F(ResourcesTest, MainDialogTemplateHoldsTheControlsInOrder) {
  standin::DialogTemplate dialog;
  std::string error;
  ASSERT_TRUE(standin::loadDialogTemplate(IDD_MAIN, dialog, error)) << error;
  EXPECT_EQ(dialog.style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER);
  EXPECT_GE(standin::dialogUnitsToX(dialog.cx), 480);

  std::vector<Expected> expected = expectedItems();
  // expectedItems also has 41 entries (6 + 20 + 2 + 10 + 3), so this stops the test before the
  // loop could index past a shorter template. A control added to the dialog needs a new entry
  // there and a new count here.
  ASSERT_EQ(dialog.items.size(), 41u);
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& item = dialog.items[i];
    const auto& want = expected[i];
    SCOPED_TRACE("item " + std::to_string(i) + " " + want.text);
    EXPECT_EQ(item.id, want.id);
    EXPECT_EQ(item.className, want.className);
    EXPECT_EQ(item.text, want.text);
    EXPECT_EQ(item.x, want.x);
    EXPECT_EQ(item.y, want.y);
    EXPECT_EQ(item.cx, want.cx);
    EXPECT_EQ(item.cy, want.cy);
    EXPECT_EQ(item.style, WS_CHILD | WS_VISIBLE | want.style);
    // Every control fits the client area, and none but the group box reaches into the picture band.
    EXPECT_LE(item.x + item.cx, dialog.cx);
    EXPECT_LE(item.y + item.cy, dialog.cy);
    // At 13 pixels to 8 units, 124 units are 201.5 pixels.
    EXPECT_GE(item.y, 124);
  }
}

TEST_F(ResourcesTest, DialogWindowPlacesControlsAtBaseUnitsSixByThirteen) {
  openDialog();
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 480);
  EXPECT_EQ(client.bottom, 479);
  HWND sample = GetDlgItem(dialog, IDC_SAMPLE);
  EXPECT_EQ(sample->rect.left, 23);  // 15 * 6 / 4, rounded
  EXPECT_EQ(sample->rect.top, 216);  // 133 * 13 / 8, rounded
  // 300 units * 6 / 4 = 450 pixels, with nothing to round.
  EXPECT_EQ(GetDlgItem(dialog, IDC_LEVEL_LEFT)->rect.right - GetDlgItem(dialog, IDC_LEVEL_LEFT)->rect.left, 450);
  std::vector<int> tabStops;
  for (HWND child : dialog->children) {
    if (child->style & WS_TABSTOP) tabStops.push_back(child->id);
  }
  // The children are visited in template order, so this fixes the tab order as well as the set of
  // tab stops; the focus starts on the first of them.
  EXPECT_EQ(tabStops, (std::vector<int>{IDC_SAMPLE, IDC_STOP, IDC_REFRESH}));
  EXPECT_EQ(dialog->focus, sample);
}

TEST_F(ResourcesTest, VersionResourceReadsOneZeroZeroOne) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::string error;
  ASSERT_TRUE(standin::findResource(standin::resourceTypeVersion, 1, data, size, error)) << error;
  standin::VersionInfo version;
  ASSERT_TRUE(standin::parseVersionInfo(data, size, version, error)) << error;
  EXPECT_EQ(std::vector<int>(version.fileVersion, version.fileVersion + 4), (std::vector<int>{1, 0, 0, 1}));
  EXPECT_EQ(std::vector<int>(version.productVersion, version.productVersion + 4), (std::vector<int>{1, 0, 0, 1}));
  EXPECT_EQ(version.fileType, 1u);        // VFT_APP
  EXPECT_EQ(version.fileOs, 0x40004u);    // VOS_NT_WINDOWS32
  // The loop passes without checking anything if no string has this name, so the flag makes a
  // missing entry fail.
  bool sawFileVersion = false;
  for (const auto& [name, value] : version.strings) {
    if (name == "FileVersion") {
      EXPECT_EQ(value, "1, 0, 0, 1");
      sawFileVersion = true;
    }
  }
  EXPECT_TRUE(sawFileVersion);
}

TEST_F(ResourcesTest, BrokenResourcesAreRefusedWithAReason) {
  std::vector<uint8_t> good(soundglassResources, soundglassResources + soundglassResourcesSize);
  const uint8_t* dialogData = nullptr;
  size_t dialogSize = 0;
  std::string error;
  ASSERT_TRUE(standin::findResource(standin::resourceTypeDialog, IDD_MAIN, dialogData, dialogSize, error));
  // Holds only while the embedded array is the resource data in use, because findResource then
  // returns a pointer into it. The offset is valid in the copies below, which start with the same
  // bytes.
  size_t dialogOffset = static_cast<size_t>(dialogData - soundglassResources);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<uint8_t> cut(good.begin(), good.begin() + dialogOffset + 100);
  std::vector<uint8_t> badSignature = good;
  // An extended template has 0xFFFF in its bytes 2 and 3, so clearing one of them is enough to
  // spoil the mark.
  badSignature[dialogOffset + 2] = 0;
  std::vector<uint8_t> badHeader = good;
  // The size is stored low byte first, so three bytes of 0xFF make it at least 16,777,215,
  // whatever the fourth holds.
  badHeader[32] = 0xFF;  // the dialog entry's data size now runs past the file
  badHeader[33] = 0xFF;
  badHeader[34] = 0xFF;
  std::vector<uint8_t> empty;
  const Case cases[] = {
      {"cut inside the dialog", cut, "malformed"},
      {"not an extended template", badSignature, "extended template"},
      {"entry larger than the file", badHeader, "malformed"},
      {"no resources at all", empty, "no resources"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::setResourceData(c.bytes.data(), c.bytes.size());
    std::string reason;
    EXPECT_FALSE(standin::validateResources(reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCE(IDD_MAIN), nullptr, nullptr, 0), -1);
    EXPECT_TRUE(standin::startupFailed());
  }
  standin::setResourceData(good.data(), good.size());
  // The data is whole again here, so the -1 comes from the unknown id alone.
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCE(999), nullptr, nullptr, 0), -1);
  // The vectors end with this function; tests that run later in the same process need the embedded
  // array back.
  standin::setResourceData(soundglassResources, soundglassResourcesSize);
}

}  // namespace
