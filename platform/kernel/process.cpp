#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace standin {
namespace {

std::atomic<void (*)()> endHook{nullptr};

void runEndHook() {
  if (void (*hook)() = endHook.exchange(nullptr)) hook();
}

// The C++ runtime destroys the exiting thread's thread_local objects before any static object
// and before the atexit functions: this one's destructor is the earliest point of an exit on
// the UI thread. The atexit and at_quick_exit registrations catch an exit from another thread.
struct EndGuard {
  ~EndGuard() { runEndHook(); }
};

int signalWriteEnd = -1;
int watchdogWriteEnd = -1;

void onTerminationSignal(int) {
  int saved = errno;
  char byte = 1;
  ssize_t ignored = write(signalWriteEnd, &byte, 1);  // a full pipe already says "close"
  ignored = write(watchdogWriteEnd, &byte, 1);
  (void)ignored;
  errno = saved;
}

// Sleeps until the first signal, then gives the UI thread its grace to close the window. Should
// the process still be here, the UI thread is stuck: capture is stopped from here and the
// process ends, also when stopping it hangs too.
void watch(int readEnd, int exitCode) {
  char byte;
  while (read(readEnd, &byte, 1) != 1) {
    if (errno != EINTR) return;
  }
  std::this_thread::sleep_for(closeGrace);
  const char notice[] = "soundglass: the window did not close in time after the signal; ending\n";
  ssize_t ignored = write(2, notice, sizeof notice - 1);
  (void)ignored;
  std::thread([exitCode] {
    runEndHook();
    _exit(exitCode);
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  _exit(exitCode);
}

}  // namespace

void makeStandardDescriptorsValid() {
  int fd;
  do {
    fd = open("/dev/null", O_RDWR);
  } while (fd >= 0 && fd <= 2);
  if (fd > 2) close(fd);
}

bool raiseDescriptorLimit(int needed, std::string& problem) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;  // nothing known, nothing to refuse
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // A limit far above the need is not worth counting the open descriptors under.
  const rlim_t countUpTo = 4096;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= countUpTo) return true;
  int open = 0;
  for (int fd = 0; fd < static_cast<int>(limit.rlim_cur); ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++open;
  }
  int free = static_cast<int>(limit.rlim_cur) - open;
  if (free >= needed) return true;
  problem = "too few file descriptors: the limit is " + std::to_string(limit.rlim_cur) +
            (limit.rlim_cur == limit.rlim_max ? " (also the hard limit)" : " (the hard limit is higher)") + " and " +
            std::to_string(open) + " are open, leaving " + std::to_string(free) + "; the program needs " +
            std::to_string(needed) + " (raise the limit with ulimit -n)";
  return false;
}

void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

void atProcessEnd(void (*hook)()) {
  endHook.store(hook);
  static thread_local EndGuard guard;  // constructed now, on this thread
  (void)guard;
  std::atexit(runEndHook);
  std::at_quick_exit(runEndHook);
}

int terminationSignals(int forcedExitCode) {
  int ends[2], watchdogEnds[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  signalWriteEnd = ends[1];
  if (pipe2(watchdogEnds, O_CLOEXEC) == 0) {
    fcntl(watchdogEnds[1], F_SETFL, O_NONBLOCK);
    watchdogWriteEnd = watchdogEnds[1];
    std::thread(watch, watchdogEnds[0], forcedExitCode).detach();
  }
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGHUP, SIGINT}) sigaction(number, &action, nullptr);
  return ends[0];
}

bool takeTerminationSignals(int descriptor) {
  char bytes[64];
  bool any = false;
  ssize_t got;
  while ((got = read(descriptor, bytes, sizeof bytes)) > 0) any = true;
  return any;
}

}  // namespace standin
