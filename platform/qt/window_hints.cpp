#include "window_hints.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "resources/resources.h"

namespace standin {
namespace {

// The Motif window-manager hints, as window managers read them.
const uint32_t hintFunctions = 1, hintDecorations = 2;
const uint32_t functionMove = 4, functionMinimize = 8, functionMaximize = 16, functionClose = 32;
const uint32_t decorBorder = 2, decorTitle = 8, decorMenu = 16, decorMinimize = 32, decorMaximize = 64;

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (reply) atom = reply->atom;
  free(reply);
  return atom;
}

// The name of the program's icon in the icon theme.
const char* const themeIconName = "soundglass";
// The icon group the program's windows show, as the platform shows the lowest-numbered one.
const int programIconGroup = 1;
const int resourceTypeIcon = 3, resourceTypeGroupIcon = 14;

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t dword(const uint8_t* p) { return word(p) | static_cast<uint32_t>(word(p + 2)) << 16; }

// One image of an icon as the resources hold it: a bitmap of 32 bits a pixel with its alpha
// (rows from the bottom, its height doubled for the mask that follows, which the alpha makes
// redundant). Images of other depths, and the PNG a large size may be, are left out: the
// window icon wants the small sizes. Decoded here rather than by Qt's image plugins, which
// would load every image format's plugin and its library to read one icon.
QImage iconImage(const uint8_t* data, size_t size) {
  if (size < 40) return QImage();
  const uint32_t header = dword(data);
  const int32_t width = static_cast<int32_t>(dword(data + 4)), height = static_cast<int32_t>(dword(data + 8)) / 2;
  if (header < 40 || header > size || word(data + 14) != 32 || dword(data + 16) != 0 || width <= 0 ||
      height <= 0 || width > 256 || height > 256)
    return QImage();
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  if ((size - header) / rowBytes < static_cast<size_t>(height)) return QImage();
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = data + header + rowBytes * static_cast<size_t>(height - 1 - y);
    QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, in += 4) out[x] = qRgba(in[2], in[1], in[0], in[3]);
  }
  return image;
}

// The icon group of the embedded resources: a directory of entries of 14 bytes, each naming
// its image by the icon resource's id in its last two bytes.
QIcon embeddedIcon() {
  const uint8_t* group = nullptr;
  size_t groupSize = 0;
  std::string error;
  if (!findResource(resourceTypeGroupIcon, programIconGroup, group, groupSize, error) || groupSize < 6) return QIcon();
  size_t count = word(group + 4);
  if (groupSize < 6 + 14 * count) return QIcon();
  QIcon icon;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* image = nullptr;
    size_t imageSize = 0;
    if (!findResource(resourceTypeIcon, word(group + 6 + 14 * i + 12), image, imageSize, error)) return QIcon();
    QImage decoded = iconImage(image, imageSize);
    if (!decoded.isNull()) icon.addPixmap(QPixmap::fromImage(decoded));
  }
  return icon;
}

// Instance and class: the program, and its desktop id, which Wayland takes as the app id. Qt
// would give the class as the program's name with a capital.
void setClass(xcb_connection_t* connection, xcb_window_t window) {
  QByteArray id = QGuiApplication::desktopFileName().toUtf8();
  if (id.isEmpty()) return;
  QByteArray wmClass = QByteArray("soundglass") + '\0' + id + '\0';
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(wmClass.size()), wmClass.constData());
}

// The program's images in the icon theme: hicolor, which every theme falls back to and where
// the package puts them, one PNG for each size folder, in the user's data folder and then in
// each of the system's (as the desktop's menu finds the entry's icon). Read from the files
// themselves: Qt's theme lookup reads every theme's index and caches what it finds, kept for the
// process's life for one icon set once.
QList<QString> iconThemeFolders() {
  QList<QString> folders;
  const QString home = qEnvironmentVariable("HOME");
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty() && !home.isEmpty()) dataHome = home + "/.local/share";
  if (!dataHome.isEmpty()) folders << dataHome + "/icons/hicolor";
  if (!home.isEmpty()) folders << home + "/.icons/hicolor";
  QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dataDirs.isEmpty()) dataDirs = "/usr/local/share:/usr/share";
  for (const QString& dir : dataDirs.split(':', Qt::SkipEmptyParts)) folders << dir + "/icons/hicolor";
  return folders;
}

// Of the sizes a theme's folders are made for, the smallest image at least size pixels: the
// first found of that size, decoded; null when the theme has none that large.
QImage themeImage(int size) {
  static const int folderSizes[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};
  static const QList<QString> folders = iconThemeFolders();
  for (int folderSize : folderSizes) {
    if (folderSize < size) continue;
    for (const QString& folder : folders) {
      const QString file = QString("%1/%2x%2/apps/%3.png").arg(folder).arg(folderSize).arg(themeIconName);
      if (!QFileInfo(file).isFile()) continue;
      QImage image(file, "PNG");
      if (!image.isNull()) return image;
    }
  }
  return QImage();
}

// Qt hands the window system one image for each size the icon lists, so the theme's icon is
// taken at the sizes title bars, task switchers and docks ask for, made smaller from a larger
// image where the theme lacks the size; a size the theme cannot give without enlarging a smaller
// image is left out.
QIcon themeIcon() {
  QIcon sized;
  for (int size : {16, 24, 32, 48, 64}) {
    QImage image = themeImage(size);
    if (image.isNull()) continue;
    if (image.width() != size || image.height() != size)
      image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.width() == size && image.height() == size) sized.addPixmap(QPixmap::fromImage(image));
  }
  return sized;
}

}  // namespace

QIcon programIcon() {
  static const QIcon icon = [] {
    QIcon theme = themeIcon();
    return theme.isNull() ? embeddedIcon() : theme;
  }();
  return icon;
}

Qt::WindowFlags windowFlagsOf(DWORD style) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint;
  if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

bool drawsOwnCaption(DWORD style) {
  return (style & WS_CAPTION) == WS_CAPTION && QGuiApplication::platformName().startsWith("wayland");
}

void applyWindowHints(QWindow* shown, DWORD style, const std::string& caption) {
  shown->setIcon(programIcon());
  if (QGuiApplication::platformName() != "xcb") return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  auto window = static_cast<xcb_window_t>(shown->winId());
  uint32_t functions = functionMove, decorations = decorBorder;
  if ((style & WS_CAPTION) == WS_CAPTION) decorations |= decorTitle;
  if (style & WS_SYSMENU) functions |= functionClose, decorations |= decorMenu;
  if (style & WS_MINIMIZEBOX) functions |= functionMinimize, decorations |= decorMinimize;
  if (style & WS_MAXIMIZEBOX) functions |= functionMaximize, decorations |= decorMaximize;
  const uint32_t hints[5] = {hintFunctions | hintDecorations, functions, decorations, 0, 0};
  xcb_atom_t motif = atomNamed(connection, "_MOTIF_WM_HINTS");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, hints);
  setClass(connection, window);
  if (caption.empty()) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atomNamed(connection, "_NET_WM_NAME"),
                        atomNamed(connection, "UTF8_STRING"), 8, 0, "");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  }
  xcb_flush(connection);
}

}  // namespace standin
