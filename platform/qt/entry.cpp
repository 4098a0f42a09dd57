// The linux program's entry point: answers --help and --version, checks the display and the
// resources, sets up Qt and the sound server backends, then runs the program's own WinMain.
#include <windows.h>

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "pulse/pulse.h"
#include "qt/command_line.h"
#include "qt/qt_presenter.h"
#include "resources/embedded.h"
#include "resources/resources.h"
#include "user/dialog_template.h"


namespace {

bool xDisplayReachable(const char* display, std::string& problem) {
  if (!display || !*display) {
    problem = "DISPLAY is not set";
    return false;
  }
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  bool ok = connection && !xcb_connection_has_error(connection);
  if (connection) xcb_disconnect(connection);
  if (!ok) problem = std::string("cannot open the display ") + display;
  return ok;
}

// A Wayland display is a socket, named absolutely or within XDG_RUNTIME_DIR.
bool waylandDisplayReachable(const char* display, std::string& problem) {
  if (!display || !*display) return false;
  std::string path = display;
  if (path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
      problem = std::string("the Wayland display ") + display + " cannot be found: XDG_RUNTIME_DIR is not set";
      return false;
    }
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    problem = "the Wayland display's path is too long: " + path;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (fd >= 0) close(fd);
  if (!ok) problem = "cannot reach the Wayland display " + path;
  return ok;
}

bool waylandPlatformInstalled() {
  QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
  return QFileInfo::exists(plugins + "/platforms/libqwayland-generic.so");
}

// Qt aborts when the display it picks cannot be opened. Unless QT_QPA_PLATFORM names one, pick
// Wayland where its display answers, X11 otherwise (or as well, for Qt to fall back on), and say
// plainly when neither does.
bool chooseDisplay(std::string& problem) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) {
    if (std::strncmp(platform, "xcb", 3) != 0) return true;
    if (xDisplayReachable(std::getenv("DISPLAY"), problem)) return true;
    problem = "no display: " + problem;
    return false;
  }
  std::string waylandProblem, xProblem;
  bool wayland = waylandDisplayReachable(std::getenv("WAYLAND_DISPLAY"), waylandProblem);
  if (wayland && !waylandPlatformInstalled()) {
    wayland = false;
    waylandProblem = "Qt's Wayland platform is not installed (package qt6-wayland)";
  }
  bool x = xDisplayReachable(std::getenv("DISPLAY"), xProblem);
  if (wayland || x) {
    setenv("QT_QPA_PLATFORM", wayland && x ? "wayland;xcb" : wayland ? "wayland" : "xcb", 1);
    return true;
  }
  problem = "no display: " + (waylandProblem.empty() ? xProblem : waylandProblem + "; " + xProblem);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  standin::setResourceData(soundglassResources, soundglassResourcesSize);
  int exitCode = standin::exitNormal;
  if (!standin::handleCommandLine(argc, argv, exitCode)) return exitCode;
  std::string problem;
  if (!chooseDisplay(problem)) {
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
