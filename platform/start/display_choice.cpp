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
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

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

}  // namespace standin
