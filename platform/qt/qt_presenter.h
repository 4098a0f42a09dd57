// The Qt presentation: one native window per top-level window, painting the window model at frame rate
// and feeding mouse and keys back into the window manager.
#pragma once
#include "user/presenter.h"

namespace standin {
// Needs a QGuiApplication; installs itself as the presenter.
Presenter* installQtPresenter();
}
