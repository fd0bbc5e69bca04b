// IsSecretName: the stems of secret names and the words of a name; TracedValue.
#include "SecretNames.h"

#include <vector>

namespace {

// Stems that count anywhere in the name: long or distinctive enough to mean a secret wherever
// they stand ("mailpassword", "apikey", "accessToken").
constexpr const char* kAnywhere[] = {"pass",       "pwd",    "pswd",    "token",  "secret", "key",      "auth",
                                     "credential", "cookie", "session", "bearer", "jwt",    "signature"};

// Stems that count only at the beginning or the end of a word: short ones that hide inside
// ordinary words ("spinner", "option", "classname").
constexpr const char* kWordEdge[] = {"pin",  "otp",        "totp",    "sig",    "cvv",   "cvc",  "iban",
                                     "ssn",  "creditcard", "cardnum", "cardno", "ccnum", "ccno"};

// The letters of a name in lower case, run together, with the positions where its words begin
// and end (a position is an index into the run-together letters; an end is one past the word).
struct Words {
    QString letters;
    std::vector<bool> begins, ends;   // size letters.size() + 1
};

Words wordsOf(const QString& name)
{
    Words w;
    const qsizetype n = name.size();
    bool inWord = false;
    const auto close = [&w, &inWord] {
        if (inWord) w.ends[size_t(w.letters.size())] = true;
        inWord = false;
    };
    w.begins.assign(size_t(n) + 1, false);
    w.ends.assign(size_t(n) + 1, false);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = name[i];
        if (!c.isLetter()) {
            close();
            continue;
        }
        if (inWord && c.isUpper() && name[i - 1].isLower()) close();
        if (!inWord) {
            w.begins[size_t(w.letters.size())] = true;
            inWord = true;
        }
        w.letters += c.toLower();
    }
    close();
    return w;
}

// Whether stem stands at the edge of a word: it begins a word (and may run on over the next
// ones), or lies inside one word and ends it.
bool atWordEdge(const Words& w, QLatin1StringView stem)
{
    for (qsizetype s = w.letters.indexOf(stem); s >= 0; s = w.letters.indexOf(stem, s + 1)) {
        const qsizetype e = s + stem.size();
        if (w.begins[size_t(s)]) return true;
        bool crosses = false;
        for (qsizetype k = s + 1; k < e && !crosses; ++k) crosses = w.begins[size_t(k)];
        if (!crosses && w.ends[size_t(e)]) return true;
    }
    return false;
}

}  // namespace

bool IsSecretName(const QString& name)
{
    const QString lower = name.toLower();
    for (const char* stem : kAnywhere)
        if (lower.contains(QLatin1StringView(stem))) return true;
    const Words w = wordsOf(name);
    for (const char* stem : kWordEdge)
        if (atWordEdge(w, QLatin1StringView(stem))) return true;
    return false;
}

QString TracedValue(const QString& name, const QString& value)
{
    return !value.isEmpty() && IsSecretName(name) ? QStringLiteral("*****") : value;
}
