#include "window_hints.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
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
void putDword(QByteArray& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The icon group of the embedded resources, as the icon file it was compiled from: the group's
// directory (entries of 14 bytes that name their image) with each image's offset in its place.
QIcon embeddedIcon() {
  const uint8_t* group = nullptr;
  size_t groupSize = 0;
  std::string error;
  if (!findResource(resourceTypeGroupIcon, programIconGroup, group, groupSize, error) || groupSize < 6) return QIcon();
  size_t count = word(group + 4);
  if (groupSize < 6 + 14 * count) return QIcon();
  QByteArray header(reinterpret_cast<const char*>(group), 6), images;
  size_t offset = 6 + 16 * count;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = group + 6 + 14 * i;
    const uint8_t* image = nullptr;
    size_t imageSize = 0;
    if (!findResource(resourceTypeIcon, word(entry + 12), image, imageSize, error)) return QIcon();
    header.append(reinterpret_cast<const char*>(entry), 8);
    putDword(header, static_cast<uint32_t>(imageSize));
    putDword(header, static_cast<uint32_t>(offset + images.size()));
    images.append(reinterpret_cast<const char*>(image), static_cast<qsizetype>(imageSize));
  }
  QByteArray file = header + images;
  QBuffer buffer(&file);
  QImageReader reader(&buffer, "ico");
  QIcon icon;
  for (int i = 0; i < reader.imageCount() && reader.jumpToImage(i); ++i) {
    QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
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

}  // namespace

QIcon programIcon() {
  static const QIcon icon = QIcon::fromTheme(themeIconName, embeddedIcon());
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
