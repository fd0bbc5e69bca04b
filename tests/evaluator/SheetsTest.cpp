// ConvertExcelToCSVFile over workbooks written here with libxlsxwriter: the active sheet's used
// range as displayed values, and the reported failure for files that are no workbooks.
#include <xlsxwriter.h>

#include "EvalTestSupport.h"

namespace {

class Sheets : public EvalFixture {
protected:
    void SetUp() override
    {
        EvalFixture::SetUp();
        gf->StartPath = dir.path();
    }
    void convert(const QString& book, const QString& target)
    {
        trace.clear();
        const QString expr = QStringLiteral("ConvertExcelToCSVFile({%1}, {%2}, {%1}, {%3})").arg(dir.path(), book, target);
        ASSERT_TRUE(ev->Evaluate(expr)) << ev->ErrorMsg.toStdString();
    }
    // Trace lines that also went to the error log.
    QStringList reports() const
    {
        QStringList out;
        for (const QString& t : trace)
            if (logLines().contains(t))
                out << t;
        return out;
    }
};

TEST_F(Sheets, TheActiveSheetBecomesCommaSeparatedValues)
{
    const QByteArray file = dir.file(QStringLiteral("book.xlsx")).toUtf8();
    lxw_workbook* wb = workbook_new(file.constData());
    lxw_worksheet* cover = workbook_add_worksheet(wb, "Cover");
    worksheet_write_string(cover, 0, 0, "not this sheet", nullptr);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Data");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    lxw_format* percent = workbook_add_format(wb);
    format_set_num_format_index(percent, 9);
    // The used range starts at B2: nothing is written for the empty first row and column.
    worksheet_write_string(ws, 1, 1, "name", nullptr);
    worksheet_write_string(ws, 1, 2, "amount", nullptr);
    worksheet_write_string(ws, 1, 3, "when", nullptr);
    worksheet_write_string(ws, 1, 4, "note", nullptr);
    worksheet_write_string(ws, 2, 1, "Ann", nullptr);
    worksheet_write_number(ws, 2, 2, 1234.5, money);
    lxw_datetime when = {2024, 3, 15, 0, 0, 0};
    worksheet_write_datetime(ws, 2, 3, &when, date);
    worksheet_write_string(ws, 2, 4, "a, \"quoted\" note", nullptr);
    worksheet_write_string(ws, 3, 1, "Bob", nullptr);
    worksheet_write_number(ws, 3, 2, 7, nullptr);
    worksheet_write_boolean(ws, 3, 4, 1, nullptr);
    worksheet_write_number(ws, 4, 2, 0.25, percent);
    worksheet_write_string(ws, 5, 1, "two\nlines", nullptr);
    worksheet_write_number(ws, 5, 2, -0.5, nullptr);
    worksheet_activate(ws);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    convert(QStringLiteral("book.xlsx"), QStringLiteral("out.csv"));
    EXPECT_TRUE(reports().isEmpty()) << reports().join(u'\n').toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("out.csv")),
              QByteArray("name,amount,when,note\r\n"
                         "Ann,\"1,234.50\",15/03/2024,\"a, \"\"quoted\"\" note\"\r\n"
                         "Bob,7,,TRUE\r\n"
                         ",25%,,\r\n"
                         "\"two\nlines\",-0.5,,\r\n"));
}

TEST_F(Sheets, FilesThatAreNoWorkbooksAreReported)
{
    dir.write(QStringLiteral("out.csv"), "kept");
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"broken.xlsx", QByteArray("PK\x03\x04 this is no package"), "The workbook cannot be read"},
        {"broken.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 short", 14), "The workbook cannot be read"},
        {"text.xlsx", "name,amount\r\n", "is not a workbook"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(QString::fromLatin1(c.name), c.bytes);
        convert(QString::fromLatin1(c.name), QStringLiteral("out.csv"));
        ASSERT_EQ(reports().size(), 1);
        EXPECT_TRUE(reports().first().startsWith(QStringLiteral("ConvertExcelToCSVFile Error : "))) << reports().first().toStdString();
        EXPECT_TRUE(reports().first().contains(QString::fromLatin1(c.says))) << reports().first().toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("out.csv")), QByteArray("kept"));
    }
    convert(QStringLiteral("missing.xlsx"), QStringLiteral("out.csv"));
    EXPECT_EQ(reports().size(), 1);
}

}  // namespace
