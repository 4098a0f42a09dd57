/*
 * Runs the program as one modal dialog whose procedure turns messages into capture, drawing and
 * settings changes. Initialisation sets the control ranges and creates the off-screen surface in
 * the shared state. The buttons start and stop capture, and each MM_WIM_DATA message passes its
 * buffer on to processBuffer. Closing stops capture first, then releases the surface and ends the
 * dialog.
 */
#include "main_dialog.h"

#include <commctrl.h>
#include <mmsystem.h>

#include "app/app_state.h"
#include "app/diagnostics.h"
#include "app/resource.h"
#include "capture/wave_capture.h"
#include "display/buffer_pipeline.h"

namespace {

void initialiseDialog(HWND dialog) {
  SendMessageA(GetDlgItem(dialog, IDC_LEVEL_LEFT), PBM_SETRANGE32, 0, 512);
  SendMessageA(GetDlgItem(dialog, IDC_LEVEL_RIGHT), PBM_SETRANGE32, 0, 512);
  SendMessageA(GetDlgItem(dialog, IDC_REFRESH), TBM_SETRANGEMIN, FALSE, 1);
  SendMessageA(GetDlgItem(dialog, IDC_REFRESH), TBM_SETRANGEMAX, FALSE, 10);
  SendMessageA(GetDlgItem(dialog, IDC_REFRESH), TBM_SETPOS, FALSE, app.refreshDivider);
  // The ten bars of a group have consecutive ids, so the left ones run from 2001 to 2010.
  for (int i = 0; i < 10; ++i) {
    SendMessageA(GetDlgItem(dialog, IDC_BAND_RIGHT + i), PBM_SETRANGE32, 0, 8191);
    SendMessageA(GetDlgItem(dialog, IDC_BAND_LEFT + i), PBM_SETRANGE32, 0, 8191);
    SendMessageA(GetDlgItem(dialog, IDC_BAND_BOTH + i), PBM_SETRANGE32, 0, 8191);
  }
  app.running = 0;
  GetClientRect(dialog, &app.clientRect);
  HDC windowDC = GetDC(dialog);
  app.backDC = CreateCompatibleDC(windowDC);
  HBITMAP surface = CreateCompatibleBitmap(windowDC, app.clientRect.right, app.clientRect.bottom);
  // SelectObject returns the DC's original bitmap, which closeDialog needs to get the surface out
  // again.
  app.savedBitmap = static_cast<HBITMAP>(SelectObject(app.backDC, surface));
  ReleaseDC(dialog, windowDC);
}

INT_PTR trackRefreshSlider(WPARAM wParam, LPARAM lParam) {
  WORD code = LOWORD(wParam);
  // Dragging sends TB_THUMBTRACK; TB_ENDTRACK also ends key presses and clicks on the track, so
  // those moves are picked up too.
  if (code != TB_THUMBTRACK && code != TB_ENDTRACK) return FALSE;
  HWND slider = reinterpret_cast<HWND>(lParam);
  if (GetDlgCtrlID(slider) == IDC_REFRESH) {
    app.refreshDivider = static_cast<int32_t>(SendMessageA(slider, TBM_GETPOS, 0, 0));
  }
  return TRUE;
}

void closeDialog(HWND dialog) {
  // SendMessageA returns only after the handler has run, so stopCapture is called while the back
  // DC still exists.
  SendMessageA(dialog, WM_COMMAND, IDC_STOP, 0);
  // Selecting the saved bitmap hands back the surface, which can be deleted only once it is out of
  // the DC.
  DeleteObject(SelectObject(app.backDC, app.savedBitmap));
  DeleteDC(app.backDC);
  app.backDC = nullptr;
  app.savedBitmap = nullptr;
  EndDialog(dialog, 0);
}

}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      initialiseDialog(dialog);
      return TRUE;
    case WM_HSCROLL:
      return trackRefreshSlider(wParam, lParam);
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_SAMPLE) startCapture(dialog);
      else if (LOWORD(wParam) == IDC_STOP) stopCapture();
      return FALSE;
    case WM_CLOSE:
      closeDialog(dialog);
      return TRUE;
    case MM_WIM_OPEN:
      traceMessage("Open \n");
      return FALSE;
    case MM_WIM_CLOSE:
      traceMessage("Close \n");
      return FALSE;
    case MM_WIM_DATA:
      // For this message lParam carries the address of the filled buffer's header.
      processBuffer(dialog, reinterpret_cast<WAVEHDR*>(lParam));
      return FALSE;
    default:
      return FALSE;
  }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  app.instance = instance;
  // Registers the common control classes, which must exist before the dialog creates its progress
  // bars and slider.
  InitCommonControls();
  DialogBoxParamA(instance, MAKEINTRESOURCE(IDD_MAIN), nullptr, MainDialogProc, 0);
  return 0;
}
