// The band meters' descriptions for screen readers: the frequencies each band shows, as
// "10.2 to 12.2 kHz", said of every band meter of the main dialog before it is made.
#pragma once

namespace standin {

void describeBandMeters();

}  // namespace standin
