// The linux program's command line: --help and --version are answered here, before any display
// or sound server is looked for; --sink NAME sets SOUNDGLASS_SINK for the sound server backends;
// every other argument is refused.
#pragma once

namespace standin {

// Exit codes of the linux program, as --help lists them.
const int exitNormal = 0;
const int exitUsage = 2;  // an argument the program does not take
const int exitNoDisplay = 2;
const int exitBadResources = 3;
const int exitFewDescriptors = 4;  // too few file descriptors left under the hard limit

// True when the program should go on and open its window; otherwise it has answered or refused,
// and exitCode is what main returns. --version reads the embedded version resource, so the
// resource data must be set first.
bool handleCommandLine(int argc, char** argv, int& exitCode);

}  // namespace standin
