// The keys the dialog manager and its controls act on, from Qt's key codes to Win32 virtual keys.
#pragma once

namespace standin {
// The virtual key of a Qt key (Qt::Key), or 0 for a key the layer does not take.
int virtualKeyOf(int key);
}  // namespace standin
