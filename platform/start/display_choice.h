// Which display Qt is to open, settled before Qt starts, since Qt aborts when the platform named
// does not exist or the display it picks cannot be opened. A false result comes with the problem
// said in words.
#pragma once
#include <string>

namespace standin {

// QT_QPA_PLATFORM, when set, names at least one platform plugin that Qt has.
bool platformAvailable(std::string& problem);
// Unless QT_QPA_PLATFORM names a platform, sets it: Wayland where its display answers a round
// trip in time and Qt's Wayland platform is installed, X11 where DISPLAY answers (both, Wayland
// first, when both do). When it names some, the ones whose display does not answer are taken
// out of it, and at least one must be left.
bool chooseDisplay(std::string& problem);
// Turns Qt's own Wayland window frames off (unless QT_WAYLAND_DISABLE_WINDOWDECORATION is set):
// the windows draw their caption bars themselves and are shown frameless there.
void declineQtWaylandFrames();

}  // namespace standin
