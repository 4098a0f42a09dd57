// The testing library's one call hook. The first journal or box observer a test asks for installs
// it; it hands each call to the journal and each box to the observer.
#pragma once
#include <windows.h>
#include <mmsystem.h>

namespace standin {

void installTestingHook();

MMRESULT journalCall(const char* call);  // call_journal.cpp: journals it, gives its failure or 0
void observeBox(HWND box, const char* text, const char* caption, UINT type);  // message_boxes.cpp
}  // namespace standin
