// Layout model: lossless round trip of real layouts, typed accessors, edits that survive a reload.
#include "model/Layout.h"
#include "AnsiCodec.h"
#include "RtlExceptions.h"
#include "ReportTestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <functional>

using namespace rpt;
using reporttest::fr3;
using reporttest::load;

namespace {

// A failed open is recorded with a non-fatal check, so the function still returns, with an empty
// array. Callers that compare against the result fail there too, and the round-trip test stops on
// an empty array before it loads anything.
QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Fixed notation with four decimals turns a double into text that can be compared exactly;
// trailing zeros are kept, so 5 becomes "5.0000".
QString num(double v) { return QString::number(v, 'f', 4); }
// value(0) yields a default-constructed ReportPage when the layout has no pages, where operator[]
// would index out of range.
ReportPage page(Layout& l) { return l.pages().value(0); }

// Only the round-trip test walks this list; the other tests name their files themselves. A fixture
// added here gets the byte-identity check and nothing more.
const char* const kFixtures[] = {
    "01-simple-list-orders.fr3", "02-groups-nested-aggregates.fr3", "03-groups-aggregates-landscape-v4.fr3",
    "04-master-detail-subdetail.fr3", "05-group-master-detail-receipt.fr3", "06-query-params-dialog.fr3",
    "07-queries-params-big-script.fr3", "08-queries-master-detail-v3.fr3", "09-ibx-query-styles.fr3",
    "10-crosstab-price-map.fr3", "11-boleto-barcode-picture-script.fr3",
    "12-label-barcode-expression-vars.fr3", "13-dot-matrix.fr3", "14-version-0.0-propdata-datasets.fr3",
    "15-ado-database-table.fr3"};

}  // namespace

// The reference bytes come straight from disk, not from the loader, so a change made while parsing
// cannot hide. Both ways out are checked, in memory and through a file.
TEST(LayoutRoundTrip, EveryFixtureSavesBackByteIdentical) {
    testsupport::TempDir tmp;
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        const QByteArray original = readAll(fr3(QLatin1String(name)));
        ASSERT_FALSE(original.isEmpty());
        auto l = load(QLatin1String(name));
        // Without this, a loader that kept the raw bytes but built no objects from them would
        // still pass the byte comparisons below.
        EXPECT_FALSE(l->allObjects().isEmpty());
        EXPECT_EQ(l->saveToBytes(), original);
        // The same file name is reused for each fixture, so saveToFile must replace the earlier
        // content completely; a leftover tail of a longer fixture would show up in the comparison
        // below.
        l->saveToFile(tmp.file(QStringLiteral("out.fr3")));
        EXPECT_EQ(tmp.read(QStringLiteral("out.fr3")), original);
    }
}

// A setter given the value already stored must leave the stored text alone and not write it again
// in its own format. One number, one boolean and one string cover the three kinds of setter.
TEST(LayoutRoundTrip, ValueSetToItsCurrentValueKeepsOriginalText) {
    auto l = load(QStringLiteral("04-master-detail-subdetail.fr3"));
    const QByteArray before = l->saveToBytes();
    Component* band = l->findObject(QStringLiteral("DetailData1"));
    ASSERT_TRUE(band);
    // The height goes from text to double and back. If setNumber always reformatted, a value
    // stored with other digits than the formatter produces would change the file.
    band->setNumber(QStringLiteral("Height"), band->number(QStringLiteral("Height")));
    // True is already the value in this fixture: the DetailData1 row in the accessor table below
    // reads keepTogether as 1.
    band->setBoolean(QStringLiteral("KeepTogether"), true);
    band->setAttr(QStringLiteral("DataSet"), band->attr(QStringLiteral("DataSet")));
    EXPECT_EQ(l->saveToBytes(), before);
}

// One typed read per row: fixture, object (empty = the layout itself), reader, expected text.
struct AccessorCase {
    // Resolved by load() against the fixture directory; corpus files are reached from there with a
    // "../fr3-corpus/" prefix.
    const char* file;
    // An empty string leaves the component pointer null, so the reader of such a row may use only
    // its Layout argument.
    const char* object;
    // Joins several properties into one string, so a single comparison checks them all and a
    // mismatch prints them side by side.
    std::function<QString(Layout&, Component*)> read;
    // A QString and not a literal because many rows build it from an enum value, which keeps them
    // valid if the enumerators are renumbered.
    QString expected;
};

// Each row loads its own file, finds its object and compares the text its reader returns. To cover
// another accessor, add a row; the loop at the end needs no change.
TEST(LayoutAccessors, ReadValuesAcrossFixtures) {
    const std::vector<AccessorCase> cases = {
        // paper in mm, comma and point separators, orientation, paper size
        {"08-queries-master-detail-v3.fr3", "", [](Layout& l, Component*) { return num(page(l).paperWidth()); }, "210.0157"},
        {"02-groups-nested-aggregates.fr3", "", [](Layout& l, Component*) {
             const ReportPage p = page(l);
             // Booleans go through the integer overload of arg and print as 1 or 0. The sizes are
             // 11 by 8.5 inches in millimetres, 11 * 25.4 = 279.4 and 8.5 * 25.4 = 215.9, so for a
             // landscape page paperWidth is the longer side.
             return QStringLiteral("%1x%2 %3 %4").arg(num(p.paperWidth()), num(p.paperHeight())).arg(p.paperSize()).arg(p.landscape());
         }, "279.4000x215.9000 1 1"},
        {"03-groups-aggregates-landscape-v4.fr3", "", [](Layout& l, Component*) {
             const ReportPage p = page(l);
             return QStringLiteral("%1 %2 %3 %4").arg(num(p.leftMargin()), num(p.rightMargin())).arg(p.landscape()).arg(p.paperSize());
         }, "5.0000 10.0000 1 9"},
        {"12-label-barcode-expression-vars.fr3", "", [](Layout& l, Component*) {
             const ReportPage p = page(l);
             return QStringLiteral("%1x%2 %3 %4").arg(num(p.paperWidth()), num(p.paperHeight())).arg(p.paperSize()).arg(num(p.topMargin()));
         }, "105.0000x30.0000 256 0.0000"},
        {"13-dot-matrix.fr3", "", [](Layout& l, Component*) {
             const ReportPage p = page(l);
             // The dot-matrix property is read at two levels, from the report and from the page,
             // and both must say 1.
             return QStringLiteral("%1 %2 %3 %4").arg(l.dotMatrixReport()).arg(p.isDotMatrix()).arg(num(p.paperWidth()), num(p.leftMargin()));
         }, "1 1 507.9997 2.5400"},
        {"13-dot-matrix.fr3", "DMPMemo2", [](Layout& l, Component* c) {
             const View v(c);
             return QStringLiteral("%1 %2 %3").arg(num(v.width()), v.text(), v.hAlign());
         }, "1891.2000 Заголовок haCenter"},
        // report settings
        {"06-query-params-dialog.fr3", "", [](Layout& l, Component*) {
             return l.version() + QLatin1Char(' ') + l.reportOptions().name + QLatin1Char(' ') + QString::number(l.reportOptions().createDate, 'f', 4);
         }, "6.0.7 Журнал расходов 43506.7974"},
        {"03-groups-aggregates-landscape-v4.fr3", "", [](Layout& l, Component*) { return l.scriptText(); },
         "begin\r\nif showfooter_=0 then\r\n       GroupFooter2.visible:=false;\r\nend."},
        {"08-queries-master-detail-v3.fr3", "", [](Layout& l, Component*) {
             // The last value is 1 because this layout has no data page. Its queries sit on the
             // report page itself, as a later row for the same file shows through their parent
             // class.
             return QStringLiteral("%1 %2 %3").arg(l.version()).arg(l.dotMatrixReport()).arg(l.dataPage() == nullptr);
         }, "3.21 0 1"},
        // bands, their kinds and datasets
        {"04-master-detail-subdetail.fr3", "MasterData1", [](Layout&, Component* c) {
             const Band b(c);
             // The filter is empty here, which is why the expected text has two spaces in a row
             // between the dataset name and the final 0.
             return QStringLiteral("%1 %2 %3 %4").arg(int(b.kind())).arg(b.dataSetName(), b.filter()).arg(b.startNewPage());
         }, QStringLiteral("%1 OS_IMP  0").arg(int(BandKind::MasterData))},
        {"04-master-detail-subdetail.fr3", "DetailData1", [](Layout&, Component* c) {
             const Band b(c);
             return QStringLiteral("%1 %2 %3 %4 %5").arg(int(b.kind())).arg(b.dataSetName()).arg(b.keepTogether()).arg(b.stretched()).arg(b.isDataBand());
         }, QStringLiteral("%1 OSITEM_IMP 1 1 1").arg(int(BandKind::DetailData))},
        {"04-master-detail-subdetail.fr3", "SubdetailData1", [](Layout&, Component* c) {
             return QStringLiteral("%1 %2").arg(int(Band(c).kind())).arg(Band(c).dataSetName());
         }, QStringLiteral("%1 OSEXEC_IMP").arg(int(BandKind::SubdetailData))},
        // a filtered, stretched master band with its child band (a fiscal receipt of the corpus)
        {"../fr3-corpus/074-isaqueribeiro-DANFeNFCe.fr3", "Observacoes", [](Layout&, Component* c) {
             const Band b(c);
             return QStringLiteral("%1 %2 %3").arg(int(b.kind())).arg(b.filter()).arg(b.stretched());
         }, QStringLiteral("%1 <InformacoesAdicionais.\"OBS\"> <> '' 1").arg(int(BandKind::MasterData))},
        {"../fr3-corpus/074-isaqueribeiro-DANFeNFCe.fr3", "DadosPagamento", [](Layout&, Component* c) { return Band(c).childBand(); }, "ChildTroco"},
        {"../fr3-corpus/074-isaqueribeiro-DANFeNFCe.fr3", "ChildTroco", [](Layout&, Component* c) { return QString::number(int(Band(c).kind())); },
         QString::number(int(BandKind::Child))},
        // a master band that starts a new page for each of its rows (a hospital form of the corpus)
        {"../fr3-corpus/021-KonstantinViktorovich-GB4_01_MOD.fr3", "md", [](Layout&, Component* c) {
             const Band b(c);
             return QStringLiteral("%1 %2 %3 %4").arg(int(b.kind())).arg(b.startNewPage()).arg(b.keepTogether()).arg(b.stretched());
         }, QStringLiteral("%1 1 1 1").arg(int(BandKind::MasterData))},
        {"02-groups-nested-aggregates.fr3", "GroupHeader2", [](Layout&, Component* c) {
             return QString::number(int(Band(c).kind())) + QLatin1Char(' ') + Band(c).condition();
         }, QStringLiteral("%1 dsOperacion.\"LOCAL2\"").arg(int(BandKind::GroupHeader))},
        {"06-query-params-dialog.fr3", "Header1", [](Layout&, Component* c) {
             const Band b(c);
             // The last 0 shows that a header does not count as a data band, unlike the
             // DetailData1 band above, where the same call gives 1.
             return QStringLiteral("%1 %2 %3 %4").arg(b.reprintOnNewPage()).arg(b.printOnFirstPage()).arg(b.startNewPage()).arg(b.isDataBand());
         }, "1 1 0 0"},
        {"11-boleto-barcode-picture-script.fr3", "", [](Layout& l, Component*) {
             QStringList names;
             // The slash separates two different properties: dataSetName is "Titulo" while dataSet
             // is empty, so the expected text ends in the slash. It also shows that the page has
             // exactly one band.
             for (const Band& b : page(l).bands()) names << b.name() + QLatin1Char('=') + b.dataSetName() + QLatin1Char('/') + b.dataSet();
             return names.join(QLatin1Char(','));
         }, "MD=Titulo/"},
        // views: loose views on the page, texts, fonts, formats, frames, bar codes
        {"01-simple-list-orders.fr3", "", [](Layout& l, Component*) {
             // Loose views are those placed on the page and not in a band. The expected order, 22,
             // 31, 23, is not sorted by name, so the accessor must not sort either.
             QStringList names;
             for (const View& v : page(l).looseViews()) names << v.name();
             return names.join(QLatin1Char(','));
         }, "Memo22,Memo31,Memo23"},
        {"01-simple-list-orders.fr3", "Memo31", [](Layout&, Component* c) {
             const View v(c);
             const FontSpec f = v.font();
             // The multi-argument form of arg fills %1 and %2 in one pass, so a percent sign
             // inside the memo text cannot be taken for the other's placeholder.
             return QStringLiteral("%1|%2 %3 %4 %5|%6").arg(v.text(), f.name).arg(f.height).arg(f.style).arg(f.color).arg(v.styleName());
         }, "Total order value ($)|Arial -13 1 128|Header"},
        {"08-queries-master-detail-v3.fr3", "Memo3", [](Layout&, Component* c) {
             const View v(c);
             return QStringLiteral("%1 %2 %3 %4 %5").arg(v.text(), v.dataField(), v.dataSetName()).arg(v.frame().typ).arg(v.font().height);
         }, "[dsHead.\"F_PARTNER_NAME\"] F_PARTNER_NAME dsHead 8 -11"},
        {"04-master-detail-subdetail.fr3", "Memo21", [](Layout&, Component* c) {
             const DisplayFormat d = View(c).displayFormat();
             return d.kind + QLatin1Char(' ') + d.formatStr;
         }, "fkDateTime dd/mm/yyyy"},
        {"04-master-detail-subdetail.fr3", "Memo2", [](Layout&, Component* c) {
             const View v(c);
             // A frame type of 15 has all four side bits set, 1 + 2 + 4 + 8. The fill colour is
             // compared as lower-case #rrggbb text.
             return QStringLiteral("%1 %2").arg(v.frame().typ).arg(v.fillColor().name());
         }, "15 #ffa953"},
        {"04-master-detail-subdetail.fr3", "Memo8", [](Layout&, Component* c) { return QString::number(View(c).frame().typ); }, "6"},
        {"04-master-detail-subdetail.fr3", "OS_IMPCLI_ENDERECO", [](Layout&, Component* c) { return QString::number(View(c).displayFormats().size()); }, "2"},
        // a line of its own on some sides of a box framed at the bottom (an invoice of the corpus)
        {"../fr3-corpus/079-kalocomp-invoice.fr3", "Memo3", [](Layout&, Component* c) {
             const FrameSpec f = View(c).frame();
             // Type 8 is the bottom side alone, yet the right side reports its own width of 1.
             // Widths are therefore read for each side whether or not its bit is set in typ.
             return QStringLiteral("%1 %2 %3 %4 %5").arg(f.typ).arg(f.left.width).arg(f.top.width).arg(f.right.width).arg(f.bottom.width);
         }, "8 0.5 0.5 1 0.5"},
        {"../fr3-corpus/017-KonstantinViktorovich-ListkiPrib.fr3", "Memo37", [](Layout&, Component* c) { return QString::number(View(c).allowHtmlTags()); }, "1"},
        {"11-boleto-barcode-picture-script.fr3", "BarCode1", [](Layout&, Component* c) {
             const View v(c);
             return QStringLiteral("%1 %2 %3 %4").arg(int(v.kind())).arg(v.barType(), v.expression(), num(v.left()));
         }, QStringLiteral("%1 bcCode_2_5_interleaved <Titulo.\"CodBarras\"> 140.1299").arg(int(ViewKind::Barcode))},
        {"12-label-barcode-expression-vars.fr3", "BarCode1", [](Layout&, Component* c) {
             const View v(c);
             return QStringLiteral("%1 %2 %3").arg(v.barType(), v.dataField(), v.dataSet());
         }, "bcCode128 CODE_BAR FrdsRelacaoProduto"},
        // queries, their SQL and parameters
        {"06-query-params-dialog.fr3", "dsGetDocs", [](Layout&, Component* c) {
             const Query q(c);
             QStringList ps;
             for (const QueryParam& p : q.params()) ps << p.name + QLatin1Char(':') + p.dataType + QLatin1Char(':') + p.expression;
             // The expected SQL ends in two spaces before the bar, so sql() must return the
             // statement untrimmed. Parameters print as name:type:expression, and the expression
             // keeps its angle brackets.
             return QString::number(int(q.kind())) + QLatin1Char('|') + q.sql() + QLatin1Char('|') + ps.join(QLatin1Char(','));
         }, QStringLiteral("%1|select * from SP_T_DOC_OUT_S(1,:d1,:d2)  |d1:ftDate:<beg_date>,d2:ftDate:<end_date>").arg(int(QueryKind::Fib))},
        {"07-queries-params-big-script.fr3", "", [](Layout& l, Component*) {
             QStringList ps;
             for (const Query& q : l.queries())
                 for (const QueryParam& p : q.params()) ps << q.name() + QLatin1Char('.') + p.name + QLatin1Char(':') + p.dataType + QLatin1Char(':') + p.expression;
             return ps.join(QLatin1Char(','));
         }, "dsHead.DOC_ID:ftInteger:<F_DOC_OUT>,dsBody.DOC_ID:ftInteger:<F_DOC_OUT>"},
        {"08-queries-master-detail-v3.fr3", "", [](Layout& l, Component*) {
             QStringList ps;
             for (const Query& q : l.queries()) {
                 // Prints name@parentClass<master. Nothing follows the sign for dsHead, which has
                 // no master; dsStrings names dsHead as its master, and its own parameter has an
                 // empty expression.
                 ps << q.name() + QLatin1Char('@') + q.component()->parent()->className() + QLatin1Char('<') + q.master();
                 for (const QueryParam& p : q.params()) ps << p.name + QLatin1Char(':') + p.dataType + QLatin1Char(':') + p.expression;
             }
             return ps.join(QLatin1Char(','));
         }, "dsHead@TfrxReportPage<,DOC_ID:ftUnknown:<doc_id>,dsStrings@TfrxReportPage<dsHead,DOC_ID:ftUnknown:"},
        {"09-ibx-query-styles.fr3", "IBXQuery1", [](Layout&, Component* c) {
             const Query q(c);
             // section from index 1 drops everything up to the first line feed, and trimmed
             // removes the line end left at the back. Only the second part of the statement, the
             // ORDER BY clause, is compared.
             return QStringLiteral("%1 %2 %3").arg(int(q.kind())).arg(q.params().size()).arg(q.sql().section(QLatin1Char('\n'), 1).trimmed());
         }, QStringLiteral("%1 0 ORDER BY nom_cliente").arg(int(QueryKind::Ibx))},
        {"10-crosstab-price-map.fr3", "dbCrossMapa", [](Layout& l, Component* c) {
             // A dataset cross-tab on a data band, its field lists split on the stored CRLF.
             const View v(c);
             // split keeps empty parts, so a CRLF at the end of a stored list would count as one
             // more. For CellFields it would show as a trailing plus sign, and the expected
             // "VALOR_UNITARIO+VALOR_TOTAL" has none.
             return QStringLiteral("%1 %2 %3 %4|%5|%6 queries:%7")
                 .arg(int(v.kind()))
                 .arg(c->parent()->name(), v.dataSetName())
                 .arg(c->attr(QStringLiteral("RowFields.Text")).split(QStringLiteral("\r\n")).size())
                 .arg(c->attr(QStringLiteral("ColumnFields.Text")), c->attr(QStringLiteral("CellFields.Text")).split(QStringLiteral("\r\n")).join(QLatin1Char('+')))
                 .arg(l.queries().size());
         }, QStringLiteral("%1 bndMasterDataMapa frdCotacaoCompraFornecedorItem 6|FORNECEDOR|VALOR_UNITARIO+VALOR_TOTAL queries:0").arg(int(ViewKind::CrossTab))},
        {"15-ado-database-table.fr3", "ADOTable1", [](Layout& l, Component* c) {
             // A table component is not counted as a query, even though it sits on the data page:
             // queries() stays empty while findObject still reaches it.
             return QStringLiteral("%1 %2 %3").arg(l.queries().size()).arg(c->attr(QStringLiteral("TableName")), c->parent()->className());
         }, "0 numetran TfrxDataPage"},
    };
    for (const AccessorCase& tc : cases) {
        // The first operand is made a std::string because two char pointers cannot be added. The
        // trace names the row, which the comparison alone would not.
        SCOPED_TRACE(std::string(tc.file) + " " + tc.object);
        // A fresh load for each row keeps rows independent, even when several read the same file.
        auto l = load(QLatin1String(tc.file));
        Component* c = nullptr;
        if (*tc.object) {
            c = l->findObject(QLatin1String(tc.object));
            // This ends the whole test, not just the row, so the rows after a missing object are
            // not run. It also keeps a null component from reaching a reader that expects one.
            ASSERT_TRUE(c);
        }
        EXPECT_EQ(tc.read(*l, c), tc.expected);
    }
}

// Datasets are printed as dataSet=dataSetName and variables as category/name=value, joined in the
// order the layout returns them. An empty part leaves its separator standing: "=dsEmpresa" has no
// dataSet, "/Fecha_desde" no category and "Params/doc_id=" no value.
TEST(LayoutAccessors, DatasetsAndVariablesFromElementsOrRootPropData) {
    struct Case { const char* file; QString datasets; QString variables; };
    const Case cases[] = {
        {"01-simple-list-orders.fr3", "frxDB=frxDBDataset1", ""},
        {"03-groups-aggregates-landscape-v4.fr3", "=frxDBData3", ""},
        {"08-queries-master-detail-v3.fr3", "dsHead=dsHead,dsStrings=dsStrings", "Params/doc_id="},
        {"10-crosstab-price-map.fr3",
         "DMNFe.frdEmpresa=frdEmpresa,frdCotacaoCompra=frdCotacaoCompra,frdCotacaoCompraFornecedor=frdCotacaoCompraFornecedor,"
         "frdCotacaoCompraFornecedorItem=frdCotacaoCompraFornecedorItem", ""},
        {"14-version-0.0-propdata-datasets.fr3", "Form_lk_acc.frxDB_pass=frxDB_pass,Form_lk_acc.frxDB_rnd=frxDB_rnd", ""},
        {"02-groups-nested-aggregates.fr3", "=dsEmpresa,=dsOperacion",
         "/Fecha_desde='01/06/2016',/Fecha_hasta='31/08/2016'"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.file);
        auto l = load(QLatin1String(tc.file));
        QStringList ds, vs;
        for (const DatasetLink& d : l->datasets()) ds << d.dataSet + QLatin1Char('=') + d.dataSetName;
        for (const ReportVariable& v : l->variables()) vs << v.category + QLatin1Char('/') + v.name + QLatin1Char('=') + v.value;
        EXPECT_EQ(ds.join(QLatin1Char(',')), tc.datasets);
        EXPECT_EQ(vs.join(QLatin1Char(',')), tc.variables);
    }
    // Categories and expression values from a Variables element.
    auto l = load(QStringLiteral("12-label-barcode-expression-vars.fr3"));
    EXPECT_EQ(l->variableCategories(), QStringList{QStringLiteral("Local")});
    const QList<ReportVariable> vars = l->variables();
    // Guards the fixed indexes 2 and 4 used below; a shorter list ends the test here.
    ASSERT_GE(vars.size(), 5);
    EXPECT_EQ(vars[2].name, QStringLiteral("Usuario"));
    // The single quotes belong to the value. It is an expression whose result is a string, so
    // stripping them would change its meaning.
    EXPECT_EQ(vars[2].value, QStringLiteral("'Usuário'"));
    EXPECT_EQ(vars[2].category, QStringLiteral("Local"));
    // The value comes back as written, with character references resolved but the expression not
    // evaluated.
    EXPECT_EQ(vars[4].value, QStringLiteral("IIF(<SistemaCodigo> = 2,<FrdsRelacaoProduto.\"ESTOQUE_ALMOX\">,<FrdsRelacaoProduto.\"ESTOQUE\">)"));
    // Styles by name.
    auto s = load(QStringLiteral("01-simple-list-orders.fr3"));
    // The lower-case argument has to find the style stored as "Header", so style lookup ignores
    // case.
    Component* header = s->findStyle(QStringLiteral("header"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->name(), QStringLiteral("Header"));
}

// One page font and three memos in a band without a font of its own: one memo that inherits, one
// that opts out and one with its own settings. The file is built inline so that no other attribute
// can influence the result.
TEST(LayoutAccessors, FontIsInheritedFromBandAndPageUnlessParentFontIsOff) {
    Layout l;
    l.loadFromBytes(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.0\">\n"
        "  <TfrxReportPage Name=\"Page1\" Font.Name=\"Times New Roman\" Font.Height=\"-16\" Font.Style=\"2\">\n"
        "    <TfrxMasterData Name=\"B\">\n"
        "      <TfrxMemoView Name=\"Inherits\" Text=\"a\"/>\n"
        "      <TfrxMemoView Name=\"Own\" ParentFont=\"False\" Text=\"b\"/>\n"
        "      <TfrxMemoView Name=\"Set\" Font.Name=\"Courier New\" Font.Height=\"-12\" Text=\"c\"/>\n"
        "    </TfrxMasterData>\n  </TfrxReportPage>\n</TfrxReport>\n");
    // Neither this memo nor band B sets a font, so the lookup climbs two levels to the page and
    // takes name, height and style from there. Style 2 in the file is fsItalic.
    const FontSpec inherited = View(l.findObject(QStringLiteral("Inherits"))).font();
    EXPECT_EQ(inherited.name, QStringLiteral("Times New Roman"));
    EXPECT_EQ(inherited.height, -16);
    EXPECT_EQ(inherited.style, int(fsItalic));
    // With ParentFont off and no Font attributes, the page font must not leak in; the result is
    // the built-in default, Arial at height -13.
    const FontSpec own = View(l.findObject(QStringLiteral("Own"))).font();
    EXPECT_EQ(own.name, QStringLiteral("Arial"));
    EXPECT_EQ(own.height, -13);
    // Own Font attributes win over the page although ParentFont is not given. A negative height is
    // in pixels at 96 per inch, so -12 becomes 12 * 72 / 96 = 9 points.
    const FontSpec set = View(l.findObject(QStringLiteral("Set"))).font();
    EXPECT_EQ(set.name, QStringLiteral("Courier New"));
    EXPECT_DOUBLE_EQ(set.pointSize(), 9.0);
}

TEST(LayoutAccessors, AllObjectsInDocumentOrderWithExactClasses) {
    auto l = load(QStringLiteral("06-query-params-dialog.fr3"));
    const QList<Component*> all = l->allObjects();
    ASSERT_FALSE(all.isEmpty());
    // The first entry is a page, so the list leaves out the TfrxReport root. A parent comes ahead
    // of what it contains.
    EXPECT_EQ(all.first()->className(), QStringLiteral("TfrxDataPage"));
    EXPECT_EQ(all[1]->name(), QStringLiteral("dsGetDocs"));
    for (const Component* c : all) EXPECT_TRUE(c->className().startsWith(QLatin1String("Tfrx"))) << c->className().toStdString();
    EXPECT_EQ(l->dialogPages().size(), 1);
    // The memo views come in the order they stand in the file.
    QStringList memos;
    for (const Component* c : all)
        if (c->className() == QLatin1String("TfrxMemoView")) memos << c->name();
    // Positions are looked up in the raw file, so the order is checked against something the
    // parser did not produce.
    const QByteArray text = readAll(fr3(QStringLiteral("06-query-params-dialog.fr3")));
    // Starting at -1 makes one comparison serve two purposes: an element at offset 0 or later
    // passes, while indexOf returning -1 for a missing one fails, because -1 is not greater than
    // -1.
    qsizetype last = -1;
    for (const QString& m : memos) {
        // The search relies on Name being the first attribute of the element, with a single space
        // before it.
        const qsizetype at = text.indexOf("<TfrxMemoView Name=\"" + m.toUtf8() + "\"");
        EXPECT_GT(at, last) << m.toStdString();
        last = at;
    }
}

TEST(LayoutEdit, ChangedMemoTextIsTheOnlyDifferenceAndReloads) {
    testsupport::TempDir tmp;
    for (const char* file : {"08-queries-master-detail-v3.fr3", "11-boleto-barcode-picture-script.fr3"}) {
        SCOPED_TRACE(file);
        auto l = load(QLatin1String(file));
        // Serves as the untouched file content; the round-trip test above ties saveToBytes to the
        // bytes on disk.
        const QByteArray original = l->saveToBytes();
        Component* memo = nullptr;
        for (Component* c : l->allObjects())
            if (c->className() == QLatin1String("TfrxMemoView") && !View(c).text().isEmpty()) { memo = c; break; }
        ASSERT_TRUE(memo);
        // Has to be taken before setText, since toXml gives the element's current text and the old
        // form is needed for the replacement below.
        const QString oldRaw = memo->toXml();
        // Mixes Cyrillic letters, angle brackets, quotes, an ampersand and a CRLF, so one value
        // covers both what must be escaped and what must stay as it is.
        const QString newText = QStringLiteral("Итого: <b>\"x\" & y</b>\r\n[Date]");
        View(memo).setText(newText);
        const QByteArray saved = l->saveToBytes();
        // Exactly the memo's element differs, and its new value uses character references.
        QByteArray expected = original;
        // If the old element text did not occur in the file exactly as toXml gives it, nothing
        // would be replaced and the comparison with the saved bytes would fail.
        expected.replace(oldRaw.toUtf8(), memo->toXml());
        EXPECT_EQ(saved, expected);
        // Markup characters and line ends are written as decimal references, the Cyrillic letters
        // as they are. CR and LF need this because XML readers normalise a raw line break in an
        // attribute to spaces.
        EXPECT_TRUE(memo->toXml().contains("Итого: &#60;b&#62;&#34;x&#34; &#38; y&#60;/b&#62;&#13;&#10;[Date]"));
        l->saveToFile(tmp.file(QStringLiteral("m.fr3")));
        Layout again;
        again.loadFromFile(tmp.file(QStringLiteral("m.fr3")));
        EXPECT_EQ(View(again.findObject(memo->name())).text(), newText);
    }
}

// Adds a band and a memo inside it to one file with LF and one with CRLF line ends, checks the
// text written, reloads it, then removes the band and expects the original bytes.
TEST(LayoutEdit, AddedBandAndMemoAreIndentedLikeTheirSiblingsAndReload) {
    struct Case { const char* file; const char* eol; };
    for (const Case& tc : {Case{"14-version-0.0-propdata-datasets.fr3", "\n"}, Case{"11-boleto-barcode-picture-script.fr3", "\r\n"}}) {
        SCOPED_TRACE(tc.file);
        auto l = load(QLatin1String(tc.file));
        ReportPage page = l->pages().value(0);
        ASSERT_TRUE(page);
        // Without an index addChild appends, so the band becomes the last one on its page, as the
        // check after the reload confirms.
        Component* band = page.component()->addChild(bandClassName(BandKind::GroupHeader), QStringLiteral("NewGroup"));
        band->setAttr(QStringLiteral("Condition"), QStringLiteral("ds.\"KEY\""));
        band->setNumber(QStringLiteral("Height"), 22.67718);
        Component* memo = band->addChild(QStringLiteral("TfrxMemoView"), QStringLiteral("NewMemo"));
        View(memo).setText(QStringLiteral("Группа [ds.\"KEY\"]"));
        memo->setBoolean(QStringLiteral("WordWrap"), false);
        const QByteArray saved = l->saveToBytes();
        const QByteArray eol(tc.eol);
        // Each level is indented by two spaces: the page by 2, the new band by 4 and the memo
        // within it by 6. The line end in front must be the file's own.
        const QByteArray bandIndent = eol + "    <TfrxGroupHeader Name=\"NewGroup\"";
        EXPECT_TRUE(saved.contains(bandIndent)) << saved.right(600).toStdString();
        EXPECT_TRUE(saved.contains(eol + "      <TfrxMemoView Name=\"NewMemo\"")) << saved.right(600).toStdString();
        if (eol == "\r\n") {
            // Each CRLF contains one LF, so equal counts mean that no bare LF was written among
            // the new lines.
            EXPECT_EQ(saved.count("\n"), saved.count("\r\n"));
        }
        const char sep = l->decimalSeparator();
        // The number has to use the separator the file already uses, and all five decimals must be
        // kept, or the height read back below would differ from 22.67718.
        EXPECT_TRUE(saved.contains(QByteArray("Height=\"22") + sep + "67718\""));

        Layout again;
        again.loadFromBytes(saved);
        Band b(again.findObject(QStringLiteral("NewGroup")));
        ASSERT_TRUE(b);
        EXPECT_EQ(b.kind(), BandKind::GroupHeader);
        EXPECT_EQ(b.condition(), QStringLiteral("ds.\"KEY\""));
        EXPECT_DOUBLE_EQ(b.height(), 22.67718);
        ASSERT_EQ(b.views().size(), 1);
        EXPECT_EQ(b.views()[0].text(), QStringLiteral("Группа [ds.\"KEY\"]"));
        EXPECT_FALSE(b.views()[0].wordWrap());
        EXPECT_EQ(again.pages()[0].bands().last().name(), QStringLiteral("NewGroup"));
        // Removing it again gives the original file back.
        again.pages()[0].component()->removeChild(b.component());
        // For the bytes to match, removeChild must take away the memo inside the band as well as
        // the line break and indentation that were added with them.
        EXPECT_EQ(again.saveToBytes(), readAll(fr3(QLatin1String(tc.file))));
    }
}

// Swaps a component for one of another class under the same name and at the same position, then
// checks the result after a reload.
TEST(LayoutEdit, QueryReplacedByAPlainDatasetInItsPlace) {
    auto l = load(QStringLiteral("08-queries-master-detail-v3.fr3"));
    Component* query = l->findObject(QStringLiteral("dsHead"));
    ASSERT_TRUE(query);
    Component* page = query->parent();
    const int at = page->indexOf(query);
    // Inserting at the query's own index pushes the query one place down. For a moment two
    // components are called dsHead, so the removal below goes by pointer and not by name.
    Component* ds = page->addChild(QStringLiteral("TfrxDBDataset"), QStringLiteral("dsHead"), at);
    ds->setAttr(QStringLiteral("UserName"), QStringLiteral("Шапка"));
    page->removeChild(query);

    Layout again;
    again.loadFromBytes(l->saveToBytes());
    ASSERT_EQ(again.queries().size(), 1);
    EXPECT_EQ(again.queries()[0].name(), QStringLiteral("dsStrings"));
    // The lower-case name must still find dsHead, so object lookup ignores case. What it finds now
    // is the dataset, as the class check shows.
    const DbDataset back(again.findObject(QStringLiteral("dshead")));
    ASSERT_TRUE(back);
    EXPECT_EQ(back.className(), QStringLiteral("TfrxDBDataset"));
    EXPECT_EQ(back.userName(), QStringLiteral("Шапка"));
    // With the query gone, the replacement still holds the index the query had, so its neighbours
    // keep their order.
    EXPECT_EQ(again.pages()[0].component()->indexOf(back.component()), at);
}

// The memo text may sit in one of four attributes. text() must find it in whichever is present,
// and setText must write to that same attribute and not add a second one.
TEST(LayoutAccessors, MemoTextFromTheAttributeEachVersionWrites) {
    struct Case { const char* attr; const char* raw; QString text; };
    // The raw values also run through the forms of reference the parser must resolve: decimal,
    // named and hexadecimal, such as &#x41; for A, next to plain UTF-8 bytes.
    const Case cases[] = {
        {"Text", "a&#13;&#10;[b]", QStringLiteral("a\r\n[b]")},
        {"Memo.UTF8W", "\xd0\x90&#34;", QStringLiteral("А\"")},
        {"Memo.UTF8", "x&amp;y", QStringLiteral("x&y")},
        {"Memo.Text", "&#x41;&lt;", QStringLiteral("A<")},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.attr);
        Layout l;
        // The input has neither an XML declaration nor a version, so the attribute has to be
        // chosen by its presence alone.
        l.loadFromBytes(QByteArray("<TfrxReport><TfrxReportPage><TfrxMemoView Name=\"M\" ") + tc.attr + "=\"" + tc.raw
                        + "\"/></TfrxReportPage></TfrxReport>");
        View m(l.findObject(QStringLiteral("M")));
        EXPECT_EQ(m.text(), tc.text);
        m.setText(QStringLiteral("new"));
        EXPECT_EQ(m.component()->attr(QLatin1String(tc.attr)), QStringLiteral("new"));
        // Name and the text attribute make two. A third would mean that setText had stored the new
        // text beside the old one.
        EXPECT_EQ(m.component()->attrCount(), 2);
    }
}

// Written values must look like the rest of the file. The three fixtures differ in decimal comma
// or point and in "True" or "true", and the setters have to follow each.
TEST(LayoutEdit, WrittenValuesFollowTheLayoutsSeparatorAndBooleanSpelling) {
    struct Case { const char* file; const char* number; const char* boolean; };
    for (const Case& tc : {Case{"04-master-detail-subdetail.fr3", "12,5", "True"},
                           Case{"02-groups-nested-aggregates.fr3", "12.5", "True"},
                           Case{"08-queries-master-detail-v3.fr3", "12,5", "true"}}) {
        SCOPED_TRACE(tc.file);
        auto l = load(QLatin1String(tc.file));
        Component* page = l->pages()[0].component();
        page->setNumber(QStringLiteral("LeftMargin"), 12.5);
        page->setBoolean(QStringLiteral("TitleBeforeHeader"), true);
        EXPECT_EQ(page->attr(QStringLiteral("LeftMargin")), QLatin1String(tc.number));
        EXPECT_EQ(page->attr(QStringLiteral("TitleBeforeHeader")), QLatin1String(tc.boolean));
        // Reading back through the typed accessor shows that the comma form is parsed as well as
        // written. 12.5 has an exact binary form, so no rounding enters.
        EXPECT_DOUBLE_EQ(ReportPage(page).leftMargin(), 12.5);
    }
    // A layout that was never loaded has no file to imitate. It already owns an empty TfrxReport
    // root, written as a self-closing tag, and spells booleans "True".
    Layout fresh;
    fresh.setDotMatrixReport(true);
    EXPECT_TRUE(fresh.dotMatrixReport());
    EXPECT_TRUE(fresh.saveToBytes().contains("<TfrxReport DotMatrixReport=\"True\"/>"));
}

TEST(LayoutRead, AnsiBytesInAUtf8FileAreReadInTheAnsiCodePageAndKept) {
    // The code page is global state, so the old one is kept here and put back in the last line;
    // otherwise later tests in the same process would read ANSI text as windows-1251.
    const QString previous = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("windows-1251")));
    // "По умолчанию" in windows-1251 inside a file that declares UTF-8; Text is proper UTF-8.
    const QByteArray bytes =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TfrxReport Version=\"4.7\" PrintOptions.Printer=\""
        "\xcf\xee \xf3\xec\xee\xeb\xf7\xe0\xed\xe8\xfe\">\r\n"
        "  <TfrxReportPage Name=\"P\"><TfrxMemoView Name=\"M\" Text=\"\xd0\x98\xd1\x82\xd0\xbe\xd0\xb3\xd0\xbe\"/></TfrxReportPage>\r\n"
        "</TfrxReport>";
    Layout l;
    l.loadFromBytes(bytes);
    EXPECT_EQ(l.root()->attr(QStringLiteral("PrintOptions.Printer")), QStringLiteral("По умолчанию"));
    EXPECT_EQ(View(l.findObject(QStringLiteral("M"))).text(), QStringLiteral("Итого"));
    // The printer name must go back in its original single-byte form; encoding it anew as UTF-8
    // would change a file nobody edited.
    EXPECT_EQ(l.saveToBytes(), bytes);
    SetAnsiCodePage(previous);
}

TEST(LayoutRead, MalformedInputRaisesWithTheLine) {
    struct Case { QByteArray xml; const char* message; };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<TfrxReport>\n  <TfrxReportPage>\n</TfrxReport>", "line 4: end tag TfrxReport does not match TfrxReportPage"},
        {"<TfrxReport A=\"1\" B=2/>", "line 1: quoted value expected for attribute B"},
        {"<?xml version=\"1.0\"?>\n\n<TfrxReport A=\"1\"\n", "line 4: unexpected end of file"},
        {"just text", "no root element"},
    };
    for (const Case& tc : cases) {
        Layout l;
        try {
            l.loadFromBytes(tc.xml);
            // Reached only when the load did not throw; without it, accepting bad input would go
            // unnoticed.
            ADD_FAILURE() << "accepted: " << tc.xml.toStdString();
        } catch (const EXmlError& e) {
            // Only a part of the message is compared, so text around it may change while the line
            // number and the reason stay fixed.
            EXPECT_TRUE(e.Message().contains(QLatin1String(tc.message))) << e.Message().toStdString();
        }
        // A failed load leaves the previous document in place.
        EXPECT_EQ(l.root()->className(), QStringLiteral("TfrxReport"));
    }
    Layout l;
    // A file that cannot be opened raises its own exception type, so callers can tell it from
    // malformed content.
    EXPECT_THROW(l.loadFromFile(testsupport::fixturePath(QStringLiteral("fr3/missing.fr3"))), EFOpenError);
}
