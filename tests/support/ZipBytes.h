// A zip file packed by hand, as the format lays it out: local headers with their data, the
// central directory, its end record. For tests and fuzz targets that need packages no writer
// makes (sizes that lie) or that must be packed without a library. Header only, no zlib: an
// entry's compressed bytes, when it has them, come from the caller.
#pragma once
#include <QByteArray>
#include <QList>

namespace testsupport {

struct ZipEntry {
    QByteArray name, data;
    QByteArray deflated;   // raw deflate stream of data; empty: data is stored
    qint64 declared = -1;  // the inflated size the headers give, when not data's own
};

inline ZipEntry storedEntry(const QByteArray& name, const QByteArray& data)
{
    ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

inline quint32 zipCrc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray zipBytes(const QList<ZipEntry>& entries)
{
    QByteArray out, central;
    auto u16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](QByteArray& b, quint32 v) {
        u16(b, v & 0xffff);
        u16(b, v >> 16);
    };
    for (const ZipEntry& e : entries) {
        const bool deflate = !e.deflated.isEmpty();
        const QByteArray& packed = deflate ? e.deflated : e.data;
        const quint32 size = quint32(e.declared >= 0 ? e.declared : e.data.size());
        const quint32 offset = quint32(out.size());
        auto common = [&](QByteArray& b) {
            u16(b, 20);    // version needed
            u16(b, 0);     // flags
            u16(b, deflate ? 8 : 0);
            u16(b, 0);     // time
            u16(b, 0x21);  // date: 1 January 1980
            u32(b, zipCrc32(e.data));
            u32(b, quint32(packed.size()));
            u32(b, size);
            u16(b, quint32(e.name.size()));
            u16(b, 0);  // extra field
        };
        u32(out, 0x04034b50);
        common(out);
        out += e.name;
        out += packed;
        u32(central, 0x02014b50);
        u16(central, 20);  // made by
        common(central);
        u16(central, 0);  // comment
        u16(central, 0);  // disk
        u16(central, 0);  // internal attributes
        u32(central, 0);  // external attributes
        u32(central, offset);
        central += e.name;
    }
    const quint32 centralOffset = quint32(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, quint32(entries.size()));
    u16(out, quint32(entries.size()));
    u32(out, quint32(central.size()));
    u32(out, centralOffset);
    u16(out, 0);
    return out;
}

}  // namespace testsupport
