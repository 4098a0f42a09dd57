#include "start/display_choice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

#include "start/wayland_probe.h"
#include "start/x_probe.h"

namespace standin {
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

// xcb waits for the server's first answer with no time limit: a server on this machine is asked
// first, within one, whether it answers at all.
bool xDisplayReachable(const char* display, std::string& problem) {
  if (!display || !*display) {
    problem = "DISPLAY is not set";
    return false;
  }
  std::vector<std::string> sockets = xSocketsOf(display);
  if (!sockets.empty()) {
    XAnswer answer = xServerAnswers(display, sockets, problem);
    if (answer == XAnswer::silent || answer == XAnswer::garbage) return false;
  }
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  bool ok = connection && !xcb_connection_has_error(connection);
  if (connection) xcb_disconnect(connection);
  // The probe's reason, when it found nobody there, names the system's error.
  if (ok) {
    problem.clear();
  } else if (problem.empty()) {
    problem = std::string("cannot open the display ") + display;
  }
  return ok;
}

// A Wayland display is a socket, named absolutely or within XDG_RUNTIME_DIR; it is taken when
// the first round trip on it comes back in time.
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
  return waylandAnswers(path, problem);
}

bool waylandPlatformInstalled() {
  QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
  return QFileInfo::exists(plugins + "/platforms/libqwayland-generic.so");
}

// xcb needs DISPLAY and Qt's Wayland platforms (wayland, wayland-egl, ...) WAYLAND_DISPLAY, or
// "wayland-0" as libwayland takes when it is unset; the others (offscreen, minimal, ...) need
// no display.
bool displayOfPlatformAnswers(const QString& platform, std::string& problem) {
  if (platform.startsWith("xcb")) return xDisplayReachable(std::getenv("DISPLAY"), problem);
  if (!platform.startsWith("wayland")) return true;
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return waylandDisplayReachable(display && *display ? display : "wayland-0", problem);
}

}  // namespace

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

// Qt aborts when the display it picks cannot be opened. Unless QT_QPA_PLATFORM names one, pick
// Wayland where its display answers, X11 otherwise (or as well, for Qt to fall back on), and say
// plainly when neither does.
bool chooseDisplay(std::string& problem) {
  QString named = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!named.isEmpty()) {
    // Qt takes the first entry whose plugin loads, and aborts when that one's display does not
    // answer: only the entries whose display answers are left for it.
    QStringList kept;
    std::string problems;
    for (const QString& entry : named.split(';', Qt::SkipEmptyParts)) {
      std::string entryProblem;
      if (displayOfPlatformAnswers(entry.section(':', 0, 0), entryProblem)) {
        kept << entry;
      } else {
        problems += (problems.empty() ? "" : "; ") + entryProblem;
      }
    }
    if (kept.isEmpty()) {
      problem = "no display: " + problems;
      return false;
    }
    setenv("QT_QPA_PLATFORM", kept.join(';').toLocal8Bit().constData(), 1);
    return true;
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

// Before it looks at a window's flags, Qt's Wayland platform asks whether it could draw a frame
// at all, and to answer that it loads an OpenGL driver (Mesa's EGL and its software renderer):
// some 50 MB resident and 10 MB private dirty that nothing here uses, and that driver, unloaded
// at the end, leaves an allocation that nothing names any more.
void declineQtWaylandFrames() { setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 0); }

}  // namespace standin
