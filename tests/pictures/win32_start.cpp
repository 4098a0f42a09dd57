// The exe's half of print_pictures: a modal dialog becomes visible only once its queue is empty,
// so it is shown and painted before the pictures are read back from it.
#include <windows.h>

void makeVisible(HWND dialog) {
  ShowWindow(dialog, SW_SHOWNORMAL);
  UpdateWindow(dialog);
}
