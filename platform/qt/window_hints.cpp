#include "window_hints.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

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

}  // namespace

Qt::WindowFlags windowFlagsOf(DWORD style) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint;
  if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

void applyWindowHints(QWidget* widget, DWORD style, const std::string& caption) {
  if (QGuiApplication::platformName() != "xcb") return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  auto window = static_cast<xcb_window_t>(widget->winId());
  uint32_t functions = functionMove, decorations = decorBorder;
  if ((style & WS_CAPTION) == WS_CAPTION) decorations |= decorTitle;
  if (style & WS_SYSMENU) functions |= functionClose, decorations |= decorMenu;
  if (style & WS_MINIMIZEBOX) functions |= functionMinimize, decorations |= decorMinimize;
  if (style & WS_MAXIMIZEBOX) functions |= functionMaximize, decorations |= decorMaximize;
  const uint32_t hints[5] = {hintFunctions | hintDecorations, functions, decorations, 0, 0};
  xcb_atom_t motif = atomNamed(connection, "_MOTIF_WM_HINTS");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, hints);
  if (caption.empty()) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atomNamed(connection, "_NET_WM_NAME"),
                        atomNamed(connection, "UTF8_STRING"), 8, 0, "");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  }
  xcb_flush(connection);
}

}  // namespace standin
