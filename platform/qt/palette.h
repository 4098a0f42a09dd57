// The palette every window is painted with: all of Qt's colour roles taken from the layer's
// system colours, so a desktop theme (a dark one, say) cannot leave light text on the light face.
#pragma once
#include <QPalette>

namespace standin {
QPalette systemPalette();
}
