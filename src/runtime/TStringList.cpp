#include "TStringList.h"

#include "AnsiCodec.h"
#include "RtlExceptions.h"
#include "RtlStreams.h"
#include "RtlStrings.h"

#include <QStringDecoder>
#include <algorithm>
#include <numeric>

namespace {

[[noreturn]] void indexError(int index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

[[noreturn]] void sortedError()
{
    throw EListError(QStringLiteral("Operation not allowed on sorted list"));
}

bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= ' '; }

}  // namespace

int TStringList::compare(const QString& a, const QString& b) const
{
    return CaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

int TStringList::Count() const { return items_.size(); }

const QString& TStringList::operator[](int index) const
{
    if (index < 0 || index >= items_.size()) indexError(index);
    return items_[index].s;
}

QString& TStringList::operator[](int index)
{
    if (index < 0 || index >= items_.size()) indexError(index);
    return items_[index].s;
}

QString TStringList::Strings(int index) const { return (*this)[index]; }

void TStringList::SetString(int index, const QString& s)
{
    if (Sorted) sortedError();
    (*this)[index] = s;
}

void* TStringList::Objects(int index) const
{
    if (index < 0 || index >= items_.size()) indexError(index);
    return items_[index].obj;
}

void TStringList::SetObject(int index, void* obj)
{
    if (index < 0 || index >= items_.size()) indexError(index);
    items_[index].obj = obj;
}

int TStringList::Add(const QString& s) { return AddObject(s, nullptr); }

void TStringList::Reserve(int count) { items_.reserve(count); }

int TStringList::AddObject(const QString& s, void* obj)
{
    int index = items_.size();
    if (Sorted && Find(s, index)) {
        if (Duplicates_ == Duplicates::Ignore) return index;
        if (Duplicates_ == Duplicates::Error)
            throw EListError(QStringLiteral("String list does not allow duplicates"));
    }
    items_.insert(index, Item{s, obj});
    return index;
}

void TStringList::Insert(int index, const QString& s)
{
    if (Sorted) sortedError();
    if (index < 0 || index > items_.size()) indexError(index);
    items_.insert(index, Item{s, nullptr});
}

void TStringList::Delete(int index)
{
    if (index < 0 || index >= items_.size()) indexError(index);
    items_.remove(index);
}

void TStringList::Clear() { items_.clear(); }

void TStringList::Exchange(int a, int b)
{
    if (a < 0 || a >= items_.size()) indexError(a);
    if (b < 0 || b >= items_.size()) indexError(b);
    std::swap(items_[a], items_[b]);
}

// Every check comes before the item is taken out, so a refused move loses nothing.
void TStringList::Move(int from, int to)
{
    if (from == to) return;
    if (from < 0 || from >= items_.size()) indexError(from);
    if (Sorted) sortedError();
    if (to < 0 || to >= items_.size()) indexError(to);
    items_.move(from, to);
}

void TStringList::AddStrings(const TStringList& other)
{
    const QVector<Item> copy = other.items_;   // other may be this list
    for (const Item& item : copy) AddObject(item.s, item.obj);
}

void TStringList::Assign(const TStringList& other)
{
    if (this != &other) *this = other;
}

int TStringList::IndexOf(const QString& s) const
{
    if (Sorted) {
        int index;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < items_.size(); ++i)
        if (compare(items_[i].s, s) == 0) return i;
    return -1;
}

// Binary search; index receives the match (the first of equal items when duplicates are
// accepted) or the position where s would be inserted.
bool TStringList::Find(const QString& s, int& index) const
{
    bool found = false;
    int lo = 0, hi = items_.size() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = compare(items_[mid].s, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (Duplicates_ != Duplicates::Accept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort()
{
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return compare(a.s, b.s) < 0; });
}

void TStringList::CustomSort(int (*compareItems)(const TStringList&, int, int))
{
    // The comparison sees the list unchanged; the new order is applied once it is known.
    QVector<int> order(items_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compareItems(*this, a, b) < 0; });
    QVector<Item> sorted;
    sorted.reserve(items_.size());
    for (int i : order) sorted.append(items_[i]);
    items_ = std::move(sorted);
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted && !Sorted) Sort();
    Sorted = sorted;
}

QString TStringList::Names(int index) const
{
    const QString& s = (*this)[index];
    const int p = s.indexOf(NameValueSeparator);
    return p < 0 ? QString() : s.left(p);
}

QString TStringList::ValueFromIndex(int index) const
{
    if (index < 0) return QString();
    const QString& s = (*this)[index];
    const int p = s.indexOf(NameValueSeparator);
    return p < 0 ? QString() : s.mid(p + 1);
}

QString TStringList::Values(const QString& name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? QString() : ValueFromIndex(i);
}

void TStringList::SetValue(const QString& name, const QString& value)
{
    int i = IndexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0) Delete(i);
        return;
    }
    const QString item = name + NameValueSeparator + value;
    if (Sorted) {
        // A sorted list cannot be written in place: the new item takes its sorted position.
        if (i >= 0) Delete(i);
        Add(item);
        return;
    }
    if (i < 0) i = Add(QString());
    items_[i].s = item;
}

int TStringList::IndexOfName(const QString& name) const
{
    // Only equality counts: the name part is compared in place, without a copy per item. Equal
    // under AnsiCompareStr means equal unit for unit; otherwise equal ignoring case.
    const Qt::CaseSensitivity cs = CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int i = 0; i < items_.size(); ++i) {
        const QString& s = items_[i].s;
        const int p = s.indexOf(NameValueSeparator);
        if (p >= 0 && QStringView(s).left(p).compare(name, cs) == 0) return i;
    }
    return -1;
}

QString TStringList::Text() const
{
    QString r;
    for (const Item& item : items_) {
        r += item.s;
        r += LineBreak;
    }
    return r;
}

void TStringList::SetText(const QString& text)
{
    Clear();
    int i = 0;
    const int n = text.size();
    while (i < n) {
        const int start = i;
        while (i < n && text[i] != u'\r' && text[i] != u'\n') ++i;
        Add(text.mid(start, i - start));
        if (i < n && text[i] == u'\r') ++i;
        if (i < n && text[i] == u'\n') ++i;
    }
}

namespace {

// Joins items with the delimiter, quoting an item that holds the quote character, the
// delimiter or (unless strict) a blank or control character. A list of one empty item
// gives two quote characters so that it reads back as one item.
QString joinDelimited(const QStringList& items, QChar delimiter, QChar quote, bool strict)
{
    if (items.size() == 1 && items[0].isEmpty()) return QString(2, quote);
    QString r;
    for (int i = 0; i < items.size(); ++i) {
        const QString& s = items[i];
        const bool needsQuotes = std::any_of(s.begin(), s.end(), [&](QChar c) {
            return c == quote || c == delimiter || (!strict && c.unicode() <= ' ');
        });
        if (i > 0) r += delimiter;
        r += needsQuotes ? AnsiQuotedStr(s, quote) : s;
    }
    return r;
}

// Splits a delimited text: a quoted item runs to its closing quote (doubled quotes are
// literal); without strict splitting, blanks around items are dropped and also end an item.
// A trailing delimiter adds a last empty item.
QStringList splitDelimited(const QString& text, QChar delimiter, QChar quote, bool strict)
{
    QStringList out;
    const int n = text.size();
    int i = 0;
    auto skipBlanks = [&] {
        if (!strict)
            while (i < n && isBlank(text[i])) ++i;
    };
    skipBlanks();
    while (i < n) {
        if (text[i] == quote) {
            QString rest = text.mid(i);
            out.append(ExtractQuotedStr(rest, quote));
            i = n - rest.size();
        } else {
            const int start = i;
            while (i < n && text[i] != delimiter && (strict || text[i].unicode() > ' ')) ++i;
            out.append(text.mid(start, i - start));
        }
        skipBlanks();
        if (i < n && text[i] == delimiter) {
            if (i + 1 == n) out.append(QString());
            ++i;
            skipBlanks();
        }
    }
    return out;
}

}  // namespace

QString TStringList::CommaText() const { return joinDelimited(toQStringList(), u',', u'"', false); }

void TStringList::SetCommaText(const QString& text)
{
    Clear();
    for (const QString& s : splitDelimited(text, u',', u'"', false)) Add(s);
}

QString TStringList::DelimitedText() const
{
    return joinDelimited(toQStringList(), Delimiter, QuoteChar, StrictDelimiter);
}

void TStringList::SetDelimitedText(const QString& text)
{
    Clear();
    for (const QString& s : splitDelimited(text, Delimiter, QuoteChar, StrictDelimiter)) Add(s);
}

void TStringList::LoadFromFile(const QString& fileName)
{
    TMemoryStream stream;
    stream.LoadFromFile(fileName);
    const QByteArray& bytes = stream.Bytes();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const auto enc = bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        QStringDecoder decode(enc, QStringConverter::Flag::Stateless);
        text = decode(bytes.mid(2));
    } else {
        text = FromAnsi(bytes);
    }
    SetText(text);
}

void TStringList::SaveToFile(const QString& fileName) const
{
    TMemoryStream stream(ToAnsi(Text()));
    stream.SaveToFile(fileName);
}

QStringList TStringList::toQStringList() const
{
    QStringList out;
    out.reserve(items_.size());
    for (const Item& item : items_) out.append(item.s);
    return out;
}

TStringList TStringList::fromQStringList(const QStringList& list)
{
    TStringList out;
    for (const QString& s : list) out.Add(s);
    return out;
}
