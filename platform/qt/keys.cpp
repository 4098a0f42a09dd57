/*
 * Maps Qt key codes to Win32 virtual keys with one stateless switch; WindowView::key drops any key
 * that comes back as 0.
 */
#include "qt/keys.h"

#include <windows.h>

#include <Qt>

namespace standin {

int virtualKeyOf(int key) {
  switch (key) {
    // Qt reports Shift+Tab as Key_Backtab, so WindowView::key adds the shift state itself.
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_F4: return VK_F4;
    default: return 0;
  }
}

}  // namespace standin
