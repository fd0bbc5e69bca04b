// Hyphenation points from libhyphen's pattern dictionaries, each loaded once at its first use.
#include "Hyphenation.h"
#include <QFile>
#include <hyphen.h>
#include <iconv.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace rpt {

namespace {

enum class Dictionary { Russian, English, Portuguese, Spanish };
constexpr int kDictionaries = 4;
constexpr const char* kFiles[kDictionaries] = {"hyph_ru_RU.dic", "hyph_en_US.dic", "hyph_pt_BR.dic", "hyph_es_ES.dic"};
constexpr const char* kFolder = "/usr/share/hyphen/";

// Letters kept on either side of a break, whatever a dictionary allows.
constexpr int kMinLetters = 2;
// A run of letters longer than this is no word of a language: it is not hyphenated.
constexpr qsizetype kLongestWord = 100;

struct LoadedDictionary {
    HyphenDict* dict = nullptr;
    LoadedDictionary() = default;
    LoadedDictionary(const LoadedDictionary&) = delete;
    LoadedDictionary& operator=(const LoadedDictionary&) = delete;
    ~LoadedDictionary() {
        if (dict) hnj_hyphen_free(dict);
    }
};

// The lines of a dictionary that carry patterns or settings: its first line (the character
// set), lines with hyphenation values (digits) and keyword lines (upper case). The others
// (comments, the TeX exception list the Russian dictionary carries, letters without values) add
// no break point, and libhyphen loses the memory of some of them when it loads them.
QByteArray patternLines(const QByteArray& file) {
    QByteArray kept;
    kept.reserve(file.size());
    bool first = true;
    for (const QByteArray& line : file.split('\n')) {
        const bool digits = std::any_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (first || digits || (!line.isEmpty() && line[0] >= 'A' && line[0] <= 'Z')) kept += line + '\n';
        first = false;
    }
    return kept;
}

// The dictionary in a file; null when it cannot be read.
HyphenDict* load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    QByteArray kept = patternLines(file.readAll());
    if (kept.isEmpty()) return nullptr;
    FILE* in = fmemopen(kept.data(), size_t(kept.size()), "r");
    if (!in) return nullptr;
    HyphenDict* dict = hnj_hyphen_load_file(in);
    std::fclose(in);
    return dict;
}

// The dictionary, loaded at its first use; null when it is not installed.
HyphenDict* dictionary(Dictionary which) {
    static std::array<LoadedDictionary, kDictionaries> loaded;
    static std::array<std::once_flag, kDictionaries> once;
    const int i = int(which);
    std::call_once(once[i], [i] { loaded[i].dict = load(QString::fromLatin1(kFolder) + QLatin1String(kFiles[i])); });
    return loaded[i].dict;
}

// text in a single-byte character set (a dictionary's), one byte per character; empty when a
// character has no byte there.
QByteArray singleBytes(const QString& text, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == iconv_t(-1)) return {};
    QByteArray in = text.toUtf8();
    QByteArray out(in.size() + 4, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t inLeft = size_t(in.size()), outLeft = size_t(out.size());
    const size_t done = iconv(cd, &from, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1) || inLeft != 0) return {};
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

// The break points of one run of letters of one script (lower case, each character one code
// unit), as positions in the run.
void runPoints(const QString& run, HyphenDict* dict, qsizetype offset, QList<qsizetype>& out) {
    const QByteArray bytes = dict->utf8 ? run.toUtf8() : singleBytes(run, dict->cset);
    // A UTF-8 dictionary gives a mark per character, a single-byte one per byte, which is the same.
    if (bytes.isEmpty() || (!dict->utf8 && bytes.size() != run.size())) return;
    std::vector<char> hyphens(size_t(bytes.size()) + 5, '\0');
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    hnj_hyphen_hyphenate3(dict, bytes.constData(), int(bytes.size()), hyphens.data(), nullptr, &rep, &pos, &cut,
                          kMinLetters, kMinLetters, kMinLetters, kMinLetters);
    for (qsizetype k = kMinLetters - 1; k + kMinLetters < run.size(); ++k) {
        // An odd mark after a character allows a break there; one that changes the letters
        // around it (a non-standard break) is not taken.
        if (!(hyphens[size_t(k)] & 1) || (rep && rep[k])) continue;
        out.push_back(offset + k + 1);
    }
    if (rep) {
        for (qsizetype k = 0; k < bytes.size(); ++k) std::free(rep[k]);
        std::free(rep);
    }
    std::free(pos);
    std::free(cut);
}

Dictionary latinDictionary(LatinLanguage latin) {
    switch (latin) {
    case LatinLanguage::English: return Dictionary::English;
    case LatinLanguage::Portuguese: return Dictionary::Portuguese;
    case LatinLanguage::Spanish: return Dictionary::Spanish;
    }
    return Dictionary::English;
}

}  // namespace

LatinLanguage latinLanguageOf(const QString& text) {
    bool spanish = false;
    for (const QChar c : text) {
        switch (c.toLower().unicode()) {
        case u'ã': case u'õ': case u'ç': return LatinLanguage::Portuguese;
        case u'ñ': case u'¿': case u'¡': spanish = true; break;
        default: break;
        }
    }
    return spanish ? LatinLanguage::Spanish : LatinLanguage::English;
}

QList<qsizetype> hyphenationPoints(const QString& word, LatinLanguage latin) {
    QList<qsizetype> points;
    for (qsizetype i = 0; i < word.size();) {
        if (!word[i].isLetter()) {
            ++i;
            continue;
        }
        // A run of letters of one script.
        const QChar::Script script = word[i].script();
        qsizetype end = i + 1;
        while (end < word.size() && word[end].isLetter() && word[end].script() == script) ++end;
        const qsizetype length = end - i;
        if (length >= 2 * kMinLetters && length <= kLongestWord
            && (script == QChar::Script_Cyrillic || script == QChar::Script_Latin)) {
            const QString run = word.mid(i, length).toLower();
            HyphenDict* dict = dictionary(script == QChar::Script_Cyrillic ? Dictionary::Russian : latinDictionary(latin));
            if (dict && run.size() == length) runPoints(run, dict, i, points);
        }
        i = end;
    }
    return points;
}

}  // namespace rpt
