#include "wine_devices.h"

#include <mmdeviceapi.h>

#include <cwchar>
#include <mutex>
#include <string>

namespace winmm {

namespace {

const wchar_t mapKey[] = L"Software\\Wine\\Drivers\\winepulse.drv\\devices";

using MapEntry = WineDevice;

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

std::vector<std::wstring> presentCaptureIds(IMMDeviceEnumerator* devices) {
  std::vector<std::wstring> ids;
  IMMDeviceCollection* all = nullptr;
  if (FAILED(devices->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &all))) return ids;
  UINT count = 0;
  all->GetCount(&count);
  for (UINT i = 0; i < count; ++i) {
    IMMDevice* device = nullptr;
    LPWSTR id = nullptr;
    if (SUCCEEDED(all->Item(i, &device)) && SUCCEEDED(device->GetId(&id))) {
      ids.push_back(id);
      CoTaskMemFree(id);
    }
    if (device) device->Release();
  }
  all->Release();
  return ids;
}

}  // namespace

std::wstring chooseWineMonitor(const std::vector<WineDevice>& map, const std::wstring& renderId,
                               const std::vector<std::wstring>& presentCaptureIds, std::wstring& guessed) {
  guessed.clear();
  std::wstring guid = guidOfEndpoint(renderId);
  auto present = [&](const std::wstring& id) {
    for (const std::wstring& p : presentCaptureIds) {
      if (_wcsicmp(p.c_str(), id.c_str()) == 0) return true;
    }
    return false;
  };
  const MapEntry* first = nullptr;
  int candidates = 0;
  for (const MapEntry& sink : map) {
    if (!isSink(sink)) continue;
    if (_wcsicmp(sink.guid.c_str(), guid.c_str()) == 0) return monitorOf(map, sink);
    std::wstring monitor = monitorOf(map, sink);
    if (monitor.empty() || !present(monitor)) continue;
    ++candidates;
    if (!first || CompareFileTime(&sink.written, &first->written) < 0) first = &sink;
  }
  if (!first) return std::wstring();
  if (candidates > 1) guessed = first->name.substr(2);
  return monitorOf(map, *first);
}

std::wstring wineMonitorEndpoint(IMMDeviceEnumerator* devices, const std::wstring& renderId,
                                 const std::vector<std::wstring>& refused, std::wstring& guessed) {
  std::vector<std::wstring> present;
  for (const std::wstring& id : presentCaptureIds(devices)) {
    bool isRefused = false;
    for (const std::wstring& r : refused) isRefused = isRefused || _wcsicmp(r.c_str(), id.c_str()) == 0;
    if (!isRefused) present.push_back(id);
  }
  return chooseWineMonitor(readMap(), renderId, present, guessed);
}

void sayWineGuess(const std::wstring& guessed) {
  static std::mutex lock;
  static std::wstring said;
  if (guessed.empty()) return;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (guessed == said) return;
    said = guessed;
  }
  char sink[256] = {};
  WideCharToMultiByte(CP_UTF8, 0, guessed.c_str(), -1, sink, sizeof sink - 1, nullptr, nullptr);
  std::string text = "soundglass: Wine's default output plays to the sound server's default sink, which Wine "
                     "does not name; recording the monitor of \"" + std::string(sink) + "\", the first of the outputs "
                     "Wine lists. To record another, choose it as the output device in Wine's audio "
                     "settings (winecfg, Audio).\n";
  OutputDebugStringA(text.c_str());
}

}  // namespace winmm
