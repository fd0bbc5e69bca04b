/*
 * Checks the stream classes against real bytes: memory streams, file streams in a temporary
 * directory, and string streams that encode text. The tests share one model, a position that reads
 * and writes advance and that Seek, SetPosition and SetSize move, so the order of calls within a
 * test matters. Raw transfers report how much they moved, while the Buffer variants turn a short
 * transfer into an exception. The last test carries files through TStringList to check how text is
 * decoded on loading and encoded on saving.
 */
#include "RtlStreams.h"

#include "AnsiCodec.h"
#include "RtlExceptions.h"
#include "TStringList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using testsupport::TempDir;

TEST(RtlStreams, ShortTransfersRaise)
{
    TMemoryStream m(QByteArray("abc"));
    char buf[8] = {};
    m.ReadBuffer(buf, 2);
    EXPECT_EQ(QByteArray(buf, 2), QByteArray("ab"));
    EXPECT_THROW(m.ReadBuffer(buf, 2), EReadError);   // one byte left
    try {
        // Rewinding makes all three bytes available again, so the failure comes purely from asking
        // for four.
        m.SetPosition(0);
        m.ReadBuffer(buf, 4);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Stream read error"));
    }
    m.ReadBuffer(buf, 0);   // nothing asked, nothing missing

    TempDir dir;
    dir.write(QStringLiteral("ro.bin"), QByteArray("x"));
    // The file is opened for reading only, so the write itself is refused; callers still get the
    // fixed write error text.
    TFileStream ro(dir.file(QStringLiteral("ro.bin")), TFileMode::fmOpenRead);
    try {
        ro.WriteBuffer("yz", 2);
        FAIL() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Stream write error"));
    }
}

TEST(RtlStreams, MemoryStreamPositionsAndSize)
{
    TMemoryStream m;
    m.WriteBytes(QByteArray("hello"));
    EXPECT_EQ(m.Position(), 5);
    // An offset from the end is added to the size: 5 - 2 = 3. ReadAll then returns only what lies
    // after the position, not the whole stream.
    EXPECT_EQ(m.Seek(-2, TSeekOrigin::soEnd), 3);
    EXPECT_EQ(m.ReadAll(), QByteArray("lo"));
    char c;
    EXPECT_EQ(m.Read(&c, 1), 0);   // at the end

    m.Seek(7, TSeekOrigin::soBeginning);   // past the end: a write fills the gap with zeros
    m.WriteBytes(QByteArray("!"));
    // The explicit length 8 is needed because the literal contains zero bytes; without it the
    // array would stop after "hello".
    EXPECT_EQ(m.Bytes(), QByteArray("hello\0\0!", 8));

    // The position was 8 after the last write, so shrinking to 3 has to pull it back to the new
    // end.
    m.SetSize(3);
    EXPECT_EQ(m.Position(), 3);
    EXPECT_EQ(m.Bytes(), QByteArray("hel"));
    // From 3 the position steps back to 2, so the "L" overwrites the old "l" and the "P" extends
    // the stream to four bytes.
    m.Seek(-1, TSeekOrigin::soCurrent);
    m.WriteBytes(QByteArray("LP"));
    EXPECT_EQ(m.Bytes(), QByteArray("heLP"));
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
}

TEST(RtlStreams, FileRoundTripAndOpenErrors)
{
    TempDir dir;
    const QString name = dir.file(QStringLiteral("data.bin"));
    QByteArray payload(200000, '\0');
    // Multiplying by 7 and keeping the low byte runs through all 256 byte values, so zeros and
    // line break bytes are covered as well.
    for (int i = 0; i < payload.size(); ++i) payload[i] = char(i * 7);
    TMemoryStream out(payload);
    out.SaveToFile(name);

    TMemoryStream in;
    in.LoadFromFile(name);
    EXPECT_EQ(in.Bytes(), payload);

    {
        TFileStream f(name, TFileMode::fmOpenReadWrite);
        EXPECT_EQ(f.Size(), payload.size());
        // The file was just opened and not read, yet the position is expected at 10: SetSize
        // leaves it at the new end, and "end" is therefore appended there.
        f.SetSize(10);
        EXPECT_EQ(f.Position(), 10);
        f.WriteBytes(QByteArray("end"));
        f.SetPosition(0);
        EXPECT_EQ(f.ReadAll(), payload.left(10) + "end");
    }
    {
        TFileStream f(name, TFileMode::fmCreate);   // truncates
        EXPECT_EQ(f.Size(), 0);
    }

    // The directory "none" is not created, so create mode has to fail too, with its own wording.
    const QString missing = dir.file(QStringLiteral("none/x.bin"));
    struct Case { TFileMode mode; QString prefix; };
    const Case cases[] = {
        {TFileMode::fmOpenRead, QStringLiteral("Cannot open file \"%1\". ").arg(missing)},
        {TFileMode::fmOpenWrite, QStringLiteral("Cannot open file \"%1\". ").arg(missing)},
        {TFileMode::fmCreate, QStringLiteral("Cannot create file \"%1\". ").arg(missing)},
    };
    for (const auto& c : cases) {
        try {
            TFileStream f(missing, c.mode);
            ADD_FAILURE() << "opened " << int(c.mode);
        } catch (const EFOpenError& e) {
            EXPECT_TRUE(e.Message().startsWith(c.prefix)) << e.Message().toStdString();
            // The reason after the prefix depends on the system, so only its presence is checked,
            // not its text.
            EXPECT_GT(e.Message().size(), c.prefix.size()) << "reason missing";
        }
    }
    TMemoryStream m;
    EXPECT_THROW(m.LoadFromFile(missing), EFOpenError);
    EXPECT_THROW(m.SaveToFile(missing), EFOpenError);
}

TEST(RtlStreams, CreatedFileRights)
{
    TempDir dir;
    const QString shared = dir.file(QStringLiteral("shared.bin")), own = dir.file(QStringLiteral("own.bin"));
    // A fixed mask makes the result predictable: the default rights come out as 0644, and 0600
    // passes through unchanged. The mask belongs to the whole process, so it is restored before
    // the first assertion that could leave the test.
    const mode_t oldMask = ::umask(022);
    { TFileStream f(shared, TFileMode::fmCreate); }
    { TFileStream f(own, TFileMode::fmCreate, 0600); }
    ::umask(oldMask);
    struct Case { QString name; mode_t rights; };
    for (const Case& c : {Case{shared, 0644}, Case{own, 0600}}) {
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(c.name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.rights) << c.name.toStdString();
    }
}

TEST(RtlStreams, CopyFrom)
{
    TMemoryStream source(QByteArray("0123456789"));
    // With a nonzero count, copying starts at the source's current position: bytes 4 to 6 are
    // taken and the source ends at 7.
    source.SetPosition(4);

    TMemoryStream part;
    EXPECT_EQ(part.CopyFrom(source, 3), 3);
    EXPECT_EQ(part.Bytes(), QByteArray("456"));
    EXPECT_EQ(source.Position(), 7);

    TMemoryStream whole;
    whole.WriteBytes(QByteArray(">"));
    // The source stands at 7 here, so a result of 10 proves the rewind. The target is not rewound,
    // and the bytes land after ">".
    EXPECT_EQ(whole.CopyFrom(source, 0), 10);   // the whole source, from its start
    EXPECT_EQ(whole.Bytes(), QByteArray(">0123456789"));

    TMemoryStream tooMuch;
    // Two bytes remain from position 8, so asking for five must raise instead of returning a short
    // count.
    source.SetPosition(8);
    EXPECT_THROW(tooMuch.CopyFrom(source, 5), EReadError);

    TempDir dir;
    QByteArray big(150000, 'x');
    // A different last byte exposes a lost or misplaced tail, which a run of equal bytes would
    // hide.
    big[149999] = 'y';
    TMemoryStream bigSource(big);
    {
        TFileStream f(dir.file(QStringLiteral("copy.bin")), TFileMode::fmCreate);
        EXPECT_EQ(f.CopyFrom(bigSource, 0), big.size());   // more than one chunk
    }
    EXPECT_EQ(dir.read(QStringLiteral("copy.bin")), big);
}

TEST(RtlStreams, StringStreamEncodings)
{
    const QString text = QStringLiteral("Grüße €");
    struct Case { TTextEncoding enc; QByteArray bytes; };
    // The euro sign separates the encodings: it is AC 20 in UTF-16LE but the single byte 80 in
    // windows-1252. The literals are split before "e" because a hex escape would otherwise swallow
    // that letter as another digit.
    const Case cases[] = {
        {TTextEncoding::Ansi, ToAnsi(text)},
        {TTextEncoding::UTF8, text.toUtf8()},
        {TTextEncoding::UTF16LE, QByteArray("G\0r\0\xfc\0\xdf\0" "e\0 \0\xac\x20", 14)},
        {TTextEncoding::Cp1252, QByteArray("Gr\xfc\xdf" "e \x80")},
    };
    for (const auto& c : cases) {
        TStringStream s(text, c.enc);
        EXPECT_EQ(s.Bytes(), c.bytes) << int(c.enc);
        EXPECT_EQ(s.DataString(), text) << int(c.enc);
        EXPECT_EQ(s.Position(), 0);
        // A new string stream starts at position 0 although it already holds text, so writing
        // without this seek would overwrite the beginning.
        s.Seek(0, TSeekOrigin::soEnd);
        s.WriteString(QStringLiteral("!"));
        EXPECT_EQ(s.DataString(), text + u'!') << int(c.enc);
    }
    EXPECT_EQ(TStringStream(text, TTextEncoding::Ansi).Bytes(), QByteArray("Gr\xfc\xdf" "e \x80"));
}

TEST(RtlStreams, StringListFilesDecodeByBom)
{
    TempDir dir;
    // The line ends differ on purpose and the last line has none; loading must accept the mix.
    const QString lines = QStringLiteral("Grüße\r\nzwei\nlast");
    const QStringList expected = {QStringLiteral("Grüße"), QStringLiteral("zwei"), QStringLiteral("last")};
    QByteArray utf16le("\xff\xfe"), utf16be("\xfe\xff");
    // Each UTF-16 unit is split into its low and high byte, giving the same text in both byte
    // orders behind the matching mark.
    for (QChar c : lines) {
        utf16le += char(c.unicode() & 0xff);
        utf16le += char(c.unicode() >> 8);
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xff);
    }
    struct Case { const char* file; QByteArray bytes; };
    const Case cases[] = {
        {"utf8bom.txt", "\xef\xbb\xbf" + lines.toUtf8()},
        {"utf16le.txt", utf16le},
        {"utf16be.txt", utf16be},
        {"ansi.txt", ToAnsi(lines)},
    };
    for (const auto& c : cases) {
        dir.write(QString::fromUtf8(c.file), c.bytes);
        TStringList l;
        l.LoadFromFile(dir.file(QString::fromUtf8(c.file)));
        EXPECT_EQ(l.toQStringList(), expected) << c.file;
    }

    // Without a BOM the bytes are ANSI even when they would also be valid UTF-8.
    dir.write(QStringLiteral("nobom.txt"), QByteArray("\xc3\xa9"));
    TStringList l;
    l.LoadFromFile(dir.file(QStringLiteral("nobom.txt")));
    EXPECT_EQ(l.toQStringList(), QStringList({QStringLiteral("Ã©")}));   // windows-1252, the default code page

    // Saving writes ANSI without a mark and ends every line with CR LF, including the last,
    // whatever breaks the text once had.
    TStringList out = TStringList::fromQStringList(expected);
    out.SaveToFile(dir.file(QStringLiteral("saved.txt")));
    EXPECT_EQ(dir.read(QStringLiteral("saved.txt")), ToAnsi(QStringLiteral("Grüße\r\nzwei\r\nlast\r\n")));
    EXPECT_THROW(l.LoadFromFile(dir.file(QStringLiteral("absent.txt"))), EFOpenError);
}

}  // namespace
