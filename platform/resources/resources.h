// Reads the binary resource file that windres compiles from app/soundglass.rc: the dialog
// templates (DLGTEMPLATEEX) and the version resource (VS_VERSIONINFO). Every refusal names
// what is wrong in error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct DialogItemTemplate {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  int32_t id = 0;
  std::string className;  // upper case; predefined atoms are given their class names
  std::string text;
};

struct DialogTemplate {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string caption;
  uint16_t pointSize = 0;
  std::string font;
  std::vector<DialogItemTemplate> items;
};

struct VersionInfo {
  uint16_t fileVersion[4] = {};
  uint16_t productVersion[4] = {};
  uint32_t fileOs = 0;
  uint32_t fileType = 0;
  std::vector<std::pair<std::string, std::string>> strings;
};

const int resourceTypeDialog = 5;
const int resourceTypeVersion = 16;

// The resource file the program reads its templates from (the linux build embeds its own).
void setResourceData(const uint8_t* data, size_t size);
bool findResource(int type, int name, const uint8_t*& data, size_t& size, std::string& error);
bool parseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate& dialog, std::string& error);
bool parseVersionInfo(const uint8_t* data, size_t size, VersionInfo& version, std::string& error);
bool loadDialogTemplate(int name, DialogTemplate& dialog, std::string& error);
// Checks that every dialog and version resource of the file can be read.
bool validateResources(std::string& error);
}  // namespace standin
