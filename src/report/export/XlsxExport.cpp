// XLSX workbook through libxlsxwriter.
#include "XlsxExport.h"
#include "ExportPictures.h"
#include "SheetGrid.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <xlsxwriter.h>
#include <cstdio>
#include <list>
#include <map>

namespace rpt {

namespace {

// The number format that shows a number as its report text did: "#,##0.00" for "1,234.50".
QString numberFormat(const QString& text) {
    const QString s = text.trimmed();
    const int dec = s.indexOf(FormatSettings.DecimalSeparator);
    const int decimals = dec < 0 ? 0 : int(s.size()) - dec - 1;
    QString f = s.contains(FormatSettings.ThousandSeparator) && FormatSettings.ThousandSeparator != FormatSettings.DecimalSeparator
                    ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (decimals > 0) f += u'.' + QString(decimals, u'0');
    return f;
}

class Workbook {
public:
    Workbook(const QString& file) {
        lxw_workbook_options opts{};
        opts.constant_memory = LXW_TRUE;   // rows go to the file as they are written
        const QByteArray name = QFile::encodeName(file);
        wb_ = workbook_new_opt(name.constData(), &opts);
        if (!wb_) throw EFOpenError(QStringLiteral("Cannot create file \"%1\"").arg(QDir::toNativeSeparators(file)));
    }
    ~Workbook() {
        if (wb_) workbook_close(wb_);
    }
    lxw_workbook* get() { return wb_; }
    void close() {
        const lxw_error e = workbook_close(wb_);
        wb_ = nullptr;
        if (e != LXW_NO_ERROR) throw EInOutError(QStringLiteral("Cannot write the workbook: %1").arg(QString::fromUtf8(lxw_strerror(e))));
    }

    lxw_format* format(const TextItem& t, const QString& numFormat) {
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8").arg(t.font.family).arg(t.font.pixelSize)
                                .arg(int(t.font.bold) | int(t.font.italic) << 1 | int(t.font.underline) << 2)
                                .arg(int(t.hAlign)).arg(int(t.vAlign)).arg(t.color.name()).arg(numFormat).arg(t.lines.size() > 1);
        auto it = formats_.find(key);
        if (it != formats_.end()) return it->second;
        lxw_format* f = workbook_add_format(wb_);
        keep_.push_back(t.font.family.toUtf8());
        format_set_font_name(f, keep_.back().constData());
        format_set_font_size(f, t.font.pixelSize * 0.75);
        if (t.font.bold) format_set_bold(f);
        if (t.font.italic) format_set_italic(f);
        if (t.font.underline) format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (t.font.strikeOut) format_set_font_strikeout(f);
        format_set_font_color(f, lxw_color_t(t.color.rgb() & 0xFFFFFF));
        format_set_align(f, t.hAlign == HAlign::Right ? LXW_ALIGN_RIGHT : t.hAlign == HAlign::Center ? LXW_ALIGN_CENTER
                             : t.hAlign == HAlign::Justify ? LXW_ALIGN_JUSTIFY : LXW_ALIGN_LEFT);
        format_set_align(f, t.vAlign == VAlign::Center ? LXW_ALIGN_VERTICAL_CENTER : t.vAlign == VAlign::Bottom ? LXW_ALIGN_VERTICAL_BOTTOM
                                                                                               : LXW_ALIGN_VERTICAL_TOP);
        if (t.lines.size() > 1) format_set_text_wrap(f);
        if (!numFormat.isEmpty()) {
            keep_.push_back(numFormat.toUtf8());
            format_set_num_format(f, keep_.back().constData());
        }
        formats_.emplace(key, f);
        return f;
    }
    // Bytes and texts libxlsxwriter refers to until the workbook is closed.
    const QByteArray& keep(QByteArray bytes) {
        keep_.push_back(std::move(bytes));
        return keep_.back();
    }

private:
    lxw_workbook* wb_ = nullptr;
    std::map<QString, lxw_format*> formats_;
    std::list<QByteArray> keep_;
};

void check(lxw_error e) {
    if (e != LXW_NO_ERROR) throw EInOutError(QStringLiteral("Cannot write the workbook: %1").arg(QString::fromUtf8(lxw_strerror(e))));
}

void writeSheet(Workbook& book, const SheetGrid& g) {
    lxw_worksheet* ws = workbook_add_worksheet(book.get(), book.keep(g.name.toUtf8()).constData());
    if (!ws) throw EInOutError(QStringLiteral("Cannot write the workbook: no worksheet"));
    for (size_t c = 0; c < g.colWidth.size(); ++c)
        check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::max(1.0, g.colWidth[c]) / 7.0, nullptr));
    // Page breaks and pictures before the rows: in constant-memory mode rows are final once left.
    std::vector<lxw_row_t> breaks;
    for (int r : g.breakRows)
        if (r > 0 && breaks.size() < 1023) breaks.push_back(lxw_row_t(r));
    breaks.push_back(0);
    if (breaks.size() > 1) check(worksheet_set_h_pagebreaks(ws, breaks.data()));
    for (const SheetPicture& p : g.pictures) {
        const QByteArray& png = book.keep(pngBytes(p.image));
        lxw_image_options o{};
        o.x_offset = int32_t(std::lround(p.offset.x()));
        o.y_offset = int32_t(std::lround(p.offset.y()));
        o.x_scale = p.size.width() / std::max(1, p.image.width());
        o.y_scale = p.size.height() / std::max(1, p.image.height());
        o.object_position = LXW_OBJECT_MOVE_DONT_SIZE;
        check(worksheet_insert_image_buffer_opt(ws, lxw_row_t(p.row), lxw_col_t(p.col),
                                                reinterpret_cast<const unsigned char*>(png.constData()), size_t(png.size()), &o));
    }
    size_t next = 0;
    for (size_t r = 0; r < g.rowHeight.size(); ++r) {
        check(worksheet_set_row(ws, lxw_row_t(r), std::max(1.0, g.rowHeight[r]) * 0.75, nullptr));
        for (; next < g.cells.size() && g.cells[next].row == int(r); ++next) {
            const SheetCell& cell = g.cells[next];
            const QString number = spreadsheetNumber(cell.text);
            if (!number.isEmpty()) {
                check(worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(cell.col), number.toDouble(),
                                             book.format(*cell.item, numberFormat(cell.text))));
            } else {
                const QByteArray text = xmlText(cell.text).toUtf8();
                check(worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(cell.col), text.constData(), book.format(*cell.item, {})));
            }
        }
    }
}

}  // namespace

void exportXlsx(const PreparedReport& report, const ExportOptions& options, const WorkbookSettings& settings) {
    const QString target = exportTarget(options);
    QTemporaryFile temp(QFileInfo(target).absolutePath() + QStringLiteral("/.xlsx-XXXXXX"));
    if (!temp.open())
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), temp.errorString()));
    temp.close();
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    {
        Workbook book(temp.fileName());
        const QByteArray title = report.title.toUtf8(), author = report.author.toUtf8();
        lxw_doc_properties props{};
        props.title = const_cast<char*>(title.constData());
        props.author = const_cast<char*>(author.constData());
        check(workbook_set_properties(book.get(), &props));
        for (const SheetGrid& g : buildSheets(report, {.singleSheet = true, .pageBreaks = settings.pageBreaks,
                                                       .keepEmptyRows = settings.emptyLines, .pictures = settings.pictures}))
            writeSheet(book, g);
        book.close();
    }
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw EInOutError(QStringLiteral("Cannot write file \"%1\"").arg(QDir::toNativeSeparators(target)));
    temp.setAutoRemove(false);
    finishExport(options, target);
}

}  // namespace rpt
