// The forms a layout file takes: each form the reader takes prints its text on the page (PDF
// text) and saves back as it was read; each form it refuses ends with a sentence naming it. And
// an inherited report (<inherited> root) prints as its <TfrxReport> twin does.
#include "AnsiCodec.h"
#include "PdfTools.h"
#include "PreparedLayoutTest.h"
#include "ReportDbTest.h"
#include "budget/RunBudget.h"
#include "model/LayoutForm.h"

#include <QStringEncoder>
#include <zlib.h>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

// A one-page layout of a title band holding text (raw bytes: the encoding is the row's), under
// the root element root, with the root's extra attributes and children.
QByteArray formLayout(const QByteArray& text, const QByteArray& declaration = R"(<?xml version="1.0" encoding="utf-8"?>)",
                      const QByteArray& root = "TfrxReport", const QByteArray& rootAttrs = {}, const QByteArray& children = {}) {
    return declaration + "\r\n<" + root + " Version=\"6.9.3\"" + rootAttrs + ">\r\n" + children +
           "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
           "TopMargin=\"10\" BottomMargin=\"10\">\r\n"
           "    <TfrxReportTitle Name=\"Title\" Height=\"24\" Left=\"0\" Top=\"16\" Width=\"718\">\r\n"
           "      <TfrxMemoView Name=\"Words\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"20\" Font.Height=\"-13\" "
           "Font.Name=\"Arial\" Text=\"" + text + "\"/>\r\n"
           "    </TfrxReportTitle>\r\n  </TfrxReportPage>\r\n</" + root + ">\r\n";
}

QByteArray utf16(const QByteArray& utf8, QStringConverter::Encoding e, bool bom) {
    QStringEncoder enc(e, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Stateless);
    return enc.encode(QString::fromUtf8(utf8));
}

QByteArray codePage(const char* name, const QString& text) { return QStringEncoder(name).encode(text); }

QByteArray deflated(const QByteArray& data, bool gzip) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// The program's stored container: the length, little-endian, then a zlib stream.
QByteArray container(const QByteArray& data) {
    const qint32 n = qint32(data.size());
    return QByteArray(reinterpret_cast<const char*>(&n), 4) + deflated(data, false);
}

// A variables list as the root's property stream holds it, in hex.
QByteArray variablesPropData(const QList<QByteArray>& items) {
    QByteArray s = "\x09Variables\x01";
    for (const QByteArray& item : items) {
        const qint32 n = qint32(item.size());
        s += "\x01\x0c" + QByteArray(reinterpret_cast<const char*>(&n), 4) + item + '\0';
    }
    s += '\0';
    return " PropData=\"" + s.toHex().toUpper() + "\"";
}

class LayoutForms : public reporttest::PreparedLayoutTest {};

}  // namespace

// Every form of file the reader takes: the page shows the stored text, and saving the layout
// unchanged gives back the file it was read from (a packed one the same text when unpacked).
TEST_F(LayoutForms, EachFormOfFileTheReaderTakesPrintsItsTextAndSavesBackAsRead) {
    const QString previous = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage(u"windows-1252"_s));
    const QByteArray mixed = "Gr\xc3\xb6\xc3\x9f" "e \xd0\x98\xd1\x82\xd0\xbe\xd0\xb3\xd0\xbe";   // "Größe Итого"
    const QByteArray plain = formLayout(mixed);
    const struct {
        const char* form;
        QByteArray file;
        QString text;   // on the page
        bool packed = false;
    } cases[] = {
        {"UTF-8 declared", plain, u"Größe Итого"_s},
        {"UTF-8 declared, ANSI bytes", formLayout("Gr\xf6\xdf" "e"), u"Größe"_s},
        {"no XML declaration", formLayout(mixed, ""), u"Größe Итого"_s},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + plain, u"Größe Итого"_s},
        {"UTF-16 LE with a byte-order mark", utf16(formLayout(mixed, R"(<?xml version="1.0" encoding="UTF-16"?>)"), QStringConverter::Utf16LE, true),
         u"Größe Итого"_s},
        {"UTF-16 BE with a byte-order mark", utf16(formLayout(mixed, R"(<?xml version="1.0" encoding="UTF-16"?>)"), QStringConverter::Utf16BE, true),
         u"Größe Итого"_s},
        {"UTF-16 LE without a mark", utf16(formLayout(mixed, ""), QStringConverter::Utf16LE, false), u"Größe Итого"_s},
        {"windows-1251 declared", formLayout(codePage("windows-1251", u"Итого"_s), R"(<?xml version="1.0" encoding="windows-1251"?>)"),
         u"Итого"_s},
        {"windows-1252 declared", formLayout("Gr\xf6\xdf" "e \x80 5", R"(<?xml version="1.0" encoding="Windows-1252"?>)"), u"Größe € 5"_s},
        {"ISO-8859-1 declared", formLayout("Gr\xf6\xdf" "e", R"(<?xml version='1.0' encoding='ISO-8859-1'?>)"), u"Größe"_s},
        {"text and padding after the root", plain + "<!-- saved by hand -->\r\nstray text\r\n" + QByteArray(3, '\0'), u"Größe Итого"_s},
        {"<inherited> root", formLayout(mixed, R"(<?xml version="1.0" encoding="utf-8"?>)", "inherited"), u"Größe Итого"_s},
        {"gzip-compressed", deflated(plain, true), u"Größe Итого"_s, true},
        {"the stored container", container(plain), u"Größe Итого"_s, true},
        {"variables in the root's property stream",
         formLayout("[Greeting]", R"(<?xml version="1.0" encoding="utf-8"?>)", "TfrxReport",
                    variablesPropData({R"( Name=" Texts")", R"( Name="Greeting" Value="'Hello from the stream'")"})),
         u"Hello from the stream"_s},
        {"variables as elements",
         formLayout("[Greeting]", R"(<?xml version="1.0" encoding="utf-8"?>)", "TfrxReport", {},
                    "  <Variables>\r\n    <item Name=\" Texts\"/>\r\n    <item Name=\"Greeting\" Value=\"'Hello from the element'\"/>\r\n"
                    "  </Variables>\r\n"),
         u"Hello from the element"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        ASSERT_TRUE(prepare(c.file)) << errorText().toStdString();
        EXPECT_EQ(layout_.root()->className(), u"TfrxReport"_s);
        const QString text = reporttest::pdfText(pdf());
        EXPECT_TRUE(text.contains(c.text)) << text.toStdString();
        const QByteArray saved = layout_.saveToBytes();
        if (!c.packed) {
            EXPECT_EQ(saved, c.file);
            continue;
        }
        // Packed again in the same form, with the same layout inside.
        EXPECT_EQ(saved.left(2), c.file.left(2));
        Layout again;
        again.loadFromBytes(saved);
        EXPECT_EQ(again.root()->toXml(), layout_.root()->toXml());
        LayoutFileForm form;
        EXPECT_EQ(unwrapLayout(saved, form), plain);
    }
    SetAnsiCodePage(previous);
}

// A variable whose value the file keeps in its item's own property stream (a "Value" of any
// kind there) has that value, in a Variables element as in the root's stream; a Value attribute
// beside it is the value.
TEST_F(LayoutForms, AVariableKeepsTheValueItsItemsPropertyStreamHolds) {
    const auto number = [](PropKind kind, qint64 n) {
        PropValue v;
        v.kind = kind;
        v.integer = n;
        return v;
    };
    const auto real = [](double d) {
        PropValue v;
        v.kind = PropKind::Double;
        v.bytes = QByteArray(reinterpret_cast<const char*>(&d), sizeof d);
        return v;
    };
    PropValue wide;
    wide.kind = PropKind::WString;
    wide.bytes = QByteArray(reinterpret_cast<const char*>(u"'Итого'"), 14);
    const auto streamOf = [](const PropValue& v) { return encodePropDataHex(PropStream{PropProperty{"Value", v}}).toUtf8(); };
    const struct {
        const char* kind;
        PropValue value;
        QByteArray otherAttrs;
        QString printed;
    } cases[] = {
        {"text", PropValue::fromString(u"'ABC'"_s), {}, u"v1=ABC v2=DEF"_s},
        {"UTF-16 text", wide, {}, u"v1=Итого v2=DEF"_s},
        {"expression", PropValue::fromString(u"2 + 3"_s), {}, u"v1=5 v2=DEF"_s},
        {"small integer", number(PropKind::Int8, 7), {}, u"v1=7 v2=DEF"_s},
        {"integer", number(PropKind::Int32, 70000), {}, u"v1=70000 v2=DEF"_s},
        {"floating", real(2.5), {}, u"v1=2.5 v2=DEF"_s},
        {"with a Value attribute", PropValue::fromString(u"'ABC'"_s), R"( Value="'XYZ'")", u"v1=XYZ v2=DEF"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QByteArray item = R"( Name="v1")" + c.otherAttrs + R"( PropData=")" + streamOf(c.value) + "\"";
        const QByteArray element = "  <Variables>\r\n    <item" + item + "/>\r\n    <item Name=\"v2\" Value=\"'DEF'\"/>\r\n  </Variables>\r\n";
        ASSERT_TRUE(prepare(formLayout("v1=[v1] v2=[v2]", R"(<?xml version="1.0" encoding="utf-8"?>)", "TfrxReport", {}, element)))
            << errorText().toStdString();
        EXPECT_TRUE(reporttest::pdfText(pdf()).contains(c.printed)) << reporttest::pdfText(pdf()).toStdString();
        ASSERT_TRUE(prepare(formLayout("v1=[v1] v2=[v2]", R"(<?xml version="1.0" encoding="utf-8"?>)", "TfrxReport",
                                       variablesPropData({item, R"( Name="v2" Value="'DEF'")"}))))
            << errorText().toStdString();
        EXPECT_TRUE(reporttest::pdfText(pdf()).contains(c.printed)) << "in the root's stream: " << reporttest::pdfText(pdf()).toStdString();
    }
}

// A value changed in a layout whose code page cannot hold it is written as a character
// reference, and reads back as the character.
TEST_F(LayoutForms, AChangedValueTheDeclaredCodePageCannotHoldIsKeptAsAReference) {
    layout_.loadFromBytes(formLayout("Gr\xf6\xdf" "e", R"(<?xml version="1.0" encoding="windows-1252"?>)"));
    layout_.findObject(u"Words"_s)->setAttr(u"Text"_s, u"Größe Итого"_s);
    const QByteArray saved = layout_.saveToBytes();
    EXPECT_TRUE(saved.contains("Text=\"Gr\xf6\xdf" "e &#1048;&#1090;&#1086;&#1075;&#1086;\"")) << saved.toStdString();
    Layout again;
    again.loadFromBytes(saved);
    EXPECT_EQ(again.findObject(u"Words"_s)->attr(u"Text"_s), u"Größe Итого"_s);
}

// What is no report layout, or a form the reader does not take, is refused with a sentence that
// names it; the layout read before stays.
TEST_F(LayoutForms, EachFormTheReaderRefusesIsNamed) {
    const QByteArray plain = formLayout("Words");
    QByteArray cutGzip = deflated(plain, true);
    cutGzip.chop(40);
    const QByteArray shiftJis = formLayout("Words \x81\x20", R"(<?xml version="1.0" encoding="Shift_JIS"?>)");
    const struct {
        const char* form;
        QByteArray file;
        QString message;
    } cases[] = {
        {"empty", QByteArray(), u"the file is empty, not a report layout"_s},
        {"prepared report", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<preparedreport><previewpages/></preparedreport>\r\n",
         u"the file is a prepared report (the pages of a report already run), not a report layout: its root element is <preparedreport>"_s},
        {"a page alone", "<TfrxReportPage Name=\"Page1\"/>",
         u"the file is a single page of a layout, not a report layout: its root element is <TfrxReportPage>"_s},
        {"another XML document", "<?xml version=\"1.0\"?><html><body/></html>",
         u"the file is an XML document of another kind, not a report layout: its root element is <html>"_s},
        {"two reports", plain + plain.mid(plain.indexOf("<TfrxReport ")),
         u"the file holds a second root element, <TfrxReport>, after the report: it is no single report layout"_s},
        {"unknown encoding", formLayout("Words", R"(<?xml version="1.0" encoding="x-made-up"?>)"),
         u"the file declares the encoding \"x-made-up\", which the layout reader does not know"_s},
        {"bytes the encoding lacks", shiftJis,
         u"the file declares the encoding \"Shift_JIS\" but holds bytes that are no Shift_JIS characters: the first, 0x81, at offset "
         "%1 (line 5)"_s.arg(shiftJis.indexOf('\x81'))},
        {"UTF-16 cut in a character", utf16(plain, QStringConverter::Utf16LE, true).chopped(1),
         u"the file is UTF-16 text with bytes that are no UTF-16 characters"_s},
        {"UTF-32", QStringEncoder(QStringConverter::Utf32LE, QStringConverter::Flag::WriteBom).encode(QString::fromUtf8(plain)),
         u"the file is UTF-32 text, which the layout reader does not take"_s},
        {"gzip cut short", cutGzip, u"the file is a gzip-compressed layout that cannot be unpacked: its data end before the layout does"_s},
        {"container that lies about its length", container(plain).replace(0, 4, QByteArray("\x10\0\0\0", 4)),
         u"the file is a packed layout that cannot be unpacked: it declares 16 bytes and holds %1"_s.arg(plain.size())},
    };
    layout_.loadFromBytes(plain);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        try {
            layout_.loadFromBytes(c.file);
            ADD_FAILURE() << "read";
        } catch (const ELayoutForm& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_TRUE(layout_.findObject(u"Words"_s));
    }
}

// Comments left open after the report are read in one pass: the work the reading counts grows
// with the bytes (at most twice them, and at least once), whether a few or many thousands of
// them follow, and a comment closed after open ones is passed over as well. Before, each open
// comment searched the rest of the file for its end (12 million of them, 60 MB, took minutes)
// and none of it counted.
TEST(LayoutFormText, CommentsLeftOpenAfterTheReportAreReadInOnePass) {
    const QByteArray plain = formLayout("Words");
    const struct {
        const char* what;
        QByteArray tail;
    } cases[] = {
        {"a few", QByteArray("<!--").repeated(4)},
        {"many", QByteArray("<!--").repeated(40'000)},
        {"many, and a closed one", QByteArray("<!-- x -->") + QByteArray("<!--").repeated(40'000) + "<!-- y -->"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = plain + c.tail;
        RunBudget::Scope budget;
        Layout layout;
        layout.loadFromBytes(file);
        EXPECT_TRUE(layout.findObject(u"Words"_s));
        const qint64 work = budget.budget().workDone();
        EXPECT_GE(work, c.tail.size());
        EXPECT_LE(work, 2 * file.size());
    }
}

// What follows the report is kept as read without a copy of its own: a layout followed by
// 12 million comments left open (60 MB) is read within a memory budget of 32 MB beyond its
// bytes, and written back byte for byte. Before, the reader copied the 60 MB, and the budget
// measured while the comments were passed over ended the reading.
TEST(LayoutFormText, WhatFollowsTheReportIsKeptWithoutACopy) {
    const QByteArray file = formLayout("Words") + QByteArray("<!--\n").repeated(12'000'000);
    Layout layout;
    {
        RunBudget::Limits limits;
        limits.memory = 32 * 1024 * 1024;
        RunBudget::Scope budget(limits);
        layout.loadFromBytes(file);
    }
    EXPECT_TRUE(layout.findObject(u"Words"_s));
    EXPECT_TRUE(layout.saveToBytes() == file);
}

// A declared code page is read a block of a megabyte at a time with one converter: a character
// of two bytes across two blocks reads as itself, and a file is refused at its first byte that
// does not read back (a byte the code page lacks, or a character cut off at the end), named
// with its offset and line, whatever follows it.
TEST(LayoutFormText, ADeclaredCodePageIsReadInBlocksAndRefusedAtItsFirstBadByte) {
    const QByteArray sjisHead = R"(<?xml version="1.0" encoding="Shift_JIS"?>)" "\n<TfrxReport Text=\"";
    const QByteArray sjis = sjisHead + QByteArray(1024 * 1024 - 1 - sjisHead.size(), 'a') + "\x93\xfa" + "\"/>\n";   // 日 across the blocks
    LayoutFileForm form;
    const QByteArray xml = unwrapLayout(sjis, form);
    EXPECT_EQ(form.codePage, "shift_jis");
    EXPECT_EQ(xml.mid(1024 * 1024 - 1, 3), u"日"_s.toUtf8());

    QByteArray hebrew = R"(<?xml version="1.0" encoding="ISO-8859-8"?>)" "\n<TfrxReport Text=\"";
    for (int line = 0; line < 30'000; ++line) hebrew += QByteArray(99, '\xE0') + '\n';   // alef
    const qsizetype bad = hebrew.size() - 5 * 100 + 7;   // in the fifth line from the end
    hebrew[bad] = '\xA1';
    hebrew[bad + 50] = '\xFF';
    hebrew += "\"/>\n";
    const QByteArray cut = sjis.chopped(5);   // the file ends in the first byte of a character
    const struct {
        const char* what;
        QByteArray file;
        QString message;
    } refused[] = {
        {"a byte the code page lacks", hebrew,
         u"the file declares the encoding \"ISO-8859-8\" but holds bytes that are no ISO-8859-8 characters: the first, 0xA1, at offset "
         "%1 (line %2)"_s.arg(bad).arg(29'997)},
        {"a character cut off", cut,
         u"the file declares the encoding \"Shift_JIS\" but holds bytes that are no Shift_JIS characters: the first, 0x93, at offset "
         "%1 (line 2)"_s.arg(cut.size() - 1)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            unwrapLayout(c.file, form);
            ADD_FAILURE() << "read";
        } catch (const ELayoutForm& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

namespace {

class InheritedLayout : public reporttest::ReportDbTest {
protected:
    QString preparePdf(const QByteArray& bytes, const QString& name) {
        Layout layout;
        layout.loadFromBytes(bytes);
        ReportEngine engine(layout, *provider_);
        engine.setClock(EncodeDateTime(2024, 3, 5, 9, 30, 0, 0));
        EXPECT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        const QString file = dir_.file(name + u".pdf"_s);
        writePdf(engine.report(), file);
        EXPECT_EQ(layout.saveToBytes(), bytes);
        return file;
    }
    ScopedFormatSettings settings_{reporttest::testFormatSettings()};
    testsupport::TempDir dir_;
};

}  // namespace

// A report written under <inherited> holds the whole report as <TfrxReport> does: the same pages
// with the same text, and it saves back with its own root.
TEST_F(InheritedLayout, PrintsAsItsTfrxReportTwinDoes) {
    QFile f(testsupport::fixturePath(u"report/multipage.fr3"_s));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray twin = f.readAll();
    QByteArray inherited = twin;
    inherited.replace("<TfrxReport ", "<inherited ").replace("</TfrxReport>", "</inherited>");
    ASSERT_NE(inherited, twin);
    const QString a = preparePdf(twin, u"twin"_s), b = preparePdf(inherited, u"inherited"_s);
    const auto pages = [](const QString& pdf) { return reporttest::runTool(u"qpdf"_s, {u"--show-npages"_s, pdf}).out.trimmed(); };
    EXPECT_EQ(pages(b), pages(a));
    EXPECT_EQ(pages(a), u"3"_s);
    EXPECT_EQ(reporttest::pdfText(b), reporttest::pdfText(a));
    EXPECT_TRUE(reporttest::pdfText(b).contains(u"Page 3 of 3"_s));
}
