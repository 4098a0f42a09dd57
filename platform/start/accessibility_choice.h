// Whether Qt's accessibility bridge may be started. It connects to the session bus, and through
// it to the accessibility bus, on the UI thread and with no useful time limit, so a bus that
// accepts and never answers would freeze the dialog. Both are probed before Qt starts; on a
// silent one the program runs without accessibility and says so once on standard error.
#pragma once

namespace standin {

// Call before QGuiApplication is made.
void chooseAccessibility();

}  // namespace standin
