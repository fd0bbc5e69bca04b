// The compressed container over zlib. Data are moved in chunks: neither side is ever sized from
// the stored length, so a damaged header cannot make a reader reserve memory it will not fill.
#include "uCompress.h"

#include "AtomicSave.h"

#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include <zlib.h>

namespace {

constexpr qsizetype kChunk = 64 * 1024;

// Reads up to `max` bytes into the buffer; 0 at the end of the input.
using Source = std::function<qsizetype(char*, qsizetype)>;
// Takes `count` bytes of output; raises when they cannot be kept.
using Sink = std::function<void(const char*, qsizetype)>;

QString zlibMessage(const z_stream& zs, int ret)
{
    return QString::fromLatin1(zs.msg ? zs.msg : zError(ret));
}

void writeLength(const Sink& sink, int64_t length)
{
    if (length < 0 || length > std::numeric_limits<int32_t>::max())
        throw ECompressionError(
            QStringLiteral("%1 bytes are too many for a compressed container").arg(length));
    const auto v = static_cast<uint32_t>(length);
    const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                           char((v >> 24) & 0xff)};
    sink(bytes, 4);
}

int64_t readLength(TStream& src)
{
    unsigned char bytes[4];
    src.ReadBuffer(bytes, 4);   // EReadError on fewer than 4 bytes
    const auto v = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24);
    if (v < 0)
        throw EDecompressionError(QStringLiteral("Invalid stored length %1").arg(v));
    return v;
}

// Writes the container of `size` bytes that `source` delivers.
void deflateInto(int64_t size, const Source& source, const Sink& sink)
{
    writeLength(sink, size);
    z_stream zs{};
    int ret = deflateInit(&zs, Z_DEFAULT_COMPRESSION);   // zlib format, 15-bit window
    if (ret != Z_OK)
        throw ECompressionError(zlibMessage(zs, ret));
    struct End {
        z_stream* zs;
        ~End() { deflateEnd(zs); }
    } end{&zs};

    QByteArray in(kChunk, Qt::Uninitialized), out(kChunk, Qt::Uninitialized);
    int64_t consumed = 0;
    int flush = Z_NO_FLUSH;
    do {
        const qsizetype n = source(in.data(), kChunk);
        consumed += n;
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef*>(in.data());
        zs.avail_in = uInt(n);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = uInt(kChunk);
            ret = deflate(&zs, flush);
            if (ret == Z_STREAM_ERROR)
                throw ECompressionError(zlibMessage(zs, ret));
            sink(out.constData(), kChunk - qsizetype(zs.avail_out));
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    if (consumed != size)   // the input changed while it was read
        throw ECompressionError(
            QStringLiteral("The input changed size while it was compressed (%1 bytes expected, %2 read)")
                .arg(size)
                .arg(consumed));
}

// Inflates the zlib stream at the source's position into the sink, which must receive exactly
// `length` bytes. Returns how many bytes read from the source lie behind the end of the stream.
// poll, when given, is called before each chunk of output.
qsizetype inflateInto(int64_t length, const Source& source, const Sink& sink, const std::function<void()>& poll = {})
{
    z_stream zs{};
    int ret = inflateInit(&zs);
    if (ret != Z_OK)
        throw EDecompressionError(zlibMessage(zs, ret));
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    QByteArray in(kChunk, Qt::Uninitialized), out(kChunk, Qt::Uninitialized);
    int64_t produced = 0;
    for (;;) {
        if (poll)
            poll();
        if (zs.avail_in == 0) {
            const qsizetype n = source(in.data(), kChunk);
            if (n == 0)   // the data end inside the zlib stream
                throw EReadError(QStringLiteral("Stream read error"));
            zs.next_in = reinterpret_cast<Bytef*>(in.data());
            zs.avail_in = uInt(n);
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(kChunk);
        ret = inflate(&zs, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            throw EDecompressionError(QStringLiteral("Invalid compressed data: ") + zlibMessage(zs, ret));
        const qsizetype have = kChunk - qsizetype(zs.avail_out);
        produced += have;
        if (produced > length)
            throw EDecompressionError(
                QStringLiteral("The compressed data hold more than the stored length of %1 bytes")
                    .arg(length));
        sink(out.constData(), have);
        if (ret == Z_STREAM_END)
            break;
    }
    if (produced < length)
        throw EReadError(QStringLiteral("Stream read error"));
    return qsizetype(zs.avail_in);
}

Source streamSource(TStream& s)
{
    return [&s](char* buf, qsizetype max) { return qsizetype(s.Read(buf, max)); };
}

Source bytesSource(const QByteArray& bytes)
{
    return [&bytes, pos = qsizetype(0)](char* buf, qsizetype max) mutable {
        const qsizetype n = std::min(max, bytes.size() - pos);
        std::memcpy(buf, bytes.constData() + pos, size_t(n));
        pos += n;
        return n;
    };
}

Sink streamSink(TStream& s)
{
    return [&s](const char* buf, qsizetype n) { s.WriteBuffer(buf, n); };
}

// Runs `produce` against a temporary file beside `fileName` and renames it over the file only
// when `produce` returns; on an error the temporary file goes and the target stays as it was.
void writeFileAtomically(const QString& fileName, const std::function<void(const Sink&)>& produce)
{
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, out.errorString()));
    produce([&out, &fileName](const char* buf, qsizetype n) {
        if (!WriteAll(out, buf, n))
            throw EInOutError(
                QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, out.errorString()));
    });
    if (!CommitSaveFile(out))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, out.errorString()));
}

std::unique_ptr<TStringStream> decompressToString(TStringStream& inFile, TTextEncoding enc)
{
    const int64_t length = readLength(inFile);
    auto result = std::make_unique<TStringStream>(QString(), enc);
    const qsizetype unused = inflateInto(length, streamSource(inFile), streamSink(*result));
    inFile.Seek(-unused, TSeekOrigin::soCurrent);   // leave the input just behind the container
    return result;
}

}  // namespace

void TCompress::CompressFile(const QString& inFile, const QString& OutFile)
{
    TFileStream in(inFile, TFileMode::fmOpenRead);   // EFOpenError when missing or unreadable
    const int64_t size = in.Size();
    writeFileAtomically(OutFile, [&](const Sink& sink) { deflateInto(size, streamSource(in), sink); });
}

void TCompress::DecompressFile(const QString& inFile, const QString& OutFile)
{
    TFileStream in(inFile, TFileMode::fmOpenRead);
    const int64_t length = readLength(in);
    writeFileAtomically(OutFile, [&](const Sink& sink) { inflateInto(length, streamSource(in), sink); });
}

QByteArray TCompress::DecompressBytes(const QByteArray& container, int64_t maxLength, const std::function<void()>& poll)
{
    TMemoryStream in(container);
    const int64_t length = readLength(in);
    // The first four bytes are a length only where a zlib stream follows them (deflate method, a
    // header whose check sum fits): plain text or noise is damaged, not "too large".
    const auto cmf = quint8(container.size() > 5 ? container.at(4) : 0);
    const auto flg = quint8(container.size() > 5 ? container.at(5) : 0);
    const bool zlibFollows = (cmf & 0x0f) == 8 && (cmf * 256 + flg) % 31 == 0;
    if (length > maxLength && zlibFollows)
        throw EDecompressionLimitError(QStringLiteral("it declares %1 bytes, more than the limit of %2 bytes")
                                      .arg(length)
                                      .arg(maxLength));
    QByteArray data;
    inflateInto(length, streamSource(in), [&data](const char* buf, qsizetype n) { data.append(buf, n); }, poll);
    return data;
}

std::unique_ptr<TMemoryStream> TCompress::CompressStream(TMemoryStream& inFile)
{
    auto result = std::make_unique<TMemoryStream>();
    deflateInto(inFile.Size(), bytesSource(inFile.Bytes()), streamSink(*result));
    return result;
}

std::unique_ptr<TStringStream> TCompress::CompressStream(TStringStream& inFile)
{
    auto result = std::make_unique<TStringStream>(QString(), TTextEncoding::Ansi);
    deflateInto(inFile.Size(), bytesSource(inFile.Bytes()), streamSink(*result));
    return result;
}

std::unique_ptr<TStringStream> TCompress::DecompressStream(TStringStream& inFile, bool utfdecode)
{
    return decompressToString(inFile, utfdecode ? TTextEncoding::UTF8 : TTextEncoding::Ansi);
}

std::unique_ptr<TStringStream> TCompress::DecompressLicStringStream(TStringStream& inFile)
{
    return decompressToString(inFile, TTextEncoding::Cp1252);
}
