// The dialog's font, "MS Shell Dlg" 8 pt at 96 dpi: an 11-pixel em. Where Wine's own Tahoma is
// installed (/usr/share/wine/fonts), that face without anti-aliasing, as the platform's classic
// dialogs show it under Wine; otherwise Liberation Sans, smoothed. And the font's measures as
// the platform's text calls report them, which controls lay their text out by: the cell's
// ascent and height from the font's Windows metrics, and widths from its hinted outlines
// (Tahoma's glyphs at this size come from its embedded bitmaps, narrower than that).
#pragma once
#include <QFont>
#include <QString>

namespace standin {

// Needs the QGuiApplication; loads Wine's Tahoma into the application's fonts on the first call.
QFont dialogFont();

struct TextCell {
  int ascent;  // the baseline's distance below the cell's top
  int height;
};
TextCell textCell(const QFont& font);
// The width of one line of text as the platform measures it.
int textExtent(const QFont& font, const QString& text);

}  // namespace standin
