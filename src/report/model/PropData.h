// The binary property stream kept hex-encoded in "PropData" attributes: a sequence of
// (short-string name, value) pairs as the original run time's component streaming wrote them.
// Values keep the kind and bytes they were read with, so decode + encode gives the same bytes;
// a value changed through the setters is re-encoded.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace rpt {

enum class PropKind : quint8 {
    Null = 0x00, List = 0x01, Int8 = 0x02, Int16 = 0x03, Int32 = 0x04, Extended = 0x05,
    String = 0x06, Ident = 0x07, False = 0x08, True = 0x09, Binary = 0x0A, Set = 0x0B,
    LString = 0x0C, Nil = 0x0D, Collection = 0x0E, Single = 0x0F, Currency = 0x10, Date = 0x11,
    WString = 0x12, Int64 = 0x13, Utf8String = 0x14, Double = 0x15
};

struct PropProperty;
struct PropCollectionItem;

struct PropValue {
    PropKind kind = PropKind::Null;
    // Integers, booleans; the currency value times 10000.
    qint64 integer = 0;
    // Fixed-size values (Extended 10 bytes, Single, Double, Date, Currency) as stored; string
    // bytes as stored (8-bit or UTF-8; UTF-16LE for WString); Binary contents.
    QByteArray bytes;
    QStringList setItems;                       // Set
    std::vector<PropValue> items;               // List
    std::vector<PropCollectionItem> collection; // Collection

    bool isString() const;
    bool isInteger() const;
    // Strings and identifiers decoded (UTF-8 when valid, else the ANSI code page).
    QString text() const;
    // Floating kinds and integers as a double.
    double real() const;
    // Replaces a string value. Plain ASCII keeps the short/long string kind (a short string grows
    // into a long one past 255 bytes); other text becomes a UTF-8 string.
    void setText(const QString& s);

    static PropValue fromString(const QString& s);
    // An empty list, or one holding items. (Two overloads: a defaulted vector argument would need
    // PropCollectionItem complete here.)
    static PropValue list();
    static PropValue list(std::vector<PropValue> items);
};

struct PropProperty {
    QByteArray name;
    PropValue value;
};

struct PropCollectionItem {
    std::optional<PropValue> order;   // the optional index written before an item
    std::vector<PropProperty> properties;
};

using PropStream = std::vector<PropProperty>;

// Decodes raw stream bytes. Raises EReadError ("Property stream: ...") on truncated or unknown data.
PropStream decodePropStream(const QByteArray& data);
QByteArray encodePropStream(const PropStream& stream);
// The same over the hex text of a PropData attribute; encoding writes upper-case hex.
PropStream decodePropDataHex(const QString& hex);
QString encodePropDataHex(const PropStream& stream);

// The property with this name (case-insensitive), or nullptr.
const PropProperty* findProperty(const PropStream& stream, const char* name);
PropProperty* findProperty(PropStream& stream, const char* name);

}  // namespace rpt
