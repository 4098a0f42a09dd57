// The linux program's entry point: makes the process safe to run in (standard descriptors,
// broken pipes, its end and the termination signals), answers --help and --version, checks the
// platform, the display and the resources, sets up Qt and the sound server backends, then runs
// the program's own WinMain.
#include <windows.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "kernel/process.h"
#include "media/backends.h"
#include "pulse/pulse.h"
#include "start/command_line.h"
#include "qt/qt_presenter.h"
#include "resources/embedded.h"
#include "resources/resources.h"
#include "user/dialog_template.h"
#include "user/modal_loop.h"

namespace {

// The keys of the platform plugins Qt would look at, read from their metadata without loading
// them: the folder QT_QPA_PLATFORM_PLUGIN_PATH names, and "platforms" under each library path.
QStringList platformPluginKeys() {
  QStringList folders;
  QString named = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
  if (!named.isEmpty()) folders << named;
  for (const QString& path : QCoreApplication::libraryPaths()) folders << path + "/platforms";
  QStringList keys;
  for (const QString& folder : folders) {
    QDir dir(folder);
    for (const QString& file : dir.entryList(QDir::Files)) {
      QPluginLoader plugin(dir.filePath(file));
      for (const auto& key : plugin.metaData().value("MetaData").toObject().value("Keys").toArray()) {
        keys << key.toString();
      }
    }
  }
  keys.removeDuplicates();
  return keys;
}

// Qt aborts when QT_QPA_PLATFORM names no platform it has. The variable may list several,
// "name:options;name", of which Qt takes the first that loads.
bool platformAvailable(std::string& problem) {
  QString wanted = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (wanted.isEmpty()) return true;
  QStringList keys = platformPluginKeys();
  for (const QString& entry : wanted.split(';', Qt::SkipEmptyParts)) {
    if (keys.contains(entry.section(':', 0, 0), Qt::CaseInsensitive)) return true;
  }
  problem = "QT_QPA_PLATFORM=" + wanted.toStdString() + " names no platform that Qt has (it has: " +
            keys.join(", ").toStdString() + ")";
  return false;
}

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
  standin::makeStandardDescriptorsValid();
  standin::ignoreBrokenPipes();
  // The display lost (Qt then calls exit inside its loop), an exit from a library: capture ends
  // before anything is torn down, so the sound thread no longer posts into a dying process.
  standin::atProcessEnd(standin::closeEveryCapture);
  int signalPipe = standin::terminationSignals();

  standin::setResourceData(soundglassResources, soundglassResourcesSize);
  int exitCode = standin::exitNormal;
  if (!standin::handleCommandLine(argc, argv, exitCode)) return exitCode;
  std::string problem;
  if (!platformAvailable(problem) || !chooseDisplay(problem)) {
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
  // SIGTERM, SIGHUP and SIGINT close the dialog as Alt+F4 does; the program then ends with 0.
  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (signalPipe >= 0) {
    signalNotifier = std::make_unique<QSocketNotifier>(signalPipe, QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [signalPipe] {
      if (standin::takeTerminationSignals(signalPipe)) standin::closeEveryWindow();
    });
  }

  char commandLine[] = "";
  int result = WinMain(nullptr, nullptr, commandLine, 1);
  standin::closeEveryCapture();  // nothing may post into Qt once it is gone
  if (standin::startupFailed()) return standin::exitBadResources;
  return result;
}
