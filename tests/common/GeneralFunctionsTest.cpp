// The settings object: defaults, the local settings store, serials, NowString, record-id widths,
// option prefixes, key codes and the Boolean setting texts.
#include <gtest/gtest.h>

#include <QFile>
#include <utility>
#include <vector>

#include "RtlFormat.h"
#include "TestSupport.h"
#include "cds/ClientDataSet.h"
#include "uGeneralFunctions.h"

using testsupport::TempDir;

namespace {

using Settings = std::vector<std::pair<QString, QString>>;

// The children of a settings file's root as (name, text) pairs, read back from disk.
Settings readSettingsFile(const QString& fileName)
{
    XmlDocument doc;
    doc.LoadFromFile(fileName);
    Settings out;
    // Direct children are taken in document order, so comparing two Settings also checks where an
    // entry stands in the file.
    const XmlNode root = doc.DocumentElement();
    for (int i = 0; i < root.ChildCount(); ++i)
        out.emplace_back(root.Child(i).NodeName(), root.Child(i).Text());
    return out;
}

// Tests write these bytes into their own temporary folder and let the settings object save there,
// which leaves the shared fixture unchanged.
QByteArray fixtureBytes()
{
    QFile f(testsupport::fixturePath(QStringLiteral("common/mvprops.xml")));
    // ADD_FAILURE marks the test as failed without leaving the function, which a fatal assertion
    // could not do here because the function returns a value. Reading the unopened file then gives
    // an empty array.
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "fixture common/mvprops.xml missing";
    return f.readAll();
}

}  // namespace

TEST(GeneralFunctions, CreateTakesTheLocaleFormatsAndLeavesRecordIdWidthsUnset)
{
    TFormatSettings fs;
    fs.DateSeparator = u'-';
    fs.DecimalSeparator = u',';
    // The scope must stand before gf is declared, because the constructor reads the format
    // settings at that moment: the dash set here turns up in DummyDate and the comma in
    // ShortDateFormat.
    ScopedFormatSettings scope(fs);
    TGeneralFunctions gf;
    EXPECT_EQ(gf.DummyDate, QStringLiteral("01-01-1900"));
    EXPECT_EQ(gf.ShortDateFormat.DecimalSeparator, u',');
    EXPECT_TRUE(gf.DoDebug && !gf.DoDebug->Active());
    // Record-id widths wait for SetConnectVariables.
    EXPECT_EQ(gf.LenMaxSiteNo, 0);
    EXPECT_EQ(gf.MaxRecid, 0);
    EXPECT_EQ(gf.MaxLastNo, 999999999.0);
    // Local-dataset filter keys, in order, with their blanks.
    EXPECT_EQ(gf.LDSKeys.Count(), 10);
    EXPECT_EQ(gf.LDSKeys.Names(0), QStringLiteral("ldsfrom_"));
    EXPECT_EQ(gf.LDSKeys.Values(QStringLiteral("ldsfrom_")), QStringLiteral(" >= "));
    EXPECT_EQ(gf.LDSKeys.Values(QStringLiteral("ldscontains_")), QStringLiteral("c_like"));
    EXPECT_EQ(gf.LDSKeys.Values(QStringLiteral("ldsin_")), QStringLiteral(" in "));
    EXPECT_EQ(gf.LDSKeys.Names(9), QStringLiteral("ldsin_"));
}

TEST(GeneralFunctions, LocalDatasetConfigurationIsCreatedEmptyAndClosedWithTheObject)
{
    // This second owner keeps the dataset alive after gf is gone, so its state can still be
    // examined outside the block.
    std::shared_ptr<TClientDataSet> cds;
    {
        TGeneralFunctions gf;
        ASSERT_TRUE(gf.LDS_Config_CDS);
        EXPECT_FALSE(gf.LDS_Config_CDS->Active());
        EXPECT_EQ(gf.LDS_Config_CDS->FieldCount(), 0);
        // The local-dataset code fills it the way it reads the configuration table.
        gf.LDS_Config_CDS->AddFieldDef(QStringLiteral("structname"), ftString, 20);
        gf.LDS_Config_CDS->CreateDataSet();
        gf.LDS_Config_CDS->Append();
        gf.LDS_Config_CDS->FieldByName(QStringLiteral("structname")).SetValue(QStringLiteral("sales"));
        gf.LDS_Config_CDS->Post();
        cds = gf.LDS_Config_CDS;
        ASSERT_TRUE(cds->Active());
    }
    // Destroying the settings object closes the dataset even though another owner remains. Merely
    // releasing the pointer would leave it active with its one row.
    EXPECT_FALSE(cds->Active());
    EXPECT_EQ(cds->RecordCount(), 0);
}

// A missing file and malformed XML both raise, but a file without content counts as a new, empty
// store. After the failed open both MvProps and LocalProps stay unset.
TEST(GeneralFunctions, LoadLocalSettingsMissingEmptyAndPopulated)
{
    TempDir tmp;
    {
        TGeneralFunctions gf;
        EXPECT_THROW(gf.LoadLocalSettings(tmp.file("mvprops.xml")), EFOpenError);
        EXPECT_FALSE(gf.MvProps);
        EXPECT_FALSE(gf.LocalProps);
    }
    // Zero bytes and a file of nothing but blanks and line breaks are both invalid XML for want of
    // a root element, so the loader has to handle them apart from real documents and supply the
    // element "root" itself.
    for (const QByteArray& empty : {QByteArray(), QByteArray("\r\n  \n")}) {
        tmp.write("mvprops.xml", empty);
        TGeneralFunctions gf;
        gf.LoadLocalSettings(tmp.file("mvprops.xml"));
        ASSERT_TRUE(gf.LocalProps);
        EXPECT_EQ(gf.LocalProps, gf.MvProps->DocumentElement());
        EXPECT_EQ(gf.LocalProps.NodeName(), QStringLiteral("root"));
        EXPECT_EQ(gf.LocalProps.ChildCount(), 0);
    }
    {
        tmp.write("mvprops.xml", fixtureBytes());
        TGeneralFunctions gf;
        gf.LoadLocalSettings(tmp.file("mvprops.xml"));
        EXPECT_EQ(gf.GetRegistry(QStringLiteral("lastusername")), QStringLiteral("anna"));
        // The two escaped bytes are the UTF-8 form of c with cedilla. The literal is split before
        // "ais" because the "a" is a hexadecimal digit and would otherwise be taken into the
        // escape.
        EXPECT_EQ(gf.GetRegistry(QStringLiteral("lastlang")), QString::fromUtf8("fran\xc3\xa7" "ais"));
        EXPECT_EQ(gf.GetRegistry(QStringLiteral("lds")), QString());
    }
    {
        // The lastlogin element is never closed, so the file has content but is not well-formed,
        // and that must not pass for an empty store.
        tmp.write("mvprops.xml", "<root><lastlogin>sales</root>");
        TGeneralFunctions gf;
        EXPECT_THROW(gf.LoadLocalSettings(tmp.file("mvprops.xml")), EXmlError);
    }
}

TEST(GeneralFunctions, SetRegistryLowerCasesTheNameAndSavesTheWholeFileEachTime)
{
    TempDir tmp;
    tmp.write("mvprops.xml", "");
    TGeneralFunctions gf;
    // SetRegistry saves to mvprops.xml under StartPath, while LoadLocalSettings takes a full file
    // name. Both must lead to the same folder for a save to land in the file that was loaded.
    gf.StartPath = tmp.path();
    gf.LoadLocalSettings(tmp.file("mvprops.xml"));

    gf.SetRegistry(QStringLiteral("LastLogin"), QStringLiteral("sales"));
    // SetRegistry lower-cases the name but GetRegistry looks it up as given, so a reader must pass
    // lower case to find what was stored.
    EXPECT_EQ(gf.GetRegistry(QStringLiteral("LastLogin")), QString());
    EXPECT_EQ(gf.GetRegistry(QStringLiteral("lastlogin")), QStringLiteral("sales"));
    EXPECT_EQ(readSettingsFile(tmp.file("mvprops.xml")), Settings({{"lastlogin", "sales"}}));

    gf.SetRegistry(QStringLiteral("login"), QStringLiteral("remote"));
    // This name lower-cases to one already stored, so its text is replaced in place: lastlogin
    // keeps its first position, ahead of login, and no second element appears.
    gf.SetRegistry(QStringLiteral("LASTLOGIN"), QStringLiteral("stores"));
    // An empty value still creates an element in the file, although GetRegistry returns the same
    // empty text for it as for a name that is absent.
    gf.SetRegistry(QStringLiteral("lastusername"), QString());
    EXPECT_EQ(readSettingsFile(tmp.file("mvprops.xml")),
              Settings({{"lastlogin", "stores"}, {"login", "remote"}, {"lastusername", ""}}));

    // Reading an absent name adds nothing.
    EXPECT_EQ(gf.GetRegistry(QStringLiteral("showuser")), QString());
    EXPECT_EQ(gf.LocalProps.ChildCount(), 3);
    // No application settings read yet: no global property.
    EXPECT_EQ(gf.GetGlobalProperty(QStringLiteral("sitename")), QString());
}

TEST(GeneralFunctions, SetRegistryKeepsTheOtherSettingsOfAnExistingFile)
{
    TempDir tmp;
    tmp.write("mvprops.xml", fixtureBytes());
    TGeneralFunctions gf;
    gf.StartPath = tmp.path();
    gf.LoadLocalSettings(tmp.file("mvprops.xml"));
    // PageSize matches the existing pagesize element and changes it where it stands, whereas
    // connectcloud is new and goes to the end.
    gf.SetRegistry(QStringLiteral("PageSize"), QStringLiteral("500"));
    gf.SetRegistry(QStringLiteral("connectcloud"), QStringLiteral("f"));

    const Settings expected = {
        {"lastlogin", "sales"},
        {"lastusername", "anna"},
        {"login", "local"},
        {"showuser", "t"},
        {"oradatestring", "to_date(:value, 'dd/mm/yyyy hh24:mi:ss')"},
        {"pagesize", "500"},
        {"lastlang", QString::fromUtf8("fran\xc3\xa7" "ais")},
        {"lds", ""},
        {"connectcloud", "f"},
    };
    EXPECT_EQ(readSettingsFile(tmp.file("mvprops.xml")), expected);

    // The saved file loads again into the same settings.
    TGeneralFunctions again;
    again.LoadLocalSettings(tmp.file("mvprops.xml"));
    // Comparing the XML of both roots covers names, texts and order at once, including the
    // non-ASCII text and the empty element.
    EXPECT_EQ(again.LocalProps.Xml(), gf.LocalProps.Xml());
}

TEST(GeneralFunctions, SetRegistryErrorsReachTheCaller)
{
    TempDir tmp;
    TGeneralFunctions gf;
    // Nothing has been loaded yet, so there is no store to write into; the call raises instead of
    // quietly dropping the value.
    EXPECT_THROW(gf.SetRegistry(QStringLiteral("login"), QStringLiteral("local")), Exception);

    tmp.write("mvprops.xml", "<root/>");
    gf.LoadLocalSettings(tmp.file("mvprops.xml"));
    // The save goes by StartPath and not by the path that was loaded, so pointing it at a folder
    // that does not exist makes the write fail while the loaded file keeps its bytes.
    gf.StartPath = tmp.file("missing-folder/");
    EXPECT_THROW(gf.SetRegistry(QStringLiteral("login"), QStringLiteral("local")), Exception);
    EXPECT_EQ(tmp.read("mvprops.xml"), QByteArray("<root/>"));
}

TEST(GeneralFunctions, GlobalPropertyReadsTheCopiedApplicationSettings)
{
    TGeneralFunctions gf;
    gf.GlobalPropsDoc = std::make_unique<XmlDocument>();
    gf.GlobalPropsDoc->LoadFromXml(QStringLiteral("<general><sitename>North</sitename><Mail/></general>"));
    // GlobalProps is a node of the document held in GlobalPropsDoc, so the two are set together,
    // the document first.
    gf.GlobalProps = gf.GlobalPropsDoc->DocumentElement();
    EXPECT_EQ(gf.GetGlobalProperty(QStringLiteral("sitename")), QStringLiteral("North"));
    // Element names are matched with their letter case. An unmatched name and an element without
    // text both read as empty, so a caller cannot tell them apart.
    EXPECT_EQ(gf.GetGlobalProperty(QStringLiteral("SiteName")), QString());
    EXPECT_EQ(gf.GetGlobalProperty(QStringLiteral("Mail")), QString());
}

// The text is the connection number padded to three digits followed by the counter padded to five:
// 12 and 1 give 012 and 00001. Wider numbers are not cut, so 7 with counter 100000 gives
// 007100000. The numeric forms read that text as a number, which drops the leading zeros.
TEST(GeneralFunctions, SessionSerialsShareOneCounter)
{
    const struct { int sesCount; double before; const char* text; double number; } cases[] = {
        {12, 0, "01200001", 1200001},
        {1234, 0, "123400001", 123400001},
        {0, 0, "00000001", 1},
        {7, 99999, "007100000", 7100000},
        {5, 41, "00500042", 500042},
    };
    for (const auto& c : cases) {
        TGeneralFunctions gf;
        gf.SesCount = c.sesCount;
        gf.GlobalSerialNo = c.before;
        EXPECT_EQ(gf.GetNumber(), QLatin1String(c.text)) << c.text;
        // The previous call advanced the counter, so it is set back to let the next form produce
        // the same serial.
        gf.GlobalSerialNo = c.before;
        EXPECT_EQ(gf.GenerateNumber(), c.number) << c.text;
        gf.GlobalSerialNo = c.before;
        // Neither the name nor the step affects the result; a step of 50 still moves the counter
        // by one.
        EXPECT_EQ(gf.Gen_id(QStringLiteral("ignored"), 50), c.number) << c.text;
        EXPECT_EQ(gf.GlobalSerialNo, c.before + 1);
    }
    TGeneralFunctions gf;
    gf.SesCount = 3;
    EXPECT_EQ(gf.GetNumber(), QStringLiteral("00300001"));
    EXPECT_EQ(gf.GenerateNumber(), 300002.0);
    EXPECT_EQ(gf.Gen_id(QString(), 0), 300003.0);
    EXPECT_EQ(gf.GetNumber(), QStringLiteral("00300004"));
}

// The serial as a name: the prefix and the serial's number without decimals. The usual serials are
// written straight from their digits; a negative connection number, a counter that is not a whole
// number from 1 to below 10^15, and texts past 15 digits (no longer exact as a double) are read as
// a number, as GenerateNumber reads them.
TEST(GeneralFunctions, SerialNamesWriteTheSerialsNumber)
{
    // The counter is raised before it is used, so a row ending in 998 writes 999. At 99999 the
    // text has 17 digits, and the nearest double is 10^17, hence the name with twenty zeros' worth
    // of rounding gone to a single 1 and zeros. A connection of -5 pads to "0-5", which is no
    // number and reads as 0, while -12 needs no padding and stays readable.
    const struct { int sesCount; double before; const char* text; const char* name; } cases[] = {
        {0, 0, "00000001", "xds1"},
        {12, 0, "01200001", "xds1200001"},
        {7, 99999, "007100000", "xds7100000"},
        {1234, 41, "123400042", "xds123400042"},
        {2147483647, 0, "214748364700001", "xds214748364700001"},
        {999, 999999999998, "999999999999999", "xds999999999999999"},
        {1000, 999999999998, "1000999999999999", "xds1000999999999999"},
        {99999, 999999999998, "99999999999999999", "xds100000000000000000"},
        {5, 9999999999999, "00510000000000000", "xds510000000000000"},
        {3, 999999999999999, "0031000000000000000", "xds31000000000000000"},
        {0, 0.5, "00000002", "xds2"},
        {0, -1, "00000000", "xds0"},
        {-5, 0, "0-500001", "xds0"},
        {-12, 0, "-1200001", "xds-1200001"},
    };
    for (const auto& c : cases) {
        TGeneralFunctions gf;
        gf.SesCount = c.sesCount;
        gf.GlobalSerialNo = c.before;
        EXPECT_EQ(gf.GetNumber(), QLatin1String(c.text)) << c.text;
        gf.GlobalSerialNo = c.before;
        EXPECT_EQ(gf.NextSerialName(QLatin1StringView("xds")), QLatin1String(c.name)) << c.text;
        // The counter goes up by one even when it is fractional or negative, so naming never
        // normalises it.
        EXPECT_EQ(gf.GlobalSerialNo, c.before + 1) << c.text;
    }
    // One counter with the other serials; any prefix.
    TGeneralFunctions gf;
    gf.SesCount = 4;
    EXPECT_EQ(gf.GetNumber(), QStringLiteral("00400001"));
    EXPECT_EQ(gf.NextSerialName(QLatin1StringView("cds_")), QStringLiteral("cds_400002"));
    EXPECT_EQ(gf.NextSerialName(QLatin1StringView()), QStringLiteral("400003"));
    EXPECT_EQ(gf.GenerateNumber(), 400004.0);
}

// The text is made of the date and time to the second, the call count in four digits, the
// connection number in four and the site number in LenMaxSiteNo digits: 20240305140709, 0001,
// 0017, 001.
TEST(GeneralFunctions, NowStringCountsCallsWithinOneSecond)
{
    TGeneralFunctions gf;
    gf.SesCount = 17;
    gf.SiteNo = 1;
    gf.LenMaxSiteNo = 3;
    const TDateTime t = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    const TDateTime sameSecond = EncodeDateTime(2024, 3, 5, 14, 7, 9, 850);
    const TDateTime next = EncodeDateTime(2024, 3, 5, 14, 7, 10, 0);
    EXPECT_EQ(gf.NowStringAt(t), QStringLiteral("2024030514070900010017001"));
    // Milliseconds are left out of the comparison, so this call counts as the second one within
    // the same second.
    EXPECT_EQ(gf.NowStringAt(sameSecond), QStringLiteral("2024030514070900020017001"));
    EXPECT_EQ(gf.NowStringAt(next), QStringLiteral("2024030514071000010017001"));
    // Just the second of the latest call is remembered. Going back to an earlier time is a change
    // like any other and starts the count at 1 again.
    EXPECT_EQ(gf.NowStringAt(t), QStringLiteral("2024030514070900010017001"));

    // The call above was number 1 and these are numbers 2 to 9999, so the next one is 10000 and
    // shows that the count grows to five digits instead of wrapping.
    for (int i = 2; i < 10000; ++i)
        gf.NowStringAt(t);
    EXPECT_EQ(gf.NowStringAt(t), QStringLiteral("20240305140709100000017001"));

    // Wider numbers are not cut; without a site width the site number is not padded.
    TGeneralFunctions wide;
    wide.SesCount = 123456;
    wide.SiteNo = 42;
    EXPECT_EQ(wide.NowStringAt(EncodeDateTime(1999, 12, 31, 23, 59, 59, 999)),
              QStringLiteral("19991231235959000112345642"));

    // The clock-driven form follows the same layout.
    const QString live = wide.NowString();
    // Fourteen characters of date and time, four of count, six of connection number and two of
    // site number make 26.
    EXPECT_EQ(live.length(), 26);
    EXPECT_TRUE(live.endsWith(QStringLiteral("12345642")));
}

// LenMaxSiteNo is the number of digits in MaxSiteNo. The record id keeps 15 digits, which a double
// holds exactly: with 999 the site takes 3, the connection number 4, and the remaining 8 give
// MaxLastNo 99999999. A longer site number shortens the last part by as many digits.
TEST(GeneralFunctions, SetConnectVariablesDerivesTheRecordIdWidths)
{
    const struct { int maxSiteNo; int len; double maxLastNo; int maxRecid; } cases[] = {
        {999, 3, 99999999, 15},
        {99, 2, 999999999, 15},
        {9, 1, 9999999999.0, 15},
        {99999, 5, 999999, 15},
        {1000, 4, 9999999, 15},
    };
    for (const auto& c : cases) {
        TGeneralFunctions gf;
        gf.MaxSiteNo = c.maxSiteNo;
        // The 5 is there to be overwritten: SetConnectVariables sets 9999 whatever was in place
        // before.
        gf.MaxConnectNo = 5;
        gf.SetConnectVariables();
        EXPECT_EQ(gf.LenMaxSiteNo, c.len) << c.maxSiteNo;
        EXPECT_EQ(gf.MaxConnectNo, 9999.0) << c.maxSiteNo;
        EXPECT_EQ(gf.MaxLastNo, c.maxLastNo) << c.maxSiteNo;
        EXPECT_EQ(gf.MaxRecid, c.maxRecid) << c.maxSiteNo;
    }
}

// Names are compared as they stand, without trimming or folding case, so "Group" and "group " fall
// to RGW, the prefix of any type outside the list.
TEST(GeneralFunctions, OptionNamePrefixesMatchExactly)
{
    const struct { const char* type; const char* prefix; } cases[] = {
        {"fillgrid", "F_B"}, {"search", "S_B"}, {"docopen", "D_C"}, {"bulkpost", "B_P"},
        {"exprset", "E_S"}, {"newform", "N_F"}, {"openform", "O_F"}, {"previewreport", "P_R"},
        {"printreport", "T_R"}, {"params", "P_M"}, {"sendxl", "S_X"}, {"sendword", "S_W"},
        {"sendmail", "S_M"}, {"savexml", "S_L"}, {"savehtml", "S_H"}, {"savecsv", "S_C"},
        {"saveprint", "S_F"}, {"graph", "T_G"}, {"nextview", "N_V"}, {"sort", "S_O"},
        {"filter", "F_I"}, {"group", "G_R"},
        {"Group", "RGW"}, {"group ", "RGW"}, {"", "RGW"}, {"report", "RGW"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGeneralFunctions::GetOptionNamePrefix(QLatin1String(c.type)), QLatin1String(c.prefix))
            << '"' << c.type << '"';
}

// The codes are the virtual-key codes, 111 plus the number of the key, so f5 gives 116. Outer
// blanks and letter case are ignored, but a blank inside the name is not. F1 and F11 are answered
// with 0, the same as unknown names.
TEST(GeneralFunctions, KeyCodesOfFunctionKeyNames)
{
    const struct { const char* name; int code; } cases[] = {
        {"f2", 113}, {"F3", 114}, {"f4", 115}, {" F5 ", 116}, {"\tf6", 117}, {"F7", 118},
        {"f8", 119}, {"f9", 120}, {"F10", 121}, {"f12", 123},
        {"F1", 0}, {"f11", 0}, {"f 5", 0}, {"", 0}, {"f13", 0}, {"5", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGeneralFunctions::GetKeyCode(QLatin1String(c.name)), c.code) << '"' << c.name << '"';
}

// A single t in either case is true and other texts are false, even "true" and "1". Bool2Str
// writes the lower-case letters that Str2Bool reads back.
TEST(GeneralFunctions, BooleanSettingTexts)
{
    const struct { const char* text; bool value; } cases[] = {
        {"t", true}, {"T", true}, {"true", false}, {"f", false}, {"", false}, {" t", false}, {"1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGeneralFunctions::Str2Bool(QLatin1String(c.text)), c.value) << '"' << c.text << '"';
    EXPECT_EQ(TGeneralFunctions::Bool2Str(true), QStringLiteral("t"));
    EXPECT_EQ(TGeneralFunctions::Bool2Str(false), QStringLiteral("f"));
}
