#include "IniFile.h"

#include "AnsiCodec.h"
#include "RtlExceptions.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

const QByteArray kSample =
    "; settings written by hand\r\n"
    "[ThinClient]\r\n"
    "  URL = http://host/app  \r\n"
    "; the time-out in ms\r\n"
    "Timeout=0x10\r\n"
    "timeout=99\r\n"
    "\r\n"
    "[Other]\r\n"
    "Flag=1\r\n"
    "[thinclient]\r\n"
    "url=second section is never read\r\n";

TEST(IniFile, ReadsWithoutRegardToCaseFirstMatchWinning) {
    testsupport::TempDir dir;
    dir.write(QStringLiteral("a.ini"), kSample);
    const TIniFile ini(dir.file(QStringLiteral("a.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("thinclient"), QStringLiteral("url"), QString()), QStringLiteral("http://host/app"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("THINCLIENT"), QStringLiteral("Url"), QString()), QStringLiteral("http://host/app"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("thinclient"), QStringLiteral("TIMEOUT"), 0), 16);
    EXPECT_EQ(ini.ReadString(QStringLiteral("thinclient"), QStringLiteral("; the time-out in ms"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("nosection"), QStringLiteral("url"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("OTHER")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("other"), QStringLiteral("flag")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("other"), QStringLiteral("url")));
    EXPECT_EQ(ini.ReadSections(), QStringList({"ThinClient", "Other", "thinclient"}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("thinclient")), QStringList({"URL", "Timeout", "timeout"}));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("other")), QStringList({"Flag=1"}));
}

TEST(IniFile, NumbersAndBooleansFallBackToTheDefault) {
    const struct { QByteArray value; int asInt; bool asBool; } cases[] = {
        {"42", 42, true},          {"-7", -7, true},         {"0", 0, false},
        {"0x1F", 31, true},        {"$ff", 255, true},       {"0xFFFFFFFF", -1, true},
        {"2147483647", 2147483647, true}, {"-2147483648", int(-2147483647 - 1), true},
        {"2147483648", -5, true},  {"12abc", -5, true},      {"", -5, true},
        {"true", -5, true},        {"0x", -5, true},         {"1.5", -5, true},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        dir.write(QStringLiteral("n.ini"), "[s]\r\nv=" + c.value + "\r\n");
        const TIniFile ini(dir.file(QStringLiteral("n.ini")));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("v"), -5), c.asInt) << c.value.toStdString();
        // A default of true shows where the text was not a number at all.
        EXPECT_EQ(ini.ReadBool(QStringLiteral("s"), QStringLiteral("v"), true), c.asBool) << c.value.toStdString();
        EXPECT_EQ(ini.ReadBool(QStringLiteral("s"), QStringLiteral("v"), false), c.asInt != -5 && c.asInt != 0)
            << c.value.toStdString();
    }
    dir.write(QStringLiteral("f.ini"), "[s]\r\nf=2.5\r\nbad=x\r\n");
    const TIniFile ini(dir.file(QStringLiteral("f.ini")));
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("s"), QStringLiteral("f"), 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("s"), QStringLiteral("bad"), 7.25), 7.25);
}

TEST(IniFile, WritesCreateTheFileAndSectionInAnsiWithCrLf) {
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("windows-1252")));
    testsupport::TempDir dir;
    const QString name = dir.file(QStringLiteral("new.ini"));
    {
        TIniFile ini(name);
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("Café €"));
        ini.WriteInteger(QStringLiteral("main"), QStringLiteral("Count"), -3);
        ini.WriteBool(QStringLiteral("Flags"), QStringLiteral("On"), true);
        ini.WriteBool(QStringLiteral("flags"), QStringLiteral("Off"), false);
    }
    EXPECT_EQ(dir.read(QStringLiteral("new.ini")), QByteArray("[Main]\r\nName=Caf\xE9 \x80\r\nCount=-3\r\n[Flags]\r\nOn=1\r\nOff=0\r\n"));
    const TIniFile again(name);
    EXPECT_EQ(again.ReadString(QStringLiteral("main"), QStringLiteral("name"), QString()), QStringLiteral("Café €"));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("MAIN"), QStringLiteral("count"), 0), -3);
    EXPECT_TRUE(again.ReadBool(QStringLiteral("flags"), QStringLiteral("on"), false));
    EXPECT_FALSE(again.ReadBool(QStringLiteral("flags"), QStringLiteral("off"), true));
}

TEST(IniFile, WritesKeepTheOtherLines) {
    testsupport::TempDir dir;
    dir.write(QStringLiteral("a.ini"), kSample);
    TIniFile ini(dir.file(QStringLiteral("a.ini")));
    ini.WriteString(QStringLiteral("THINCLIENT"), QStringLiteral("url"), QStringLiteral("http://new"));
    ini.WriteString(QStringLiteral("thinclient"), QStringLiteral("Added"), QStringLiteral("x"));
    ini.WriteString(QStringLiteral("other"), QStringLiteral("evil"), QStringLiteral("a\r\n[Other]\r\nFlag=0"));
    ini.DeleteKey(QStringLiteral("thinclient"), QStringLiteral("TIMEOUT"));
    EXPECT_EQ(dir.read(QStringLiteral("a.ini")),
              QByteArray("; settings written by hand\r\n"
                         "[ThinClient]\r\n"
                         "URL=http://new\r\n"
                         "; the time-out in ms\r\n"
                         "Added=x\r\n"
                         "\r\n"
                         "[Other]\r\n"
                         "Flag=1\r\n"
                         "evil=a  [Other]  Flag=0\r\n"
                         "[thinclient]\r\n"
                         "url=second section is never read\r\n"));
    EXPECT_TRUE(TIniFile(dir.file(QStringLiteral("a.ini"))).ReadBool(QStringLiteral("other"), QStringLiteral("flag"), false));

    ini.EraseSection(QStringLiteral("THINclient"));
    EXPECT_EQ(dir.read(QStringLiteral("a.ini")),
              QByteArray("; settings written by hand\r\n[Other]\r\nFlag=1\r\nevil=a  [Other]  Flag=0\r\n"));
}

TEST(IniFile, UnicodeFilesStayUnicodeAndFailedWritesRaise) {
    testsupport::TempDir dir;
    dir.write(QStringLiteral("u.ini"), "[s]\nname=\xD0\x96\xE4\xB8\xAD\n");
    {
        TIniFile ini(dir.file(QStringLiteral("u.ini")));
        EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("name"), QString()), QStringLiteral("Ж中"));
        ini.WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    }
    EXPECT_EQ(dir.read(QStringLiteral("u.ini")), QByteArray("[s]\r\nname=\xD0\x96\xE4\xB8\xAD\r\nk=v\r\n"));

    TIniFile missing(dir.file(QStringLiteral("no/folder/x.ini")));
    EXPECT_THROW(missing.WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v")), EFOpenError);
    EXPECT_FALSE(missing.SectionExists(QStringLiteral("s")));   // nothing half-applied
}

}  // namespace
