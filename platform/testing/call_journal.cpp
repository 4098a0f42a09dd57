#include "call_journal.h"

#include <atomic>
#include <map>
#include <mutex>

#include "hook.h"

namespace standin {
namespace {

struct Failure {
  MMRESULT code;
  int remaining;  // calls to let through first; -1: every call fails
};

std::atomic<bool> recording{false};
std::mutex journalMutex;
std::vector<std::string> entries;
std::map<std::string, Failure> failures;

}  // namespace

MMRESULT journalCall(const char* call) {
  if (!recording.load(std::memory_order_relaxed)) return 0;
  std::lock_guard<std::mutex> lock(journalMutex);
  entries.emplace_back(call);
  auto failure = failures.find(call);
  if (failure == failures.end()) return 0;
  if (failure->second.remaining < 0) return failure->second.code;
  if (--failure->second.remaining > 0) return 0;
  MMRESULT code = failure->second.code;
  failures.erase(failure);
  return code;
}

void startJournal() {
  installTestingHook();
  std::lock_guard<std::mutex> lock(journalMutex);
  entries.clear();
  failures.clear();
  recording = true;
}

void stopJournal() {
  recording = false;
  std::lock_guard<std::mutex> lock(journalMutex);
  failures.clear();
}

std::vector<std::string> journal() {
  std::lock_guard<std::mutex> lock(journalMutex);
  return entries;
}

void journalNote(const std::string& entry) {
  if (!recording) return;
  std::lock_guard<std::mutex> lock(journalMutex);
  entries.push_back(entry);
}

void failCall(const std::string& call, MMRESULT code, int nth) {
  std::lock_guard<std::mutex> lock(journalMutex);
  failures[call] = Failure{code, nth == 0 ? -1 : nth};
}

}  // namespace standin
