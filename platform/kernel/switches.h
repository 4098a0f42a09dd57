// The program's environment switches (SOUNDGLASS_WAVE_STATS=1 and the like): a switch is on only
// for a value that means on, so that NAME=0 or NAME= turns it off as a user would expect.
#pragma once
#include <strings.h>

#include <cstdlib>

namespace standin {

// On for 1, yes, true or on (in any case); unset, empty, 0 and anything else are off.
inline bool switchedOn(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return false;
  for (const char* on : {"1", "yes", "true", "on"}) {
    if (strcasecmp(value, on) == 0) return true;
  }
  return false;
}

}  // namespace standin
