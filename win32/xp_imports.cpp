// Windows XP SP3 lacks GetTickCount64, which the static thread runtime (winpthreads) imports;
// the loader would refuse the exe before WinMain. The exe defines that import's slot itself, so
// the loader never looks for it: the first call puts the system's function there where it has
// one, and otherwise the tick count widened here.
#include <windows.h>

namespace {

// GetTickCount wraps after 49.7 days; the wraps seen are counted. A caller who waits longer than
// that between calls misses one, as nothing here runs in between.
ULONGLONG WINAPI widenedTickCount() {
  static volatile LONG busy = 0;
  static DWORD last = 0;
  static ULONGLONG wraps = 0;
  while (InterlockedExchange(&busy, 1)) Sleep(0);
  DWORD now = GetTickCount();
  if (now < last) wraps += 1ULL << 32;
  last = now;
  ULONGLONG ticks = wraps + now;
  InterlockedExchange(&busy, 0);
  return ticks;
}

ULONGLONG WINAPI firstTickCount64();

}  // namespace

extern "C" {
// The import slot the runtime calls through (__imp__GetTickCount64@0 on i686).
ULONGLONG(WINAPI* volatile tickCount64Slot)() __asm__("__imp__GetTickCount64@0") = firstTickCount64;
}

namespace {

ULONGLONG WINAPI firstTickCount64() {
  using TickCount64 = ULONGLONG(WINAPI*)();
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  void* found = kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, "GetTickCount64")) : nullptr;
  auto system = reinterpret_cast<TickCount64>(found);
  TickCount64 chosen = system ? system : widenedTickCount;
  InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&tickCount64Slot), reinterpret_cast<void*>(chosen));
  return chosen();
}

}  // namespace
