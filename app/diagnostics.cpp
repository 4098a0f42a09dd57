#include "diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const size_t textSize = 1024;

// Formats into text and appends a line feed. At most textSize - 2 formatted characters are
// kept, so the line feed and the terminating zero always fit.
void formatLine(char (&text)[textSize], const char* format, va_list args) {
  text[0] = 0;
  text[textSize - 2] = 0;
  vsnprintf(text, textSize - 1, format, args);
  text[textSize - 2] = 0;  // some C libraries leave a cut text unterminated
  size_t length = strlen(text);
  text[length] = '\n';
  text[length + 1] = 0;
}

}  // namespace

void traceMessage(const char* format, ...) {
  char text[textSize];
  va_list args;
  va_start(args, format);
  formatLine(text, format, args);
  va_end(args);
  OutputDebugStringA(text);
}

void errorBox(const char* format, ...) {
  char text[textSize];
  va_list args;
  va_start(args, format);
  formatLine(text, format, args);
  va_end(args);
  MessageBoxA(nullptr, text, "", MB_ICONERROR);
}

void reportWaveError(MMRESULT code, const char* text) {
  errorBox("ERROR 0x%08X: %s\r\n", code, text);
  char message[128];
  if (mciGetErrorStringA(code, message, sizeof message)) {
    errorBox("%s\r\n", message);
  } else {
    errorBox("0x%08X returned!\r\n", code);
  }
}
