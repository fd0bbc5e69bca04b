// The plain program of the list benchmarks: the list's query read into formatted strings, then
// every string drawn at its point with QPainter on QPdfWriter.
#include "PlainList.h"
#include "PlainPdf.h"
#include <QDate>
#include <QFontMetricsF>
#include <QLocale>
#include <QSqlQuery>
#include <QStringList>
#include <malloc.h>

namespace benchchild {

// Builds the list's query and report layout, and prints the same list by hand as the yardstick for
// the report. listSql feeds both: listLayout puts it into the layout template, plainList executes
// it. plainList first reads all rows into formatted strings, then paginates by arithmetic and
// draws them through PlainPdf, with Advances giving the text widths and ascents. The positions and
// formats in plainList repeat those of the template, so a change to one needs the same change in
// the other.
QString listSql(int rows) {
    // arg replaces only %1: the modulo signs are followed by a space and so are not place markers.
    return QStringLiteral("select n as id, 'Customer ' || n as name, 'City ' || (n % 50) as city, n * 3.75 as amount, "
                          "date '2020-01-01' + n as since, (n % 3 = 0) as active from generate_series(1, %1) n order by n").arg(rows);
}

namespace {

// The words between percent signs are filled in by listLayout. %EVENT% and %FILL% stand directly
// behind an attribute, so their replacements begin with a space.
const char kLayout[] = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%SCRIPT%">
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000">
    <TfrxADOQuery Name="Rows" UserName="Rows" SQL.Text="%SQL%"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxPageHeader Name="PageHeader1" Height="24" Left="0" Top="16" Width="718">
      <TfrxMemoView Name="MemoTitle" Left="0" Top="0" Width="400" Height="20" Font.Height="-16" Font.Name="Arial" Font.Style="1" Text="Customer list"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Height="18" Left="0" Top="60" Width="718" DataSet="Rows" DataSetName="Rows"%EVENT%%FILL%>
      <TfrxMemoView Name="M1" Left="0" Top="0" Width="60" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" DisplayFormat.FormatStr="%d" DisplayFormat.Kind="fkNumeric" Text="[Rows.&#34;id&#34;]"/>
      <TfrxMemoView Name="M2" Left="70" Top="0" Width="180" Height="18" Font.Height="-13" Font.Name="Arial" Text="[Rows.&#34;name&#34;]"/>
      <TfrxMemoView Name="M3" Left="260" Top="0" Width="120" Height="18" Font.Height="-13" Font.Name="Arial" Text="[Rows.&#34;city&#34;]"/>
      <TfrxMemoView Name="M4" Left="390" Top="0" Width="110" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" DisplayFormat.FormatStr="#,##0.00" DisplayFormat.Kind="fkNumeric" Text="[Rows.&#34;amount&#34;]"/>
      <TfrxMemoView Name="M5" Left="510" Top="0" Width="100" Height="18" Font.Height="-13" Font.Name="Arial" DisplayFormat.FormatStr="dd.mm.yyyy" DisplayFormat.Kind="fkDateTime" Text="[Rows.&#34;since&#34;]"/>
      <TfrxMemoView Name="M6" Left="620" Top="0" Width="60" Height="18" Font.Height="-13" Font.Name="Arial" DisplayFormat.FormatStr="no,yes" DisplayFormat.Kind="fkBoolean" Text="[Rows.&#34;active&#34;]"/>
    </TfrxMasterData>
    <TfrxPageFooter Name="PageFooter1" Height="20" Left="0" Top="120" Width="718">
      <TfrxMemoView Name="MemoPage" Left="500" Top="0" Width="200" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" Text="Page [Page#] of [TotalPages#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>
)";

const char kNoScript[] = "begin&#13;&#10;&#13;&#10;end.";
// The procedure's name must match the one listLayout writes into OnBeforePrint. Both branches set
// Visible, so no row depends on what an earlier one left. Amounts are n * 3.75, so row 26 (97.50)
// hides the memo and row 27 (101.25) is the first to show it.
const char kScript[] = "procedure MasterData1OnBeforePrint(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;"
                       "  if &#60;Rows.&#34;amount&#34;&#62; &#62; 100 then M6.Visible := True else M6.Visible := False;&#13;&#10;"
                       "end;&#13;&#10;&#13;&#10;begin&#13;&#10;end.";

// Advances of the ASCII characters of one font, asked of the metrics once each: with kerning
// off a text's width is the sum of its characters' advances.
class Advances {
public:
    // Fills the entries 0x20 to 0x7E, the last one the array has; the control characters below
    // stay 0 and width does not read them.
    explicit Advances(const QFont& font) : fm_(font) {
        for (char16_t c = 0x20; c < 0x7F; ++c) ascii_[c] = fm_.horizontalAdvance(QChar(c));
    }
    double width(const QString& text) const {
        double w = 0;
        for (const QChar c : text) {
            // One character outside the table sends the whole text to the metrics, dropping the
            // partial sum.
            if (c.unicode() < 0x20 || c.unicode() >= 0x7F) return fm_.horizontalAdvance(text);
            w += ascii_[c.unicode()];
        }
        return w;
    }
    double ascent() const { return fm_.ascent(); }
    double advanceOf(const QString& text) const { return fm_.horizontalAdvance(text); }

private:
    QFontMetricsF fm_;
    double ascii_[0x7F] = {};
};

}  // namespace

QByteArray listLayout(int rows, bool withScript, const QString& gradient) {
    const QByteArray fill = gradient.isEmpty() ? QByteArray()
                                               : " FillType=\"ftGradient\" Fill.StartColor=\"16777215\" Fill.EndColor=\"12632256\" "
                                                 "Fill.GradientStyle=\"" + gradient.toLatin1() + "\"";
    // The query goes into a double-quoted XML attribute unescaped, which works because it holds no
    // double quote, ampersand or less-than sign.
    return QByteArray(kLayout)
        .replace("%SQL%", listSql(rows).toUtf8())
        .replace("%SCRIPT%", withScript ? kScript : kNoScript)
        .replace("%EVENT%", withScript ? " OnBeforePrint=\"MasterData1OnBeforePrint\"" : "")
        .replace("%FILL%", fill);
}

// These settings hold for the whole process. Blocks below 32 MiB come from the heap instead of
// their own mappings, the heap grows with 16 MiB to spare, and free memory at its top goes back to
// the system only beyond 256 MiB.
void useProgramAllocator() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}

int plainList(QSqlDatabase& db, const QString& file, int rowCount) {
    const QLocale en(QLocale::English);
    QSqlQuery q(db);
    // Must be set before exec; the rows are read once, in order, so the driver need not keep them
    // for going back.
    q.setForwardOnly(true);
    if (!q.exec(listSql(rowCount))) return 0;
    QStringList cells[6];
    for (QStringList& c : cells) c.reserve(rowCount);
    while (q.next()) {
        cells[0] << QString::number(q.value(0).toInt());
        cells[1] << q.value(1).toString();
        cells[2] << q.value(2).toString();
        // The English locale groups thousands as the layout's #,##0.00 does: row 1000 gives
        // 3,750.00.
        cells[3] << en.toString(q.value(3).toDouble(), 'f', 2);
        cells[4] << q.value(4).toDate().toString(QStringLiteral("dd.MM.yyyy"));
        cells[5] << (q.value(5).toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    // The rows actually read decide the pagination, not rowCount. They are all read before drawing
    // because each footer names the total page count.
    const int count = int(cells[0].size());
    // Page pixels at 96 dpi: 10 mm margins, a 24 px header, 18 px rows, a 20 px footer; each
    // memo's text starts 2 px in from its sides and 1 px below its top.
    const double margin = 10 * 96 / 25.4;
    const double pageHeight = 297 * 96 / 25.4;
    // About 1122.5 - 75.6 - 44 = 1002.9 px remain for rows, which holds 55 whole rows of 18 px.
    const int perPage = int((pageHeight - 2 * margin - 24 - 20) / 18);
    // Rounds up: 110 rows take 2 pages, 111 take 3. An empty result still prints one page with
    // title and footer.
    const int pageCount = qMax(1, (count + perPage - 1) / perPage);
    PlainPdf pdf(file);
    QPainter& p = pdf.painter;
    const QFont title = PlainPdf::font(16, true), body = PlainPdf::font(13);
    const Advances titleFm(title), bodyFm(body);
    // drawText takes the baseline, so the ascent is added to the top of the text.
    const double titleBase = margin + 1 + titleFm.ascent();
    const double bodyAscent = 1 + bodyFm.ascent();
    const double footerBase = pageHeight - margin - 20 + bodyAscent;
    // Left edges of the left-aligned texts; right edges of the right-aligned ones (id, amount).
    const double lefts[6] = {0, margin + 72, margin + 262, 0, margin + 512, margin + 622};
    // Left plus width minus the 2 px inset: 0 + 60 - 2 for the id, 390 + 110 - 2 for the amount.
    const double rightId = margin + 58, rightAmount = margin + 498;
    for (int page = 0; page < pageCount; ++page) {
        // The writer starts on its first page, so only later pages need a break.
        if (page > 0) pdf.writer.newPage();
        p.setFont(title);
        p.drawText(QPointF(margin + 2, titleBase), QStringLiteral("Customer list"));
        p.setFont(body);
        double base = margin + 24 + bodyAscent;
        const int last = qMin(count, (page + 1) * perPage);
        for (int r = page * perPage; r < last; ++r, base += 18) {
            p.drawText(QPointF(rightId - bodyFm.width(cells[0][r]), base), cells[0][r]);
            for (int col : {1, 2}) p.drawText(QPointF(lefts[col], base), cells[col][r]);
            p.drawText(QPointF(rightAmount - bodyFm.width(cells[3][r]), base), cells[3][r]);
            for (int col : {4, 5}) p.drawText(QPointF(lefts[col], base), cells[col][r]);
        }
        const QString footer = QStringLiteral("Page %1 of %2").arg(page + 1).arg(pageCount);
        // The right edge is 500 + 200 - 2 = 698.
        p.drawText(QPointF(margin + 698 - bodyFm.advanceOf(footer), footerBase), footer);
    }
    // end finishes the document; if it fails, the result is 0, as for a failed query.
    return p.end() ? pageCount : 0;
}

}  // namespace benchchild
