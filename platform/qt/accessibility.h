// What assistive technology (AT-SPI on Linux, through Qt's accessibility interfaces) reads of a
// shown window: the window, and each of its controls as an object of its own over the window
// model. Push buttons can be pressed, the trackbar is a slider that can be set, progress bars are
// indicators whose value changes are announced a few times a second at most. Presses and settings
// are posted to the layer as input would be, so the dialog handles them as it handles the user's.
#pragma once
#include <windows.h>

class QAccessibleEvent;

namespace standin {

class WindowView;

// Answers Qt's questions for the windows the presenter shows (window_view.h).
void installAccessibility();
// The window is on the screen: listeners hear it appear, as they do for any shown window.
void accessibleWindowShown(WindowView* view);
// The control changed its look (focus, state, position); a no-op unless someone listens.
void accessibleControlChanged(WindowView* view, HWND control);
// Hears every event announced, also those Qt drops because no assistive technology listens, as
// an in-process event hook would (tests set it through testing/accessibility.h); null here.
extern void (*accessibleEventListener)(QAccessibleEvent* event);
// How often, at most, a progress bar's value change is announced.
const int meterAnnounceMs = 250;
}  // namespace standin
