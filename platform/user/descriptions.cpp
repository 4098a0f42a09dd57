#include "descriptions.h"

#include <map>
#include <utility>

#include "window.h"

namespace standin {
namespace {

// Written before the first dialog is made and read on the UI thread only.
std::map<std::pair<int, int>, std::string>& descriptions() {
  static std::map<std::pair<int, int>, std::string> all;
  return all;
}

}  // namespace

void describeControl(int dialogTemplate, int controlId, const std::string& description) {
  descriptions()[{dialogTemplate, controlId}] = description;
}

std::string controlDescription(HWND control) {
  if (!control || !control->parent || !control->parent->templateId) return std::string();
  auto found = descriptions().find({control->parent->templateId, control->id});
  return found == descriptions().end() ? std::string() : found->second;
}

}  // namespace standin
