// Pictures, files and attachments: values stored and read back byte for byte on the PostgreSQL
// and MariaDB test servers (also values of several pieces, and a long value overwritten by a
// short one), the catalogue picture's transaction, picture controls, and the file-system side
// (attachment copies, deletion by record, folder copies, names that would leave their folder).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include "ProviderTestSupport.h"
#include "RtlExceptions.h"
#include "uMvProvider.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;
using providertest::Server;

namespace {

const QStringList kTables = {u"images"_s, u"pics"_s, u"atts"_s, u"pdfimage"_s};

QByteArray randomBytes(int size, quint32 seed) {
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char& c : b) c = char(gen.bounded(256));
    return b;
}

QByteArray pngBytes(Qt::GlobalColor colour) {
    QImage img(5, 3, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return out;
}

class FileStore : public providertest::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!mv) return;
        QDir().mkpath(dir.path() + u"temp"_s);
        QDir().mkpath(dir.path() + u"images"_s);
        QDir().mkpath(dir.path() + u"in"_s);
        dropTables(kTables);
        createFileTables();
        exec(u"create table pdfimage (name varchar(50), pdfname varchar(50), blobno integer, img "_s + blobType() + u')');
    }
    void TearDown() override { dropTables(kTables); }

    QString in(const QString& name) const { return dir.path() + u"in/"_s + name; }
    // The stored value of the condition, joined from its pieces.
    QByteArray stored(const QString& column, const QString& table, const QString& where) {
        const QString out = dir.file(u"out.bin"_s);
        dbm->ReadBlob(column, table, where, out);
        return dir.read(u"out.bin"_s);
    }
    int rows(const QString& sql) { return rowTexts(sql).value(0).toInt(); }
    QStringList tempFiles() const { return QDir(dir.path() + u"temp"_s).entryList(QDir::Files); }
};

TEST_P(FileStore, ValuesOfOneAndOfSeveralPiecesComeBackByteForByte) {
    if (!mv) return;
    const QByteArray big = randomBytes(70 * 1024, 1), small = randomBytes(1024, 2);
    // The catalogue picture: stored from images/, downloaded to images/ again.
    dir.write(u"images/logo.png"_s, big);
    mv->SetImage(u"images"_s, u"logo.png"_s);
    QFile::remove(dir.file(u"images/logo.png"_s));
    EXPECT_EQ(mv->DownloadImage(u"logo.png"_s), dir.file(u"images/logo.png"_s));
    EXPECT_EQ(dir.read(u"images/logo.png"_s), big);
    EXPECT_EQ(mv->DownloadImage(u"missing.png"_s), QString());
    EXPECT_FALSE(QFile::exists(dir.file(u"images/missing.png"_s)));

    // A record's picture by file name, the form the transaction store saves with.
    dir.write(u"in/a.jpg"_s, big);
    dir.write(u"in/b.jpg"_s, small);
    mv->SaveImage(dir.path() + u"in/"_s, u"a.jpg"_s, u"pics"_s, 42);
    mv->SaveImage(dir.path() + u"in/"_s, u"b.jpg"_s, u"pics"_s, 42);
    EXPECT_EQ(stored(u"img"_s, u"pics"_s, u"filename='a.jpg' and recordid=42"_s), big);
    EXPECT_EQ(stored(u"img"_s, u"pics"_s, u"filename='b.jpg' and recordid=42"_s), small);

    // An attachment, viewed by its name in another letter case; the copy keeps the caller's case.
    dir.write(u"in/Report.PDF"_s, big);
    mv->SetAttachments(u"atts"_s, u"42"_s, in(u"Report.PDF"_s));
    const QString viewed = mv->ViewAttachment(u"atts"_s, u"42"_s, u"report.pdf"_s);
    EXPECT_EQ(viewed, dir.file(u"temp/report.pdf"_s));
    EXPECT_EQ(dir.read(u"temp/report.pdf"_s), big);
    mv->ViewAttachment(u"atts"_s, u"43"_s, u"Other.pdf"_s);
    EXPECT_TRUE(dir.read(u"temp/Other.pdf"_s).isEmpty());
}

TEST_P(FileStore, ALongValueOverwrittenByAShortOneReadsBackShort) {
    if (!mv) return;
    const QByteArray big = randomBytes(70 * 1024, 3), small = randomBytes(1024, 4);
    dir.write(u"in/big"_s, big);
    dir.write(u"in/small"_s, small);
    const QString folder = dir.path() + u"in/"_s;
    // Each writer that updates its row in place, with the rows a 70 KB value left (three pieces).
    const struct {
        const char* what;
        std::function<void(const QString&)> write;
        QString column, table, where;
    } writers[] = {
        {"picture by record", [&](const QString& f) { mv->SaveImage(folder, f, {}, u"pics"_s, u"jpg"_s, 7); },
         u"img"_s, u"pics"_s, u"recordid=7"_s},
        {"picture by name", [&](const QString& f) { mv->SaveImage(folder, f, u"t.jpg"_s, u"pics"_s, u"jpg"_s, 8); },
         u"img"_s, u"pics"_s, u"filename='t.jpg' and recordid=8"_s},
        {"attachment with target name",
         [&](const QString& f) { mv->SetAttachments(u"atts"_s, folder + f, u"doc.txt"_s, 9, true); }, u"template"_s,
         u"atts"_s, u"recid ='9-doc.txt'"_s},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        w.write(u"big"_s);
        EXPECT_EQ(stored(w.column, w.table, w.where), big);
        w.write(u"small"_s);
        EXPECT_EQ(stored(w.column, w.table, w.where), small);
        EXPECT_EQ(rows(u"select count(*) as n from "_s + w.table + u" where "_s + w.where), 1);
    }
    // The attachment from a file keeps its key; its 70 KB value is replaced whole as well.
    dir.write(u"in/notes.txt"_s, big);
    mv->SetAttachments(u"atts"_s, u"10"_s, in(u"notes.txt"_s));
    dir.write(u"in/notes.txt"_s, small);
    mv->SetAttachments(u"atts"_s, u"10"_s, in(u"notes.txt"_s));
    EXPECT_EQ(stored(u"template"_s, u"atts"_s, u"recid ='10-notes.txt'"_s), small);
    const QStringList row = {u"10"_s, u"10-notes.txt"_s, u"notes.txt"_s};
    TXmlDoc d = mv->GetOneRecord(u"select recordid, recid, filename from atts where recid='10-notes.txt'"_s, {}, {});
    ASSERT_EQ(d->DocumentElement().ChildCount(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d->DocumentElement().Child(0).Child(i).TextOrEmpty(), row[i]);
}

TEST_P(FileStore, DeletingARecordsAttachmentsLeavesTheOtherRecords) {
    if (!mv) return;
    dir.write(u"in/a.txt"_s, "a");
    for (const char* id : {"42", "420", "4"}) mv->SetAttachments(u"atts"_s, QString::fromLatin1(id), in(u"a.txt"_s));
    mv->DeleteAttachments(u"atts"_s, 42);
    EXPECT_EQ(rows(u"select count(*) as n from atts where recordid='42'"_s), 0);
    EXPECT_EQ(rows(u"select count(*) as n from atts"_s), 2);
}

TEST_P(FileStore, PictureControlsStoreAndLoadTheirOwnFormat) {
    if (!mv) return;
    dir.write(u"in/red.png"_s, pngBytes(Qt::red));
    dir.write(u"in/big.png"_s, randomBytes(70 * 1024, 5));
    // An earlier value of three pieces is replaced by the picture.
    mv->SaveImage(dir.path() + u"in/"_s, u"big.png"_s, {}, u"pics"_s, u"png"_s, 5);
    TImage shown;
    shown.Picture.LoadFromFile(in(u"red.png"_s));
    mv->SaveImage(u"pics"_s, u"png"_s, 5, shown);
    EXPECT_EQ(stored(u"img"_s, u"pics"_s, u"recordid=5"_s), pngBytes(Qt::red));
    EXPECT_TRUE(tempFiles().isEmpty());

    TImage loaded;
    mv->LoadImage(u"pics"_s, 5, loaded);
    EXPECT_EQ(mv->GetImgExtn, u"png"_s);
    EXPECT_EQ(loaded.Picture.Bytes(), pngBytes(Qt::red));
    EXPECT_EQ(loaded.Picture.Image().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(tempFiles().isEmpty());
    // No row for the record: the picture and the extension stay.
    mv->GetImgExtn = u"keep"_s;
    mv->LoadImage(u"pics"_s, 6, loaded);
    EXPECT_EQ(mv->GetImgExtn, u"keep"_s);
    EXPECT_FALSE(loaded.Picture.Empty());
}

TEST_P(FileStore, ACatalogueSaveThatFailsLeavesTheOldRowAndTheCallersTransaction) {
    if (!mv) return;
    dir.write(u"images/logo.png"_s, "old");
    mv->SetImage(u"images"_s, u"logo.png"_s);
    QFile::remove(dir.file(u"images/logo.png"_s));
    EXPECT_THROW(mv->SetImage(u"images"_s, u"logo.png"_s), Exception);
    EXPECT_EQ(stored(u"img"_s, u"images"_s, u"name='logo.png'"_s), QByteArray("old"));
    EXPECT_TRUE(errorLog().contains(u"\\uMvprovider\\SetImage - "_s)) << errorLog().toStdString();

    // Inside the caller's transaction the call neither commits nor rolls back.
    dbm->StartTransaction(dbm->Connection->ConnectionName);
    EXPECT_THROW(mv->SetImage(u"images"_s, u"logo.png"_s), Exception);
    EXPECT_TRUE(dbm->InTransaction());
    dbm->RollBack(dbm->Connection->ConnectionName);
    EXPECT_EQ(stored(u"img"_s, u"images"_s, u"name='logo.png'"_s), QByteArray("old"));
}

TEST_P(FileStore, PdfPicturesAreKeyedByLayoutAndNameInAnyCase) {
    if (!mv) return;
    dir.write(u"in/p.png"_s, "one");
    mv->SavePDFImages(u"Logo"_s, u"Invoice"_s, in(u"p.png"_s));
    EXPECT_FALSE(QFile::exists(in(u"p.png"_s)));
    dir.write(u"in/p.png"_s, "two");
    mv->SavePDFImages(u"LOGO"_s, u"invoice"_s, in(u"p.png"_s));
    EXPECT_EQ(rows(u"select count(*) as n from pdfimage"_s), 1);
    EXPECT_EQ(stored(u"img"_s, u"pdfimage"_s, u"pdfname='invoice'"_s), QByteArray("two"));
}

PROVIDER_ON_SERVERS(FileStore);

// ---- the file system alone (a recording connection stands for the database) ----

class FileSystem : public providertest::ProviderFixture, public ::testing::Test {
protected:
    Recorded rec = record(u"postgre"_s);
    std::unique_ptr<TMvProvider> mv = std::make_unique<TMvProvider>(rec.dbm.get());
    void SetUp() override { QDir().mkpath(dir.path() + u"temp"_s); }
};

TEST_F(FileSystem, NamesFromRowsAndCallersNeverLeaveTheirFolder) {
    QDir().mkpath(dir.path() + u"att/sales"_s);
    dir.write(u"secret"_s, "x");
    for (const QString& bad : {u".."_s, u"../secret"_s, u"a/b"_s, u"..\\secret"_s, u"."_s}) {
        SCOPED_TRACE(bad.toStdString());
        rec.conn->ClearLog();
        EXPECT_THROW(mv->ViewAttachment(u"atts"_s, u"1"_s, bad), Exception);
        EXPECT_THROW(mv->DownloadImage(bad), Exception);
        EXPECT_THROW(mv->SetImage(u"images"_s, bad), Exception);
        EXPECT_THROW(mv->SaveImage(dir.path(), bad, u"pics"_s, 1), Exception);
        EXPECT_THROW(mv->DeleteAttachments(dir.path() + u"att"_s, bad, 1), Exception);
        EXPECT_TRUE(rec.conn->Statements().isEmpty()) << rec.conn->Statements().join(u'\n').toStdString();
    }
    EXPECT_TRUE(QFile::exists(dir.file(u"secret"_s)));
}

TEST_F(FileSystem, AttachmentCopiesOfOneRecordAreDeletedAndNoOthers) {
    const QString folder = dir.path() + u"att/sales/"_s;
    QDir().mkpath(folder);
    QDir().mkpath(dir.path() + u"elsewhere"_s);
    dir.write(u"elsewhere/Report.pdf"_s, "r");
    mv->SetAttachments(dir.file(u"elsewhere/Report.pdf"_s), folder, 42);
    EXPECT_EQ(dir.read(u"att/sales/42-Report.pdf"_s), QByteArray("r"));
    for (const char* name : {"42-b", "420-c.pdf", "142-d.pdf", "4-e.pdf", "x42-f.pdf"})
        dir.write(u"att/sales/"_s + QString::fromLatin1(name), "k");
    mv->DeleteAttachments(dir.path() + u"att"_s, u"sales"_s, 42);
    QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, QStringList({u"142-d.pdf"_s, u"4-e.pdf"_s, u"420-c.pdf"_s, u"x42-f.pdf"_s}));
    // A copy that cannot be made is reported.
    EXPECT_THROW(mv->SetAttachments(dir.file(u"elsewhere/none.pdf"_s), folder, 42), Exception);
}

TEST_F(FileSystem, FileCopiesOverwriteAndStopAtLongTargets) {
    const QString src = dir.path() + u"src"_s, dst = dir.path() + u"dst"_s;
    QDir().mkpath(src + u"/sub"_s);
    QDir().mkpath(dst);
    dir.write(u"src/a.txt"_s, "new a");
    dir.write(u"src/b.txt"_s, "new b");
    dir.write(u"dst/a.txt"_s, "old a");
    mv->CopyFiles(src, dst);
    EXPECT_EQ(dir.read(u"dst/a.txt"_s), QByteArray("new a"));
    EXPECT_EQ(dir.read(u"dst/b.txt"_s), QByteArray("new b"));
    // The subfolder is not copied: that is traced and logged, and the files were copied all the same.
    EXPECT_FALSE(QFileInfo(dst + u"/sub"_s).exists());
    EXPECT_TRUE(errorLog().contains(src + u"/sub file is not copied to "_s)) << errorLog().toStdString();
    EXPECT_TRUE(errorLog().contains(u"CopyFiles Error : "_s));

    // The file copy of a picture: a target of 255 characters is copied, one of 256 is refused.
    const QString tfolder = dst + u'/';
    const QString name255 = QString(255 - tfolder.size(), u'n');
    mv->SaveImage(src + u'/', u"a.txt"_s, tfolder, name255);
    EXPECT_TRUE(QFile::exists(tfolder + name255));
    try {
        mv->SaveImage(src + u'/', u"a.txt"_s, tfolder, name255 + u'n');
        ADD_FAILURE() << "a 256-character target was copied";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Error in storing file sFileName. The file name (filepath+filename) is larger than is "
                               "supported by the file system.It should have lesss than 255 characters."_s);
    }
    EXPECT_THROW(mv->SaveImage(src + u'/', u"none.txt"_s, tfolder, u"x"_s), Exception);
}

// A picture is saved as the bytes it was loaded from; a disk that fills while it is written
// (here the process's file size limit) raises instead of leaving a short file reported as saved.
TEST_F(FileSystem, APictureSavesItsOwnBytesOrRaises) {
    QDir().mkpath(dir.path() + u"pics"_s);
    const QByteArray bytes = pngBytes(Qt::red);
    dir.write(u"pics/red.png"_s, bytes);
    TPicture picture;
    picture.LoadFromFile(dir.file(u"pics/red.png"_s));
    picture.SaveToFile(dir.file(u"pics/copy.png"_s));
    EXPECT_EQ(dir.read(u"pics/copy.png"_s), bytes);
    {
        const testsupport::FileSizeLimit full(bytes.size() / 2);
        EXPECT_THROW(picture.SaveToFile(dir.file(u"pics/full.png"_s)), Exception);
    }
}

TEST_F(FileSystem, PicturesLoadByPathAndByRecordFileName) {
    QDir().mkpath(dir.path() + u"pics"_s);
    dir.write(u"pics/anim.GIF"_s, QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs="));
    TImage img;
    mv->GetImage(img, dir.file(u"pics/anim.GIF"_s));
    EXPECT_FALSE(img.Picture.Empty());
    EXPECT_TRUE(img.Picture.Animate);
    TImage none;
    mv->GetImage(none, dir.file(u"pics/gone.gif"_s));
    EXPECT_TRUE(none.Picture.Empty());
    EXPECT_FALSE(none.Picture.Animate);

    // Two pictures of record 7: each is loaded in turn, and the one loaded last stays.
    dir.write(u"pics/7.png"_s, pngBytes(Qt::red));
    dir.write(u"pics/7.bmp"_s, [] {
        QByteArray out;
        QBuffer b(&out);
        b.open(QIODevice::WriteOnly);
        QImage i(2, 2, QImage::Format_RGB32);
        i.fill(Qt::blue);
        i.save(&b, "BMP");
        return out;
    }());
    TImage rec7;
    mv->LoadImage(dir.path() + u"pics"_s, u"7"_s, rec7);
    ASSERT_TRUE(mv->GetImgExtn == u"png"_s || mv->GetImgExtn == u"bmp"_s) << mv->GetImgExtn.toStdString();
    EXPECT_EQ(rec7.Picture.Bytes(), dir.read(u"pics/7."_s + mv->GetImgExtn));
    TImage byName;
    mv->LoadImage(dir.path() + u"pics/anim"_s, byName);
    EXPECT_EQ(mv->GetImgExtn, u"GIF"_s);
    EXPECT_FALSE(byName.Picture.Empty());

    // A blank name runs nothing and loads nothing.
    TBitmap bmp;
    rec.conn->ClearLog();
    EXPECT_FALSE(mv->GetImage(u"  "_s, bmp));
    EXPECT_TRUE(rec.conn->Statements().isEmpty());
}

TEST(FileNames, ExtensionIsCutAfterTheLastFolder) {
    const std::pair<QString, QString> cases[] = {
        {u"report.fr3"_s, u"report"_s},
        {u"c:\\forms\\report.fr3"_s, u"c:\\forms\\report"_s},
        {u"c:\\forms.old\\report"_s, u"c:\\forms.old\\report"_s},
        {u"/srv/forms.old/report"_s, u"/srv/forms.old/report"_s},
        {u".fr3"_s, u""_s},
        {u"a.b.fr3"_s, u"a.b"_s},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TMvProvider::ExtractFilenameWithoutExtension(in), out) << in.toStdString();
    EXPECT_EQ(TMvProvider::RecordIdText(123456789012345.0), u"123456789012345"_s);
}

}  // namespace
