// The journal of the multimedia and memory calls: every call is named in it while one is being
// kept, and any call can be made to fail with a chosen code.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <string>
#include <vector>

namespace standin {

void startJournal();  // clears the journal and the failures, and starts recording
void stopJournal();
std::vector<std::string> journal();
void journalNote(const std::string& entry);  // lets backends add detail
// The nth call (1 = the next one) of that name fails with code; 0 for every call from now on.
void failCall(const std::string& call, MMRESULT code, int nth = 1);
}  // namespace standin
