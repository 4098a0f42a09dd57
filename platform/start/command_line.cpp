#include "start/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/resources.h"

namespace standin {
namespace {

const char* const helpText = R"(Usage: soundglass [--sink NAME] [--help | --version]

Shows what the computer is playing, live, in one small window: two level
meters, a two-trace waveform, three rows of ten band meters with peak hold
(the left channel, the right channel and both together) and a line spectrum.
"Sample" records the playback mix for this program alone, as its own recording
selection (the sound server's default source is left as it is); "Stop" ends
the recording. The "Refresh Delay" slider (1 to 10) redraws the pictures on
every Nth buffer only; the level meters follow every buffer.

Options:
  --sink NAME    record the playback mix from the monitor of the sink NAME,
                 not of the default sink (the same as SOUNDGLASS_SINK=NAME)
  -h, --help     show this text and exit
  --version      show the version and exit
Qt's own options are not taken; use the environment below.

Keys:
  Tab, Shift+Tab         move the focus: Sample, Stop, the Refresh Delay slider
  Left, Right, Up, Down  on the slider: one step; on a button: the next or
                         previous control, which may be one that shows no
                         focus (a meter, a label, a group box); Tab brings it
                         back
  Home, End              on the slider: 1, 10
  Page Up, Page Down     on the slider: one step too, the slider's page being
                         a fifth of its range of 1 to 10, rounded down
  Enter, Space           press the focused button
  Alt+F4                 close the window (stops a running recording first)

Environment (a switch shown as =1 is on for 1, yes, true or on, and off for
0, an empty value or anything else):
  SOUNDGLASS_WAVE_STATS=1  when a recording ends, print its buffer rate, the
                           frames dropped and the time to the first buffer to
                           standard error
  SOUNDGLASS_LATENCY_STATS=1
                           when a recording ends, print the median and the
                           longest wait from sound to pixels on screen
  SOUNDGLASS_LOG_BOXES=1   also print the text of every message box to
                           standard error
  SOUNDGLASS_DEBUG_OUTPUT=1
                           print the program's debugger output (the capture
                           device's "Open" and "Close" notices) to standard
                           error
  SOUNDGLASS_SINK=NAME     the sink whose monitor is the playback mix, followed
                           when it comes back (unset: the default sink)
  PULSE_SERVER             the sound server to record from: PulseAudio, or
                           PipeWire's PulseAudio server (unset: the session's)
  QT_QPA_PLATFORM          Qt's window system plugin; unless set, wayland
                           where WAYLAND_DISPLAY answers, xcb (X11)
                           otherwise; offscreen runs with no display at all
  WAYLAND_DISPLAY          the Wayland display to open
  DISPLAY                  the X display to open
  QT_XCB_NO_MITSHM=1       on X, hand the window's pixels over the connection,
                           not through shared memory (for a server that cannot
                           share memory with the program); Qt's own switch,
                           which any value turns on, 0 too

Exit status:
  0  the window was closed, by Alt+F4 or by SIGTERM, SIGHUP or SIGINT (also
     after --help and --version)
  1  the display was lost while the program ran (the X server or the Wayland
     compositor went away or broke off the connection)
  2  no display could be reached or none answered within half a second (an X
     server or Wayland compositor that takes the connection and never answers
     included), QT_QPA_PLATFORM names no platform that Qt has, or an argument
     the program does not take
  3  the program's built-in resources are unusable, or its window could not
     be made
  4  too few file descriptors: fewer than 40 remain free under the hard limit
     (the program raises its own soft limit to the hard one; see ulimit -n)
)";

// The file version of the embedded version resource, as "a.b.c.d".
bool versionText(std::string& text, std::string& error) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  VersionInfo version;
  const int versionInfoName = 1;
  if (!findResource(resourceTypeVersion, versionInfoName, data, size, error) ||
      !parseVersionInfo(data, size, version, error)) {
    return false;
  }
  text.clear();
  for (int i = 0; i < 4; ++i) text += (i ? "." : "") + std::to_string(version.fileVersion[i]);
  return true;
}

}  // namespace

bool handleCommandLine(int argc, char** argv, int& exitCode) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      std::fputs(helpText, stdout);
      exitCode = exitNormal;
      return false;
    }
    if (std::strcmp(argument, "--version") == 0) {
      std::string text, error;
      if (!versionText(text, error)) {
        std::fprintf(stderr, "soundglass: the program's resources are unusable: %s\n", error.c_str());
        exitCode = exitBadResources;
        return false;
      }
      std::printf("soundglass %s\n", text.c_str());
      exitCode = exitNormal;
      return false;
    }
    // The sound server backends read the sink from the environment, where it may also be set.
    if (std::strcmp(argument, "--sink") == 0 || std::strncmp(argument, "--sink=", 7) == 0) {
      const char* name = argument[6] == '=' ? argument + 7 : (i + 1 < argc ? argv[++i] : "");
      if (*name) {
        setenv("SOUNDGLASS_SINK", name, 1);
        continue;
      }
      std::fprintf(stderr, "soundglass: --sink needs the name of a sink; see --help\n");
      exitCode = exitUsage;
      return false;
    }
    std::fprintf(stderr, "soundglass: %s '%s'; it takes no arguments other than --sink, --help and --version\n",
                 argument[0] == '-' ? "unknown option" : "unexpected argument", argument);
    exitCode = exitUsage;
    return false;
  }
  return true;
}

}  // namespace standin
