// Which sink's monitor the playback mix is under Wine, from Wine's device map and the capture
// endpoints present: the output chosen in Wine's settings, else the one sink present, else the
// first Wine met among those present, told as a guess; a sink that went away is never chosen.
#include "winmm/wine_devices.h"

#include "check.h"

using namespace winmm;

namespace {

const wchar_t* const defaultOutput = L"{0.0.0.00000000}.{00000000-0000-0000-0000-0000000000D0}";

WineDevice device(const wchar_t* name, const wchar_t* guid, DWORD met) {
  return {name, guid, FILETIME{met, 0}};
}

std::wstring render(const wchar_t* guid) { return std::wstring(L"{0.0.0.00000000}.") + guid; }
std::wstring capture(const wchar_t* guid) { return std::wstring(L"{0.0.1.00000000}.") + guid; }

// Two sinks and their monitors, "first" met before "second", and the microphone.
const std::vector<WineDevice> map = {
    device(L"0,second", L"{B0000000-0000-0000-0000-000000000000}", 20),
    device(L"0,first", L"{A0000000-0000-0000-0000-000000000000}", 10),
    device(L"1,second.monitor", L"{B1000000-0000-0000-0000-000000000000}", 21),
    device(L"1,first.monitor", L"{A1000000-0000-0000-0000-000000000000}", 11),
    device(L"1,mic", L"{C1000000-0000-0000-0000-000000000000}", 12),
};
const std::wstring firstMonitor = capture(L"{A1000000-0000-0000-0000-000000000000}");
const std::wstring secondMonitor = capture(L"{B1000000-0000-0000-0000-000000000000}");
const std::wstring mic = capture(L"{C1000000-0000-0000-0000-000000000000}");

}  // namespace

TEST(TheMonitorOfWinesOutput) {
  struct Case {
    const char* what;
    std::wstring renderId;
    std::vector<std::wstring> present;
    std::wstring monitor;
    const wchar_t* guessed;
  };
  const Case cases[] = {
      {"the output chosen in Wine", render(L"{B0000000-0000-0000-0000-000000000000}"),
       {firstMonitor, secondMonitor, mic}, secondMonitor, L""},
      {"the chosen output, gone for now: waited for", render(L"{b0000000-0000-0000-0000-000000000000}"),
       {firstMonitor, mic}, secondMonitor, L""},
      {"Wine's default, one sink present", defaultOutput, {secondMonitor, mic}, secondMonitor, L""},
      {"Wine's default, two present: the first met, said", defaultOutput, {secondMonitor, firstMonitor, mic},
       firstMonitor, L"first"},
      {"Wine's default, no sink present", defaultOutput, {mic}, L"", L""},
  };
  for (const Case& c : cases) {
    std::wstring guessed = L"unset";
    std::wstring monitor = chooseWineMonitor(map, c.renderId, c.present, guessed);
    CHECK(monitor == c.monitor, "%s: %ls", c.what, monitor.c_str());
    CHECK(guessed == c.guessed, "%s: guessed \"%ls\"", c.what, guessed.c_str());
  }
}
