// What a program needs of its process before it does anything else: standard descriptors that
// are safe to write to, diagnostics that cannot kill it, a hook that runs first however the
// process ends, and the termination signals turned into bytes on a descriptor that the UI
// thread reads (the handler itself does nothing but write bytes), with a watchdog that ends the
// process when the UI thread does not.
#pragma once
#include <chrono>
#include <string>

namespace standin {

// Descriptors 0 to 2 that are closed are opened on /dev/null, so that no later open (the X
// connection, a socket) lands on one and gets a diagnostic written into it.
void makeStandardDescriptorsValid();

// Raises the soft limit on open descriptors to the hard one, as servers do, and tells whether
// at least needed descriptors are still free under it; when not, problem says so in words.
bool raiseDescriptorLimit(int needed, std::string& problem);

// A write to a pipe nobody reads fails with EPIPE instead of ending the process.
void ignoreBrokenPipes();

// Runs hook once when the process ends through exit (from anywhere: a library, the end of main)
// or quick_exit, before any object with static storage is destroyed. Call on the UI thread,
// early in main.
void atProcessEnd(void (*hook)());

// SIGTERM, SIGHUP and SIGINT each put one byte on the returned descriptor (non-blocking) instead
// of ending the process; -1 when no pipe could be made, and the signals keep their defaults.
// A watchdog thread also wakes on the first one: when the process has not ended closeGrace
// later, it runs the atProcessEnd hook itself and ends the process with forcedExitCode.
const std::chrono::milliseconds closeGrace{1200};
int terminationSignals(int forcedExitCode);
// Reads what the signals wrote; true when at least one had arrived.
bool takeTerminationSignals(int descriptor);
}  // namespace standin
