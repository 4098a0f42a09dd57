// How every wave-in and mixer entry point begins: a test's scripted failure first (none in the
// program), then the handle, which must be one this layer gave out and has not taken back.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include "kernel/call_hook.h"
#include "kernel/handle_table.h"

namespace standin {

template <typename Handle>
MMRESULT enterCall(const char* call, const HandleTable<Handle>& table, Handle handle) {
  if (MMRESULT code = hookedFailure(call)) return code;
  return table.contains(handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}
}  // namespace standin
