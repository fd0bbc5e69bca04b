// INI files with the Windows profile rules: names compared without regard to case, the first
// match wins, values trimmed, ';' comment lines. Lines that are not touched by a write are written
// back as they were read; every write saves the file through a temporary file.
#include "IniFile.h"

#include "AnsiCodec.h"
#include "AtomicSave.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <limits>

namespace {

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A value or key must stay on its line: a line break would start a new key or section.
QString oneLine(const QString& s) {
    QString out = s;
    out.replace(u'\r', u' ').replace(u'\n', u' ');
    return out;
}

// Decimal, or hexadecimal after "0x" or "$", with an optional sign; false when not a 32-bit number.
bool parseInteger(const QString& text, int& out) {
    QStringView s(text);
    bool negative = false;
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        negative = s.front() == u'-';
        s = s.sliced(1);
    }
    int base = 10;
    if (s.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        s = s.sliced(2);
    } else if (s.startsWith(u'$')) {
        base = 16;
        s = s.sliced(1);
    }
    if (s.isEmpty() || s.front() == u'-' || s.front() == u'+') return false;
    bool ok = false;
    const qulonglong magnitude = s.toULongLong(&ok, base);
    if (!ok) return false;
    // Hexadecimal spans the full 32 bits ("0xFFFFFFFF" is -1), decimal the signed range.
    const qulonglong limit = base == 16 ? 0xFFFFFFFFull : qulonglong(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    if (magnitude > limit) return false;
    const auto bits = static_cast<quint32>(magnitude);
    out = static_cast<int>(negative ? 0u - bits : bits);
    return true;
}

}  // namespace

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) { load(); }

void TIniFile::load() {
    if (!QFile::exists(fileName_)) return;
    const QByteArray bytes = ReadFileBytes(fileName_);
    if (bytes.startsWith("\xFF\xFE")) {
        encoding_ = Encoding::Utf16LE;
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding_ = Encoding::Utf8Bom;
    } else {
        // Valid UTF-8 with characters beyond ASCII stays UTF-8, so that a write does not turn the
        // other lines' characters into the code page's question marks.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString asUtf8 = utf8(bytes);
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
        encoding_ = !utf8.hasError() && !ascii ? Encoding::Utf8 : Encoding::Ansi;
    }
    QString text = DecodeTextBytes(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();   // the final line break

    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            sections_.append(Section{t.mid(1, close < 0 ? -1 : close - 1).trimmed(), {}, line});
            continue;
        }
        if (sections_.isEmpty()) {
            preamble_.append(line);
            continue;
        }
        const qsizetype eq = t.indexOf(u'=');
        const QString key = eq < 0 ? QString() : t.left(eq).trimmed();
        if (t.startsWith(u';') || key.isEmpty())
            sections_.back().entries.append(Entry{QString(), QString(), line, false});
        else
            sections_.back().entries.append(Entry{key, t.mid(eq + 1).trimmed(), line, true});
    }
}

void TIniFile::save() const {
    QStringList lines = preamble_;
    for (const Section& s : sections_) {
        lines.append(s.line.isNull() ? QLatin1Char('[') + s.name + QLatin1Char(']') : s.line);
        for (const Entry& e : s.entries) lines.append(e.line.isNull() ? e.key + QLatin1Char('=') + e.value : e.line);
    }
    QString text;
    for (const QString& l : lines) text += l + QStringLiteral("\r\n");
    QByteArray bytes;
    switch (encoding_) {
    case Encoding::Ansi: bytes = ToAnsi(text); break;
    case Encoding::Utf8: bytes = text.toUtf8(); break;
    case Encoding::Utf8Bom: bytes = "\xEF\xBB\xBF" + text.toUtf8(); break;
    case Encoding::Utf16LE: {
        QStringEncoder enc(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        bytes = enc(text);
        break;
    }
    }
    SaveBytesAtomically(fileName_, bytes);
}

// Applies an edit and saves; when the save fails the object keeps what the file still holds.
template <typename F>
void TIniFile::change(F&& edit) {
    const QVector<Section> before = sections_;
    edit();
    try {
        save();
    } catch (...) {
        sections_ = before;
        throw;
    }
}

TIniFile::Section* TIniFile::find(const QString& section) {
    for (Section& s : sections_)
        if (sameName(s.name, section.trimmed())) return &s;
    return nullptr;
}

const TIniFile::Section* TIniFile::find(const QString& section) const {
    for (const Section& s : sections_)
        if (sameName(s.name, section.trimmed())) return &s;
    return nullptr;
}

namespace {
template <typename Sec>
auto findEntry(Sec* s, const QString& key) -> decltype(&s->entries[0]) {
    if (!s) return nullptr;
    for (auto& e : s->entries)
        if (e.isKey && sameName(e.key, key.trimmed())) return &e;
    return nullptr;
}
}  // namespace

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const auto* e = findEntry(find(section), key);
    return e ? e->value : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    int value = 0;
    return parseInteger(ReadString(section, key, QString()), value) ? value : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    bool ok = false;
    const double value = ReadString(section, key, QString()).toDouble(&ok);
    return ok ? value : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    change([&] {
        Section* s = find(section);
        if (!s) {
            sections_.append(Section{oneLine(section.trimmed()), {}, QString()});
            s = &sections_.back();
        }
        if (Entry* e = findEntry(s, key)) {
            e->value = oneLine(value.trimmed());
            e->line = QString();   // written anew, under the key's own letter case
            return;
        }
        // A new key goes after the section's last non-blank line, before any blank lines that
        // separate it from the next section.
        qsizetype at = s->entries.size();
        while (at > 0 && !s->entries[at - 1].isKey && s->entries[at - 1].line.trimmed().isEmpty()) --at;
        s->entries.insert(at, Entry{oneLine(key.trimmed()), oneLine(value.trimmed()), QString(), true});
    });
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString& section) const { return find(section) != nullptr; }

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return findEntry(find(section), key) != nullptr;
}

QStringList TIniFile::ReadSections() const {
    QStringList names;
    for (const Section& s : sections_) names.append(s.name);
    return names;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList keys;
    if (const Section* s = find(section))
        for (const Entry& e : s->entries)
            if (e.isKey) keys.append(e.key);
    return keys;
}

QStringList TIniFile::ReadSectionValues(const QString& section) const {
    QStringList lines;
    if (const Section* s = find(section))
        for (const Entry& e : s->entries)
            if (e.isKey) lines.append(e.key + QLatin1Char('=') + e.value);
    return lines;
}

void TIniFile::EraseSection(const QString& section) {
    if (!find(section)) return;
    change([&] {
        sections_.removeIf([&](const Section& s) { return sameName(s.name, section.trimmed()); });
    });
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
    if (!ValueExists(section, key)) return;
    change([&] {
        find(section)->entries.removeIf([&](const Entry& e) { return e.isKey && sameName(e.key, key.trimmed()); });
    });
}
