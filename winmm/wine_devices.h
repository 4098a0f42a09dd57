// Under Wine every sound-server source, the monitors of the sinks included, is an ordinary
// capture endpoint, and Wine's device map (HKCU\Software\Wine\Drivers\winepulse.drv\devices,
// one key "0,<sink>" or "1,<source>" each, its value "guid" the endpoint's GUID) ties the
// endpoints to the server's device names. This finds the monitor of the sink behind an output.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct IMMDeviceEnumerator;

namespace winmm {

// One entry of Wine's device map.
struct WineDevice {
  std::wstring name;  // "0,<sink>" or "1,<source>"
  std::wstring guid;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  FILETIME written;   // when Wine first met it
};

// The monitor to record for the render endpoint renderId (the default output), given the map and
// the capture endpoint ids present now; empty when there is none.
// An output chosen in Wine's settings is a sink of the map, and its monitor is recorded. Wine's
// own default output plays to the server's default sink, which Wine names nowhere: with one sink
// present it is that one; with several, the one Wine met first among those present stands in,
// and guessed tells so. A sink that went away is never chosen.
std::wstring chooseWineMonitor(const std::vector<WineDevice>& map, const std::wstring& renderId,
                               const std::vector<std::wstring>& presentCaptureIds, std::wstring& guessed);

// The same over Wine's map and the endpoints devices lists now, less those refused (Wine goes on
// listing the monitor of a sink that went away until it is restarted, and refuses to open it).
std::wstring wineMonitorEndpoint(IMMDeviceEnumerator* devices, const std::wstring& renderId,
                                 const std::vector<std::wstring>& refused, std::wstring& guessed);

// Says in the debug output which sink a guess records, with the setting that makes it sure: once
// for each sink guessed in turn, so that a capture that moved to another is never silent about it.
void sayWineGuess(const std::wstring& guessed);

}  // namespace winmm
