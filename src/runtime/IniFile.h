// INI files as the original read and wrote them: sections and keys compared without regard to
// letter case, values kept as text, a bad integer read as the default, writes creating the file
// and the section. The file is read when the object is made and written on every write.
#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);
    const QString& FileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;   // "0" false, other numbers true
    double ReadFloat(const QString& section, const QString& key, double def) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);      // "1" / "0"

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;         // the keys
    QStringList ReadSectionValues(const QString& section) const;   // "key=value" lines
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

private:
    // A line of a section: a key with its value, or (isKey false) a comment or other line kept
    // as it was. `line` is the text as read; it is written back unchanged until the entry changes.
    struct Entry { QString key, value; QString line; bool isKey = true; };
    struct Section { QString name; QVector<Entry> entries; QString line; };
    enum class Encoding { Ansi, Utf8, Utf8Bom, Utf16LE };
    QString fileName_;
    QVector<Section> sections_;
    QStringList preamble_;   // lines before the first section
    Encoding encoding_ = Encoding::Ansi;
    template <typename F> void change(F&& edit);
    void load();
    void save() const;
    Section* find(const QString& section);
    const Section* find(const QString& section) const;
};
