// The linux program's entry point: answers --help and --version, checks the display and the
// resources, sets up Qt and the sound server backends, then runs the program's own WinMain.
#include <windows.h>

#include <QApplication>
#include <QFont>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/xcb.h>

#include "pulse/pulse.h"
#include "qt/command_line.h"
#include "qt/qt_presenter.h"
#include "resources/embedded.h"
#include "resources/resources.h"
#include "user/dialog_template.h"


namespace {

// Qt aborts when its X display cannot be opened; find out first and say so plainly.
bool displayReachable(std::string& problem) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::strncmp(platform, "xcb", 3) != 0) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    if (std::getenv("WAYLAND_DISPLAY") && !platform) return true;
    problem = "no display: DISPLAY is not set";
    return false;
  }
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  bool ok = connection && !xcb_connection_has_error(connection);
  if (connection) xcb_disconnect(connection);
  if (!ok) problem = std::string("cannot open the display ") + display;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  standin::setResourceData(soundglassResources, soundglassResourcesSize);
  int exitCode = standin::exitNormal;
  if (!standin::handleCommandLine(argc, argv, exitCode)) return exitCode;
  std::string problem;
  if (!displayReachable(problem)) {
    std::fprintf(stderr, "soundglass: %s\n", problem.c_str());
    return standin::exitNoDisplay;
  }
  if (!standin::validateResources(problem)) {
    std::fprintf(stderr, "soundglass: the program's resources are unusable: %s\n", problem.c_str());
    return standin::exitBadResources;
  }
  // Every argument has been answered or refused by now, so Qt sees none and WinMain gets an
  // empty command line.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  // Lets desktops match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName("org.soundglass.Soundglass");
  QFont font("Liberation Sans");
  font.setPixelSize(11);
  QApplication::setFont(font);
  standin::installQtPresenter();
  standin::installPulseBackends();

  char commandLine[] = "";
  int result = WinMain(nullptr, nullptr, commandLine, 1);
  if (standin::startupFailed()) return standin::exitBadResources;
  return result;
}
