// The program's resource file as the linux build embeds it (windres output, see
// cmake/embed.cmake): what setResourceData is given at start-up.
#pragma once
#include <cstddef>

extern const unsigned char soundglassResources[];
extern const std::size_t soundglassResourcesSize;
