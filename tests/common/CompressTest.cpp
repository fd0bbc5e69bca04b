// The compressed container: its bytes, round trips through files and streams, damaged data, and
// the settings object's helpers for compressed cache files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include "AnsiCodec.h"
#include "TestSupport.h"
#include "uCompress.h"
#include "uGeneralFunctions.h"

using testsupport::TempDir;
using testsupport::errorMessageOf;

namespace {

// Samples: empty, text, all byte values, and more than one 64 KiB chunk of mixed data.
std::vector<QByteArray> samples()
{
    // Holds the bytes 0 to 255 in order, so zero bytes and bytes above 0x7F are covered. Code that
    // treated the data as text or stopped at a zero byte would fail on this sample.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    QByteArray big;
    // The fixed seed makes the pseudo-random bytes the same on each run. The unsigned arithmetic
    // wraps at 32 bits, which is well defined.
    uint32_t x = 12345;
    for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245u + 12345u;
        // Positions divisible by 7 take bits 16 to 23 of the generator; the others cycle through
        // the 13 letters 'a' to 'm'. The result compresses, but not to almost nothing, so the
        // packed side is of considerable size too.
        big += char(i % 7 == 0 ? (x >> 16) & 0xff : 'a' + i % 13);
    }
    // Keep the large sample last: BytesUnpackUpToTheLimitAndNoFurther takes it with back(), and
    // its expected message names 299999 bytes, one less than the 300000 built here.
    return {QByteArray(), QByteArray("<report name=\"orders\"/>"), all, big};
}

// Independent reading of a container: Qt's qUncompress takes a big-endian length before the
// zlib stream, so the little-endian length is turned round and handed over with the stream.
QByteArray inflateWithQt(const QByteArray& container)
{
    // Works on a copy because the container is passed as const. It must hold at least the four
    // length bytes: for 1000 bytes of data they change from E8 03 00 00 to 00 00 03 E8, and the
    // zlib stream behind them stays as it is.
    QByteArray swapped = container;
    qToBigEndian(qFromLittleEndian<quint32>(container.constData()), swapped.data());
    return qUncompress(swapped);
}

TStringStream stringStreamOf(const QByteArray& bytes)
{
    // The rewind matters because DecompressStream starts at the current position; without it a
    // reader would begin behind the bytes just written.
    TStringStream s;
    s.WriteBytes(bytes);
    s.SetPosition(0);
    return s;
}

// Packs through the class under test, so it serves as the reference for files and damaged data.
// The container format itself is checked independently through inflateWithQt.
QByteArray containerOf(const QByteArray& data)
{
    TMemoryStream in(data);
    return TCompress().CompressStream(in)->Bytes();
}

// Reads the current code page when constructed and puts it back when destroyed. This also happens
// when an ASSERT leaves the test early, so later tests don't inherit the changed page.
struct CodePageGuard {
    QString saved = AnsiCodePage();
    ~CodePageGuard() { SetAnsiCodePage(saved); }
};

}  // namespace

TEST(Compress, ContainerIsLittleEndianLengthAndDefaultZlibStream)
{
    // 1000 is 0x3E8, hence the stored bytes E8 03 00 00. The bytes 78 9C are the zlib header for
    // the default compression level.
    const QByteArray data(1000, 'x');
    const QByteArray c = containerOf(data);
    // The explicit size 6 is needed because the literal contains zero bytes, at which a length
    // taken from a C string would end.
    EXPECT_EQ(c.left(6), QByteArray("\xe8\x03\x00\x00\x78\x9c", 6));
    EXPECT_EQ(inflateWithQt(c), data);
    // Empty data still get a complete container: a zero length followed by a real zlib stream, not
    // an empty result.
    const QByteArray empty = containerOf(QByteArray());
    EXPECT_EQ(empty.left(6), QByteArray("\x00\x00\x00\x00\x78\x9c", 6));
    EXPECT_EQ(inflateWithQt(empty), QByteArray());
}

TEST(Compress, StreamsRoundTripFromTheStartWhateverThePosition)
{
    for (const QByteArray& data : samples()) {
        TMemoryStream mem(data);
        // Puts the input at its end on purpose. Compressing must go back to the start by itself,
        // otherwise the container would hold no data.
        mem.Seek(0, TSeekOrigin::soEnd);
        const auto packed = TCompress().CompressStream(mem);
        EXPECT_EQ(packed->Position(), packed->Size());
        EXPECT_EQ(inflateWithQt(packed->Bytes()), data) << data.size();

        TStringStream text = stringStreamOf(data);
        text.Seek(0, TSeekOrigin::soEnd);
        const auto packedText = TCompress().CompressStream(text);
        // A string stream gives a string stream in the ANSI encoding, a memory stream a memory
        // stream; the packed bytes must be the same for both.
        EXPECT_EQ(packedText->Encoding(), TTextEncoding::Ansi);
        EXPECT_EQ(packedText->Bytes(), packed->Bytes());

        // Compressing left the position at the end, as checked above for the memory stream.
        // Decompressing doesn't rewind, so the test has to.
        packedText->SetPosition(0);
        const auto restored = TCompress().DecompressStream(*packedText, false);
        EXPECT_EQ(restored->Bytes(), data) << data.size();
        EXPECT_EQ(restored->Position(), restored->Size());
        EXPECT_EQ(packedText->Position(), packedText->Size());
    }
}

TEST(Compress, DecompressStreamReadsFromThePositionAndStopsBehindTheContainer)
{
    const QString text = QStringLiteral("Grüße €");
    const QByteArray c = containerOf(text.toUtf8());
    // Surrounds the container with foreign bytes. Starting at position 4 skips "head", and the
    // checks below show that "tail" is still unread afterwards.
    TStringStream in = stringStreamOf(QByteArray("head") + c + QByteArray("tail"));
    in.SetPosition(4);
    // The second argument selects UTF-8 for the restored stream, so DataString turns the unpacked
    // bytes back into the original text. With false the result uses the ANSI code page, as the
    // licence test shows.
    const auto utf = TCompress().DecompressStream(in, true);
    EXPECT_EQ(utf->Encoding(), TTextEncoding::UTF8);
    EXPECT_EQ(utf->DataString(), text);
    // An inflater reads its input in blocks and may take in bytes behind the zlib stream. The
    // position must be set back to the container's exact end so that a caller can read on from
    // there.
    EXPECT_EQ(in.Position(), 4 + c.size());
    EXPECT_EQ(in.ReadAll(), QByteArray("tail"));
}

TEST(Compress, LicenceStreamIsReadInCp1252WhateverTheAnsiCodePage)
{
    CodePageGuard guard;
    // This has to be an ASSERT: if the code page couldn't be changed, the licence reading and the
    // ANSI reading might agree and the test would prove nothing.
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("windows-1251")));
    // The three high bytes are the euro sign, é and ü in windows-1252 but Cyrillic letters in
    // windows-1251, so the two readings must differ.
    const QByteArray bytes("Lizenz \x80 \xe9\xfc", 11);
    TStringStream in = stringStreamOf(containerOf(bytes));
    const auto lic = TCompress().DecompressLicStringStream(in);
    EXPECT_EQ(lic->DataString(), QStringLiteral("Lizenz € éü"));
    // The first call consumed the container, so the stream is rewound to unpack the same bytes a
    // second time.
    in.SetPosition(0);
    const auto ansi = TCompress().DecompressStream(in, false);
    EXPECT_EQ(ansi->DataString(), FromAnsi(bytes));
    EXPECT_NE(ansi->DataString(), lic->DataString());
}

TEST(Compress, DamagedContainersRaise)
{
    const QByteArray text("some text to compress, some text to compress");
    // The type matters: qToLittleEndian writes as many bytes as its argument has, and the length
    // field is four bytes wide. The text has 44 bytes, so the cases below declare 45 and 43.
    const auto n = int32_t(text.size());
    const QByteArray good = containerOf(text);
    // Gives a copy of the good container with another stored length and an untouched zlib stream,
    // so a failure comes from the length alone.
    auto withLength = [&](int32_t len) {
        QByteArray c = good;
        qToLittleEndian(len, c.data());
        return c;
    };
    QByteArray flipped = good;
    // Bytes 0 to 3 are the length and 4 to 5 the zlib header, so byte 8 lies inside the deflate
    // data. The header check still passes and the fault shows up during inflating.
    flipped[8] = char(flipped[8] ^ 0x55);
    struct Case { const char* name; QByteArray bytes; QString error; };
    const QString readError = QStringLiteral("Stream read error");
    // Data that end too early give a read error, including a stored length larger than the stream
    // delivers. Too much data, a negative length or bytes that are no zlib stream give their own
    // messages. In "not zlib" the literal is split because the letters a to f would otherwise be
    // read as further digits of the hex escape.
    const Case cases[] = {
        {"no length", QByteArray("\x05\x00", 2), readError},
        {"length only", good.left(4), readError},
        {"cut stream", good.left(good.size() - 6), readError},
        {"length too large", withLength(n + 1), readError},
        {"length near 2 GiB", withLength(0x7fffffff), readError},
        {"length too small", withLength(n - 1), QStringLiteral("more than the stored length")},
        {"negative length", withLength(-2), QStringLiteral("Invalid stored length -2")},
        {"not zlib", QByteArray("\x03\x00\x00\x00" "abcdefgh", 12), QStringLiteral("Invalid compressed data")},
        {"corrupt deflate data", flipped, QStringLiteral("Invalid compressed data")},
    };
    for (const Case& c : cases) {
        TStringStream in = stringStreamOf(c.bytes);
        // Catches the common base class because the cases raise different types; the message text
        // tells them apart.
        const QString msg = errorMessageOf<Exception>([&] { TCompress().DecompressStream(in, false); });
        EXPECT_TRUE(msg.contains(c.error)) << c.name << ": " << msg.toStdString();
    }
    // The same length check applies to files.
    TempDir dir;
    dir.write(QStringLiteral("short.bin"), withLength(n - 1));
    EXPECT_THROW(TCompress().DecompressFile(dir.file(QStringLiteral("short.bin")),
                                            dir.file(QStringLiteral("out.bin"))),
                 EDecompressionError);
}

TEST(Compress, FilesRoundTrip)
{
    TempDir dir;
    for (const QByteArray& data : samples()) {
        dir.write(QStringLiteral("plain.bin"), data);
        // The same three file names are used for each sample, so from the second pass on both
        // operations also replace existing files, sometimes longer and sometimes shorter ones.
        TCompress().CompressFile(dir.file(QStringLiteral("plain.bin")), dir.file(QStringLiteral("packed.bin")));
        const QByteArray packed = dir.read(QStringLiteral("packed.bin"));
        EXPECT_EQ(packed, containerOf(data));
        TCompress().DecompressFile(dir.file(QStringLiteral("packed.bin")), dir.file(QStringLiteral("back.bin")));
        EXPECT_EQ(dir.read(QStringLiteral("back.bin")), data) << data.size();
    }
    // A file compressed onto itself is replaced by its container.
    dir.write(QStringLiteral("self.bin"), QByteArray("layout"));
    // Works only if the input has been read before the output takes its place; opening the output
    // for writing first would empty the input.
    TCompress().CompressFile(dir.file(QStringLiteral("self.bin")), dir.file(QStringLiteral("self.bin")));
    EXPECT_EQ(dir.read(QStringLiteral("self.bin")), containerOf(QByteArray("layout")));
}

// A container held in memory (a stored layout) gives exactly its data up to the reader's limit.
// One that declares more than the limit is refused before its stream is looked at (here it is
// no zlib stream at all); one whose stream holds more or less than it declares is refused as
// damaged, however little it declares.
TEST(Compress, BytesUnpackUpToTheLimitAndNoFurther)
{
    // The limit equals the data size, which shows that it is inclusive. For the empty sample the
    // limit is 0 and unpacking still succeeds.
    for (const QByteArray& data : samples()) EXPECT_EQ(TCompress().DecompressBytes(containerOf(data), data.size()), data);

    const QByteArray big = samples().back();
    const QByteArray packed = containerOf(big);
    QByteArray tooLong = packed;   // the stream holds one byte more than its stored length
    qToLittleEndian(int32_t(big.size() - 1), tooLong.data());
    QByteArray declaresTooMuch = packed;   // a real stream that declares 2^31 - 1 bytes
    qToLittleEndian(int32_t(0x7fffffff), declaresTooMuch.data());
    QByteArray bomb = containerOf(QByteArray(64 << 20, '\0'));   // 64 MiB of zeros in about 64 KB ...
    qToLittleEndian(int32_t(1000), bomb.data());                   // ... declaring 1,000 bytes
    const struct {
        const char* name;
        QByteArray container;
        const char* message;   // empty: the stream ends early (EReadError)
    } cases[] = {
        {"above the limit", declaresTooMuch, "it declares 2147483647 bytes, more than the limit of 1048576 bytes"},
        {"longer than declared", tooLong, "The compressed data hold more than the stored length of 299999 bytes"},
        {"inflates far beyond what it declares", bomb, "The compressed data hold more than the stored length of 1000 bytes"},
        {"cut short", packed.left(packed.size() / 2), ""},
        // Its first four bytes read as 544,501,614, but no compressed stream follows them.
        {"plain text", "not compressed at all", "Invalid compressed data: incorrect header check"},
    };
    // The limit here is 1 << 20, or 1,048,576 bytes. The big sample's 300,000 bytes stay below it,
    // so its altered and cut versions fail through their stream and not through the limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.message) {
            EXPECT_EQ(errorMessageOf<EDecompressionError>([&] { TCompress().DecompressBytes(c.container, 1 << 20); }),
                      QString::fromLatin1(c.message));
        } else {
            EXPECT_THROW(TCompress().DecompressBytes(c.container, 1 << 20), EReadError);
        }
    }
    // The message check above asks for EDecompressionError; these two lines pin the narrower type
    // that lets a caller tell a refused size from damaged data. In the second, an intact container
    // declares 300,000 bytes against a limit of 299,999.
    EXPECT_THROW(TCompress().DecompressBytes(declaresTooMuch, 1 << 20), EDecompressionLimitError);
    EXPECT_THROW(TCompress().DecompressBytes(packed, big.size() - 1), EDecompressionLimitError);
}

// A large container is polled while it inflates, about once per 64 KiB of output, and an
// error the poll raises (a stop request) ends the inflating at once, with nothing returned.
TEST(Compress, BytesUnpackPollingAndAPollErrorEndsThem)
{
    const QByteArray data(8 << 20, 'x');
    const QByteArray packed = containerOf(data);
    int polls = 0;
    EXPECT_EQ(TCompress().DecompressBytes(packed, data.size(), [&polls] { ++polls; }), data);
    // 8 MiB divided by 64 KiB gives at least 128 polls. A lower bound is used because extra polls
    // do no harm.
    EXPECT_GE(polls, data.size() / (64 << 10));

    polls = 0;
    // Derives from no exception class, so the test also shows that the poll's error reaches the
    // caller unchanged rather than being turned into a stream or decompression error.
    struct Stopped {};
    EXPECT_THROW(TCompress().DecompressBytes(packed, data.size(), [&polls] {
        if (++polls == 3)
            throw Stopped{};
    }),
                 Stopped);
    // A count above 3 would mean that inflating went on after the poll had thrown.
    EXPECT_EQ(polls, 3);
}

TEST(Compress, FailedFileOperationsRaiseAndLeaveTheOutputAsItWas)
{
    TempDir dir;
    const QString out = dir.file(QStringLiteral("layout.fr3"));
    const QByteArray old("<previous layout/>");
    // Keeps the length, which promises 5000 bytes, and only the first 16 bytes of the zlib stream.
    // Some output can therefore be produced before the data run out.
    const QByteArray truncated = containerOf(QByteArray(5000, 'q')).left(20);
    dir.write(QStringLiteral("bad.bin"), truncated);
    dir.write(QStringLiteral("tiny.bin"), QByteArray("\x01\x00", 2));

    // The lambdas hold references to the local `dir` and `out`, so the cases must not outlive this
    // test body.
    struct Case { const char* name; std::function<void()> run; };
    const Case cases[] = {
        {"compress missing input",
         [&] { TCompress().CompressFile(dir.file(QStringLiteral("none.bin")), out); }},
        {"decompress missing input",
         [&] { TCompress().DecompressFile(dir.file(QStringLiteral("none.bin")), out); }},
        {"decompress truncated stream",
         [&] { TCompress().DecompressFile(dir.file(QStringLiteral("bad.bin")), out); }},
        {"decompress input shorter than its length",
         [&] { TCompress().DecompressFile(dir.file(QStringLiteral("tiny.bin")), out); }},
    };
    for (const Case& c : cases) {
        // Each case runs twice: first without an output file, which must not appear, then over an
        // older layout, which must survive byte for byte. The final count of three files is
        // bad.bin, tiny.bin and this restored layout.
        QFile::remove(out);
        EXPECT_THROW(c.run(), EStreamError) << c.name;
        EXPECT_FALSE(QFile::exists(out)) << c.name;   // no empty or partial output
        dir.write(QStringLiteral("layout.fr3"), old);
        EXPECT_THROW(c.run(), EStreamError) << c.name;
        EXPECT_EQ(dir.read(QStringLiteral("layout.fr3")), old) << c.name;
    }
    // No temporary files stay behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    // An output that cannot be created raises too.
    dir.write(QStringLiteral("plain.bin"), old);
    // The input exists this time, so the error comes from the missing output folder.
    EXPECT_THROW(TCompress().CompressFile(dir.file(QStringLiteral("plain.bin")),
                                          dir.file(QStringLiteral("nofolder/x.bin"))),
                 EFOpenError);
}

TEST(CompressedFiles, CheckIfCompressedFileLooksAtTheFileNameOnly)
{
    struct Case { const char* path; bool compressed; };
    // The name must start with a lower-case "c__" right after the last separator. Both slash and
    // backslash count as separators, and the same prefix on a folder doesn't make the file a
    // compressed one.
    const Case cases[] = {
        {"c__orders.xml", true},
        {"/cache/struct/c__orders.xml", true},
        {"C:\\cache\\c__orders.xml", true},
        {"/cache/c__struct/orders.xml", false},
        {"/cache/C__orders.xml", false},
        {"/cache/c_orders.xml", false},
        {"/cache/xc__orders.xml", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TGeneralFunctions::CheckIfCompressedFile(QString::fromLatin1(c.path)), c.compressed) << c.path;
}

TEST(CompressedFiles, DeCompressFileRestoresBesideItselfWithoutThePrefix)
{
    TempDir dir;
    TGeneralFunctions gf;
    const QByteArray xml("<orders><o id=\"1\"/></orders>");
    dir.write(QStringLiteral("c__orders.xml"), containerOf(xml));
    // The returned path is the restored file's, so a caller can open it directly in place of the
    // compressed one.
    EXPECT_EQ(gf.DeCompressFile(dir.file(QStringLiteral("c__orders.xml"))), dir.file(QStringLiteral("orders.xml")));
    EXPECT_EQ(dir.read(QStringLiteral("orders.xml")), xml);
    // The first three characters go whatever they are.
    dir.write(QStringLiteral("abcitems.xml"), containerOf(xml));
    EXPECT_EQ(gf.DeCompressFile(dir.file(QStringLiteral("abcitems.xml"))), dir.file(QStringLiteral("items.xml")));
    // A missing file comes back unchanged and nothing is written.
    const QString missing = dir.file(QStringLiteral("c__none.xml"));
    EXPECT_EQ(gf.DeCompressFile(missing), missing);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("none.xml"))));
}

TEST(CompressedFiles, FailedDeCompressFileIsLoggedAndRaised)
{
    TempDir dir;
    TGeneralFunctions gf;
    gf.Mvr_logstr = QStringLiteral("ses1");
    gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
    dir.write(QStringLiteral("orders.xml"), QByteArray("<kept/>"));
    // Declares 16 bytes but carries seven letters that are no zlib stream, so it fails as damaged
    // data. The letter g is no hex digit, so this literal needs no split after the zero byte.
    dir.write(QStringLiteral("c__orders.xml"), QByteArray("\x10\x00\x00\x00garbage", 11));
    EXPECT_THROW(gf.DeCompressFile(dir.file(QStringLiteral("c__orders.xml"))), EDecompressionError);
    EXPECT_EQ(dir.read(QStringLiteral("orders.xml")), QByteArray("<kept/>"));
    const QString log = QString::fromUtf8(dir.read(QStringLiteral("errors.log")));
    // The entry starts with the text from Mvr_logstr, followed by unit and method. The log file
    // has to be set before the call for the entry to land in the test's folder.
    EXPECT_TRUE(log.startsWith(QStringLiteral("ses1\\uGeneralFunctions\\DeCompressFile - "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("c__orders.xml"))) << log.toStdString();
}
