// Under Wine every sound-server source, the monitors of the sinks included, is an ordinary
// capture endpoint, and Wine's device map (HKCU\Software\Wine\Drivers\winepulse.drv\devices,
// one key "0,<sink>" or "1,<source>" each, its value "guid" the endpoint's GUID) ties the
// endpoints to the server's device names. This finds the monitor of the sink behind an output.
#pragma once
#include <string>

namespace winmm {

// The capture endpoint id of "<sink>.monitor" for the sink behind the render endpoint renderId
// (the default output); empty when the map has no sink.
// An output chosen in Wine's settings is a sink of the map. Wine's own default output follows
// the server's default sink, which no Windows call names; the sink Wine's map first recorded
// (the server's first, as Wine enumerated them on its first run) stands in for it.
std::wstring wineMonitorEndpoint(const std::wstring& renderId);

}  // namespace winmm
