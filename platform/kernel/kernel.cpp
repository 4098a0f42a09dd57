// VirtualAlloc / VirtualFree over mmap, and the debugger output on standard error.
#include <windows.h>
#include <sys/mman.h>

#include <cstdio>

#include "call_hook.h"
#include "handle_table.h"
#include "switches.h"

namespace {
// Block address -> its size, which munmap needs back.
standin::HandleTable<void*, size_t>& regions() {
  static auto* table = new standin::HandleTable<void*, size_t>;
  return *table;
}
}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  if (standin::hookedFailure("VirtualAlloc")) return nullptr;
  if (address || size == 0 || !(type & MEM_COMMIT) || protect != PAGE_READWRITE) return nullptr;
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  regions().add(block, size);
  return block;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  standin::hookedFailure("VirtualFree");
  if (type != MEM_RELEASE || size != 0) return FALSE;
  size_t length = 0;
  if (!regions().take(address, length)) return FALSE;
  munmap(address, length);
  return TRUE;
}

// On the platform the text reaches a debugger only; here it goes to standard error when asked
// (SOUNDGLASS_DEBUG_OUTPUT=1). Nothing is looked at: a trace that cannot be written (standard
// error closed, or a pipe whose reader has gone, which fails with EPIPE since SIGPIPE is ignored)
// is lost, as it is on Windows without a debugger.
void OutputDebugStringA(LPCSTR text) {
  static const bool asked = standin::switchedOn("SOUNDGLASS_DEBUG_OUTPUT");
  if (!text || !asked) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}
