// VirtualAlloc / VirtualFree over mmap, and the debugger output on standard error.
#include <windows.h>
#include <sys/mman.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "media/faults.h"

namespace {
std::mutex regionsMutex;
std::map<void*, size_t> regions;
}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  if (standin::fault("VirtualAlloc")) return nullptr;
  if (address || size == 0 || !(type & MEM_COMMIT) || protect != PAGE_READWRITE) return nullptr;
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> lock(regionsMutex);
  regions[block] = size;
  return block;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  standin::fault("VirtualFree");
  if (type != MEM_RELEASE || size != 0) return FALSE;
  std::lock_guard<std::mutex> lock(regionsMutex);
  auto region = regions.find(address);
  if (region == regions.end()) return FALSE;
  munmap(region->first, region->second);
  regions.erase(region);
  return TRUE;
}

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}
