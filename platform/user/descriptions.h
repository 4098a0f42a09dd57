// What a control is, in words, beyond its name and role: what a screen reader reads out after the
// name. The program's entry says it for a control of a dialog template (by template and control
// id); the accessibility layer reads it for any control of a dialog made from that template.
#pragma once
#include <windows.h>

#include <string>

namespace standin {

void describeControl(int dialogTemplate, int controlId, const std::string& description);
std::string controlDescription(HWND control);  // empty when none was given

}  // namespace standin
