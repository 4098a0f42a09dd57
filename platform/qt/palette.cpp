/*
 * Builds a palette from a table that pairs Qt colour roles with system colour indexes; each index
 * is read through GetSysColor and converted to a QColor, and the disabled text roles are then
 * overridden.
 */
#include "palette.h"

#include <windows.h>

#include "gdi/color.h"

namespace standin {
namespace {

// QColor takes the layer's pixels as they are.
QColor sysColor(int index) { return QColor(static_cast<QRgb>(pixelOf(GetSysColor(index)))); }

}  // namespace

QPalette systemPalette() {
  struct RoleColour {
    QPalette::ColorRole role;
    int index;
  };
  // Every role, so nothing is left to resolve against the application's palette.
  const RoleColour roles[] = {
      {QPalette::Window, COLOR_BTNFACE},         {QPalette::Button, COLOR_BTNFACE},
      {QPalette::WindowText, COLOR_WINDOWTEXT},  {QPalette::ButtonText, COLOR_BTNTEXT},
      {QPalette::Text, COLOR_WINDOWTEXT},        {QPalette::Base, COLOR_WINDOW},
      {QPalette::AlternateBase, COLOR_BTNFACE},  {QPalette::BrightText, COLOR_HIGHLIGHTTEXT},
      {QPalette::Light, COLOR_3DHILIGHT},        {QPalette::Midlight, COLOR_3DLIGHT},
      {QPalette::Mid, COLOR_3DSHADOW},           {QPalette::Dark, COLOR_3DSHADOW},
      {QPalette::Shadow, COLOR_3DDKSHADOW},      {QPalette::Highlight, COLOR_HIGHLIGHT},
      {QPalette::HighlightedText, COLOR_HIGHLIGHTTEXT}, {QPalette::Link, COLOR_HIGHLIGHT},
      {QPalette::LinkVisited, COLOR_HIGHLIGHT},  {QPalette::ToolTipBase, COLOR_WINDOW},
      {QPalette::ToolTipText, COLOR_WINDOWTEXT}, {QPalette::PlaceholderText, COLOR_GRAYTEXT},
  };
  QPalette palette;
  // QPalette::All fills the Active, Inactive and Disabled groups alike, so these colours do not
  // change with focus.
  for (const RoleColour& r : roles) palette.setColor(QPalette::All, r.role, sysColor(r.index));
  // Must come after the loop above, which would otherwise overwrite the grey: WindowText ends as
  // COLOR_WINDOWTEXT in the Active group but COLOR_GRAYTEXT in Disabled.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    palette.setColor(QPalette::Disabled, role, sysColor(COLOR_GRAYTEXT));
  }
  return palette;
}

}  // namespace standin
