// Where a word may be broken at a line's end with a hyphen drawn at the break (a memo's
// WordBreak): the hyphenation patterns of the word's language, read with libhyphen from the
// dictionaries the system installs (/usr/share/hyphen). Cyrillic words take the Russian
// patterns; Latin words the language their text shows by its letters (see latinLanguageOf).
#pragma once
#include <QList>
#include <QString>

namespace rpt {

// The languages whose patterns hyphenate Latin words.
enum class LatinLanguage { English, Portuguese, Spanish };

// The Latin language of a text: Portuguese when it holds one of ã, õ or ç, else Spanish when
// it holds ñ, ¿ or ¡, else English.
LatinLanguage latinLanguageOf(const QString& text);

// The positions in word (0 < p < word.size()) where it may be broken, the part before p ending
// the line with a hyphen; in increasing order. Each run of letters of the word is hyphenated by
// itself, at least two letters kept on either side of a break: a Cyrillic run with the Russian
// patterns, a Latin one with those of latin; runs of other scripts, and any run when the
// dictionary is not installed, give none.
QList<qsizetype> hyphenationPoints(const QString& word, LatinLanguage latin);

}  // namespace rpt
