// XML node look-ups and writes, property texts, list and INI files, and the rapid-import log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "AnsiCodec.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include "uGeneralFunctions.h"

namespace {

// Each child carries its position as the attribute "pos", so a test can say which one was found.
const char* kDoc =
    "<root>"
    "<field pos='0'>a</field>"
    "<Fields pos='1' kind='x'>b</Fields>"
    "<field pos='2' kind='y'>b</field>"
    "<field pos='3' kind='x'></field>"
    "<field pos='4' kind='x'>c</field>"
    "<empty pos='5'/>"
    "</root>";

QString posOf(const XmlNode& n)
{
    return n ? n.Attribute("pos") : QStringLiteral("none");
}

TEST(XmlNodeHelpers, LookUpsByNameAttributeAndText)
{
    XmlDocument doc;
    doc.LoadFromXml(kDoc);
    const XmlNode root = doc.DocumentElement();
    const struct {
        const char* what;
        XmlNode found;
        const char* pos;
    } cases[] = {
        {"attribute: first child with the name and the value", TGeneralFunctions::SeekNode(root, "field", "kind", "x"), "3"},
        {"attribute: name compared exactly", TGeneralFunctions::SeekNode(root, "fields", "kind", "x"), "none"},
        {"attribute: value compared exactly", TGeneralFunctions::SeekNode(root, "field", "kind", "X"), "none"},
        {"attribute: children without it skipped", TGeneralFunctions::SeekNode(root, "field", "kind", "y"), "2"},
        {"attribute: missing everywhere", TGeneralFunctions::SeekNode(root, "field", "colour", ""), "none"},
        {"text: first child with that text", TGeneralFunctions::SeekNode(root, "field", "b"), "2"},
        {"text: name compared exactly", TGeneralFunctions::SeekNode(root, "Field", "a"), "none"},
        {"text: an empty child has no value", TGeneralFunctions::SeekNode(root, "empty", ""), "none"},
        {"find: case ignored", TGeneralFunctions::FindNode(root, "fields"), "1"},
        {"find: first in document order", TGeneralFunctions::FindNode(root, "FIELD"), "0"},
        {"find: absent", TGeneralFunctions::FindNode(root, "nothing"), "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(posOf(c.found), c.pos);
    }
}

TEST(XmlNodeHelpers, SeekByTextRaisesOnAChildHoldingElements)
{
    XmlDocument doc;
    doc.LoadFromXml("<root><p><q>x</q></p><p>y</p></root>");
    EXPECT_THROW(TGeneralFunctions::SeekNode(doc.DocumentElement(), "p", "y"), EXmlError);
}

TEST(XmlNodeHelpers, WriteNodeReplacesOrAppends)
{
    XmlDocument doc;
    doc.LoadFromXml("<root><a>1</a><B>2</B></root>");
    XmlNode root = doc.DocumentElement();
    const XmlNode a = TGeneralFunctions::writenode(root, "a", "one");
    EXPECT_EQ(a, root.Child(0));
    // "b" does not match "B": a new child is appended as the last one.
    const XmlNode b = TGeneralFunctions::writenode(root, "b", "two");
    EXPECT_EQ(b, root.Child(2));
    EXPECT_EQ(root.Xml(), "<root><a>one</a><B>2</B><b>two</b></root>");
}

TEST(PropertyTexts, GetFontProps)
{
    const struct {
        const char* text;
        const char* search;
        const char* value;
    } cases[] = {
        {"name=Arial,size=10", "size", "10"},
        {"name=Arial,size=10", "name", "Arial"},
        {"name=Arial,size=10", "color", "Arial"},         // absent: the first pair
        {"name = Arial , size = 10 ", "size", "10"},       // trimmed
        {"name=Arial,style", "style", "style"},           // no "=": the whole piece
        {"fontsize=9,size=10", "size", "9"},               // the first occurrence anywhere
        {"name=Arial,size=a=b", "size", "a=b"},            // after the first "="
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.search);
        EXPECT_EQ(TGeneralFunctions::GetFontProps(c.text, c.search), c.value);
    }
}

TEST(SmallSettingsFiles, ReadListFile)
{
    testsupport::TempDir dir;
    dir.write("list.txt", "alpha=1\r\nBeta= two \r\nbeta=3\r\nnovalue\r\n");
    const struct {
        const char* key;
        const char* value;
    } cases[] = {{"alpha", "1"}, {"BETA", " two "}, {"novalue", ""}, {"gamma", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(TGeneralFunctions::ReadListFile(dir.file("list.txt"), c.key), c.value);
    }
    EXPECT_EQ(TGeneralFunctions::ReadListFile(dir.file("missing.txt"), "alpha"), "");
}

TEST(SmallSettingsFiles, IniFileBesideTheProgram)
{
    testsupport::TempDir dir;
    TGeneralFunctions gf;
    gf.IniFolder = dir.path();
    EXPECT_EQ(gf.IRead("app.ini", "main", "colour"), "");   // no file yet
    gf.IWrite("app.ini", "main", "colour", "blue");
    gf.IWrite("app.ini", "Other", "size", "10");
    gf.IWrite("app.ini", "MAIN", "Colour", "red");          // sections and keys ignore case
    EXPECT_TRUE(QFile::exists(dir.file("app.ini")));
    EXPECT_EQ(gf.IRead("app.ini", "main", "colour"), "red");
    EXPECT_EQ(gf.IRead("app.ini", "other", "SIZE"), "10");
    EXPECT_EQ(gf.IRead("app.ini", "main", "size"), "");
    EXPECT_EQ(gf.IRead("app.ini", "none", "colour"), "");
    EXPECT_EQ(gf.IRead("other.ini", "main", "colour"), "");

    // Without a folder of its own the object uses the program's folder.
    TGeneralFunctions beside;
    const QString name = QStringLiteral("gflook-%1.ini").arg(QCoreApplication::applicationPid());
    beside.IWrite(name, "s", "k", "v");
    const QString path = QCoreApplication::applicationDirPath() + "/" + name;
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(beside.IRead(name, "s", "k"), "v");
    QFile::remove(path);
}

TEST(RapidImportLog, DailyFileKeepsEveryLine)
{
    TFormatSettings fs;
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.LongTimeFormat = "hh:nn:ss";
    ScopedFormatSettings scoped(fs);
    testsupport::TempDir dir;
    TGeneralFunctions gf;
    gf.StartPath = dir.path();

    gf.WriteRapidImportLogAt("first error", EncodeDateTime(2024, 8, 5, 9, 7, 3, 0));
    gf.WriteRapidImportLogAt(QStringLiteral("second \u00e9rror"), EncodeDateTime(2024, 8, 5, 17, 30, 0, 0));
    gf.WriteRapidImportLogAt("next day", EncodeDateTime(2024, 12, 25, 0, 0, 1, 0));

    const QString folder = dir.path() + "RapidImportLog/";
    EXPECT_EQ(dir.read("RapidImportLog/MvrRapidImport_RapidImportError_202485.log"),
              ToAnsi(QStringLiteral("05/08/2024 09:07:03 : first error\r\n"
                                    "05/08/2024 17:30:00 : second \u00e9rror\r\n")));
    EXPECT_EQ(dir.read("RapidImportLog/MvrRapidImport_RapidImportError_20241225.log"),
              "25/12/2024 00:00:01 : next day\r\n");
    EXPECT_FALSE(QFile::exists(folder + "MvrRapidImport_RapidImportError_20240805.log"));
}

TEST(RapidImportLog, UnwritableFolderRaises)
{
    testsupport::TempDir dir;
    dir.write("RapidImportLog", "a file where the folder should be");
    TGeneralFunctions gf;
    gf.StartPath = dir.path();
    EXPECT_THROW(gf.WriteRapidImportLogAt("x", EncodeDate(2024, 1, 2)), EInOutError);
}

}  // namespace
