// The Qt presentation: one widget per top-level window, painting the window model at frame rate
// and feeding mouse and keys back into the window manager.
#pragma once
#include "user/presenter.h"

namespace standin {
// Needs a QApplication; installs itself as the presenter.
Presenter* installQtPresenter();
}
