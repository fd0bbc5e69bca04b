// Text in a symbol font (font charset 2): the characters a Symbol or Wingdings face shows for the
// bytes of its text, as the Unicode characters that look the same, so that any font draws them.
#pragma once
#include <QString>

namespace rpt {

// The font charset of symbol fonts.
inline constexpr int kSymbolCharset = 2;

// The text a font of charset 2 shows, in Unicode. Characters U+F020-U+F0FF (where Windows puts
// a symbol font's bytes) are read as their low byte first. A Symbol face maps its bytes through
// the Symbol encoding (a = α, 0xB7 = •), a Wingdings face its bullets, boxes and ticks
// (0xFC = ✓, 0xFE = ☑); any other face shows the bytes as they are.
QString symbolFontText(const QString& text, const QString& family);

}  // namespace rpt
