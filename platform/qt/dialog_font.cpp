#include "qt/dialog_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QRawFont>
#include <QStringList>
#include <cmath>

namespace standin {
namespace {

// Wine's fonts are not in fontconfig's folders.
QString wineTahoma() {
  static const QString family = [] {
    int id = QFontDatabase::addApplicationFont("/usr/share/wine/fonts/tahoma.ttf");
    QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
  }();
  return family;
}

int bigEndian16(const QByteArray& table, int at) {
  if (table.size() < at + 2) return 0;
  return static_cast<unsigned char>(table[at]) << 8 | static_cast<unsigned char>(table[at + 1]);
}

// usWinAscent and usWinDescent of the OS/2 table, in units of the em (head's unitsPerEm); Qt's
// own ascent follows the typographic metrics, two pixels less for Tahoma.
TextCell measureCell(const QFont& font) {
  QRawFont raw = QRawFont::fromFont(font);
  QByteArray os2 = raw.fontTable("OS/2");
  int unitsPerEm = bigEndian16(raw.fontTable("head"), 18);
  int winAscent = bigEndian16(os2, 74);
  int winDescent = bigEndian16(os2, 76);
  if (unitsPerEm <= 0 || winAscent <= 0) {
    QFontMetrics metrics(font);
    return TextCell{metrics.ascent(), metrics.height()};
  }
  double em = raw.pixelSize();
  int ascent = static_cast<int>(std::lround(em * winAscent / unitsPerEm));
  int descent = static_cast<int>(std::lround(em * winDescent / unitsPerEm));
  return TextCell{ascent, ascent + descent};
}

}  // namespace

QFont dialogFont() {
  QString tahoma = wineTahoma();
  QFont font(tahoma.isEmpty() ? QStringLiteral("Liberation Sans") : tahoma);
  font.setPixelSize(11);
  if (!tahoma.isEmpty()) {
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
  }
  return font;
}

TextCell textCell(const QFont& font) {
  // Painting asks for every control it draws: the last font's answer is kept.
  static QString lastKey;
  static TextCell last{0, 0};
  if (font.key() != lastKey) {
    lastKey = font.key();
    last = measureCell(font);
  }
  return last;
}

int textExtent(const QFont& font, const QString& text) {
  QFont outlines = font;
  outlines.setStyleStrategy(QFont::PreferDefault);  // not the bitmaps a monochrome font takes
  return QFontMetrics(outlines).horizontalAdvance(text);
}

}  // namespace standin
