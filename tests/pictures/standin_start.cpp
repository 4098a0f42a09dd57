// The linux half of print_pictures: the stand-in reads the dialog template from the embedded
// resources, which the exe carries in itself; its windows have their pixels whether shown or not.
#include <windows.h>

#include <cstddef>

#include "resources/resources.h"

extern const unsigned char soundglassResources[];
extern const std::size_t soundglassResourcesSize;

namespace {
const bool installed = (standin::setResourceData(soundglassResources, soundglassResourcesSize), true);
}

void makeVisible(HWND) {}
