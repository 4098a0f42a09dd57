// What a top-level window asks of the window manager, from its Win32 styles: which frame
// controls it offers (a close box only, unless minimise or maximise boxes are asked for), that
// it cannot be resized, and its caption, which stays blank when it is blank; and who it is: the
// desktop id (X11 class, Wayland app id) and the program's icon.
#pragma once
#include <windows.h>

#include <QIcon>
#include <QWindow>
#include <string>

namespace standin {

Qt::WindowFlags windowFlagsOf(DWORD style);
// Under Wayland a compositor may leave the title bar to the program, and Qt's own then offers
// minimise and maximise whatever the flags say: a window with a caption is shown frameless
// there and draws its caption bar itself, with the boxes of windowFlagsOf only.
bool drawsOwnCaption(DWORD style);
// The icon theme's icon of the program (its hicolor files), or else the icon built into its
// resources.
QIcon programIcon();
// After the native window exists and before it is shown. Under X11 the frame hints and a blank
// caption are written as properties of their own: Qt adds a resize handle to every frame and
// gives a window with an empty title the application's name.
void applyWindowHints(QWindow* shown, DWORD style, const std::string& caption);
}  // namespace standin
