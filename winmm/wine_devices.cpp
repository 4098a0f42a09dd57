#include "wine_devices.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace winmm {

namespace {

const wchar_t mapKey[] = L"Software\\Wine\\Drivers\\winepulse.drv\\devices";

struct MapEntry {
  std::wstring name;  // "0,<sink>" or "1,<source>"
  std::wstring guid;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  FILETIME written;
};

// The entry's "guid" value, a binary GUID. RegQueryValueExW rather than RegGetValueW, which
// Windows XP lacks.
bool readGuid(HKEY devices, const wchar_t* name, GUID& guid) {
  HKEY entry;
  if (RegOpenKeyExW(devices, name, 0, KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS) return false;
  DWORD size = sizeof guid;
  DWORD type = 0;
  LONG result = RegQueryValueExW(entry, L"guid", nullptr, &type, reinterpret_cast<BYTE*>(&guid), &size);
  RegCloseKey(entry);
  return result == ERROR_SUCCESS && type == REG_BINARY && size == sizeof guid;
}

std::vector<MapEntry> readMap() {
  std::vector<MapEntry> entries;
  HKEY devices;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, mapKey, 0, KEY_READ, &devices) != ERROR_SUCCESS) return entries;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name / sizeof name[0];
    FILETIME written;
    if (RegEnumKeyExW(devices, i, name, &length, nullptr, nullptr, nullptr, &written) != ERROR_SUCCESS) break;
    GUID guid;
    if (!readGuid(devices, name, guid)) continue;
    wchar_t text[40];
    StringFromGUID2(guid, text, sizeof text / sizeof text[0]);
    entries.push_back({name, text, written});
  }
  RegCloseKey(devices);
  return entries;
}

// An endpoint id ends in the endpoint's GUID: "{0.0.0.00000000}.{GUID}".
std::wstring guidOfEndpoint(const std::wstring& id) {
  size_t dot = id.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : id.substr(dot + 1);
}

bool isSink(const MapEntry& entry) { return entry.name.compare(0, 2, L"0,") == 0; }

std::wstring monitorOf(const std::vector<MapEntry>& map, const MapEntry& sink) {
  std::wstring monitor = L"1," + sink.name.substr(2) + L".monitor";
  for (const MapEntry& source : map) {
    if (source.name == monitor) return L"{0.0.1.00000000}." + source.guid;
  }
  return std::wstring();
}

}  // namespace

std::wstring wineMonitorEndpoint(const std::wstring& renderId) {
  std::vector<MapEntry> map = readMap();
  std::wstring guid = guidOfEndpoint(renderId);
  const MapEntry* first = nullptr;
  for (const MapEntry& sink : map) {
    if (!isSink(sink)) continue;
    if (_wcsicmp(sink.guid.c_str(), guid.c_str()) == 0) return monitorOf(map, sink);
    if (!first || CompareFileTime(&sink.written, &first->written) < 0) first = &sink;
  }
  return first ? monitorOf(map, *first) : std::wstring();
}

}  // namespace winmm
