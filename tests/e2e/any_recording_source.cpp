// Test build only: every recording source counts as selected. Wine's mixers have no recording
// selector, so without this "Sample" never gets past the source selection under Wine.
#include "capture/recording_source.h"

int selectRecordingSource(DWORD) { return 1; }
