// TStringList: an ordered list of strings with an object per item, "name=value" access,
// optional sorting and duplicate rules, and the delimited and comma texts of the original.
#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

class TStringList {
public:
    enum class Duplicates { Accept, Ignore, Error };

    TStringList() = default;

    int Count() const;
    const QString& operator[](int index) const;   // EListError "List index out of bounds (<i>)"
    QString& operator[](int index);
    QString Strings(int index) const;
    void SetString(int index, const QString& s);
    void* Objects(int index) const;
    void SetObject(int index, void* obj);

    int Add(const QString& s);                    // returns the index (sorted position when Sorted)
    void Reserve(int count);                      // room for count items, made at once
    int AddObject(const QString& s, void* obj);
    void Insert(int index, const QString& s);
    void Delete(int index);
    void Clear();
    void Exchange(int a, int b);
    void Move(int from, int to);
    void AddStrings(const TStringList& other);
    void Assign(const TStringList& other);

    int IndexOf(const QString& s) const;          // case per CaseSensitive; -1 when absent
    bool Find(const QString& s, int& index) const;   // binary search on a sorted list
    void Sort();
    void CustomSort(int (*compare)(const TStringList&, int, int));

    // "name=value" items (NameValueSeparator, '=' by default).
    QString Names(int index) const;               // "" for an item without a separator
    QString ValueFromIndex(int index) const;
    QString Values(const QString& name) const;    // "" when absent
    void SetValue(const QString& name, const QString& value);   // an empty value deletes the item
    int IndexOfName(const QString& name) const;

    // Texts: lines joined by LineBreak (CRLF by default, trailing break included);
    // CommaText quotes items holding blanks, commas or quotes; DelimitedText uses Delimiter and
    // QuoteChar and, with StrictDelimiter, splits on the delimiter only.
    QString Text() const;
    void SetText(const QString& text);            // splits on CRLF, LF or CR
    QString CommaText() const;
    void SetCommaText(const QString& text);
    QString DelimitedText() const;
    void SetDelimitedText(const QString& text);

    void LoadFromFile(const QString& fileName);   // BOM aware; without one, the ANSI code page
    void SaveToFile(const QString& fileName) const;   // ANSI code page, CRLF breaks

    QStringList toQStringList() const;
    static TStringList fromQStringList(const QStringList& list);

    bool Sorted = false;           // set with SetSorted to sort at once
    void SetSorted(bool sorted);
    bool CaseSensitive = false;
    Duplicates Duplicates_ = Duplicates::Accept;
    QChar Delimiter = u',';
    QChar QuoteChar = u'"';
    QChar NameValueSeparator = u'=';
    bool StrictDelimiter = false;
    QString LineBreak = QStringLiteral("\r\n");

private:
    struct Item { QString s; void* obj = nullptr; };
    QVector<Item> items_;
    int compare(const QString& a, const QString& b) const;
};
