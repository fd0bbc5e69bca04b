// XLSX workbook through libxlsxwriter.
#include "XlsxExport.h"
#include "ExportPictures.h"
#include "SheetGrid.h"
#include "LoadedLibrary.h"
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

// libxlsxwriter is loaded at the first workbook (see LoadedLibrary.h).
struct XlsxLibrary {
    decltype(&::workbook_new_opt) workbook_new_opt = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_set_properties) workbook_set_properties = nullptr;
    decltype(&::format_set_font_name) format_set_font_name = nullptr;
    decltype(&::format_set_font_size) format_set_font_size = nullptr;
    decltype(&::format_set_bold) format_set_bold = nullptr;
    decltype(&::format_set_italic) format_set_italic = nullptr;
    decltype(&::format_set_underline) format_set_underline = nullptr;
    decltype(&::format_set_font_strikeout) format_set_font_strikeout = nullptr;
    decltype(&::format_set_font_color) format_set_font_color = nullptr;
    decltype(&::format_set_align) format_set_align = nullptr;
    decltype(&::format_set_text_wrap) format_set_text_wrap = nullptr;
    decltype(&::format_set_num_format) format_set_num_format = nullptr;
    decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
    decltype(&::worksheet_set_h_pagebreaks) worksheet_set_h_pagebreaks = nullptr;
    decltype(&::worksheet_insert_image_buffer_opt) worksheet_insert_image_buffer_opt = nullptr;
    decltype(&::worksheet_set_row) worksheet_set_row = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;
};

const XlsxLibrary& xlsxLibrary() {
    return LoadedLibrary::table<XlsxLibrary>(RIVLET_LIBXLSXWRITER, [](const LoadedLibrary& lib, XlsxLibrary& t) {
        lib.bind(t.workbook_new_opt, "workbook_new_opt");
        lib.bind(t.workbook_close, "workbook_close");
        lib.bind(t.workbook_add_format, "workbook_add_format");
        lib.bind(t.workbook_add_worksheet, "workbook_add_worksheet");
        lib.bind(t.workbook_set_properties, "workbook_set_properties");
        lib.bind(t.format_set_font_name, "format_set_font_name");
        lib.bind(t.format_set_font_size, "format_set_font_size");
        lib.bind(t.format_set_bold, "format_set_bold");
        lib.bind(t.format_set_italic, "format_set_italic");
        lib.bind(t.format_set_underline, "format_set_underline");
        lib.bind(t.format_set_font_strikeout, "format_set_font_strikeout");
        lib.bind(t.format_set_font_color, "format_set_font_color");
        lib.bind(t.format_set_align, "format_set_align");
        lib.bind(t.format_set_text_wrap, "format_set_text_wrap");
        lib.bind(t.format_set_num_format, "format_set_num_format");
        lib.bind(t.worksheet_set_column, "worksheet_set_column");
        lib.bind(t.worksheet_set_h_pagebreaks, "worksheet_set_h_pagebreaks");
        lib.bind(t.worksheet_insert_image_buffer_opt, "worksheet_insert_image_buffer_opt");
        lib.bind(t.worksheet_set_row, "worksheet_set_row");
        lib.bind(t.worksheet_write_number, "worksheet_write_number");
        lib.bind(t.worksheet_write_string, "worksheet_write_string");
        lib.bind(t.lxw_strerror, "lxw_strerror");
    });
}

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
        wb_ = xlsxLibrary().workbook_new_opt(name.constData(), &opts);
        if (!wb_) throw EFOpenError(QStringLiteral("Cannot create file \"%1\"").arg(QDir::toNativeSeparators(file)));
    }
    ~Workbook() {
        if (wb_) xlsxLibrary().workbook_close(wb_);
    }
    lxw_workbook* get() { return wb_; }
    void close() {
        const lxw_error e = xlsxLibrary().workbook_close(wb_);
        wb_ = nullptr;
        if (e != LXW_NO_ERROR) throw EInOutError(QStringLiteral("Cannot write the workbook: %1").arg(QString::fromUtf8(xlsxLibrary().lxw_strerror(e))));
    }

    lxw_format* format(const TextItem& t, const QString& numFormat) {
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8").arg(t.font.family).arg(t.font.pixelSize)
                                .arg(int(t.font.bold) | int(t.font.italic) << 1 | int(t.font.underline) << 2)
                                .arg(int(t.hAlign)).arg(int(t.vAlign)).arg(t.color.name()).arg(numFormat).arg(t.lines.size() > 1);
        auto it = formats_.find(key);
        if (it != formats_.end()) return it->second;
        lxw_format* f = xlsxLibrary().workbook_add_format(wb_);
        keep_.push_back(t.font.family.toUtf8());
        xlsxLibrary().format_set_font_name(f, keep_.back().constData());
        xlsxLibrary().format_set_font_size(f, t.font.pixelSize * 0.75);
        if (t.font.bold) xlsxLibrary().format_set_bold(f);
        if (t.font.italic) xlsxLibrary().format_set_italic(f);
        if (t.font.underline) xlsxLibrary().format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (t.font.strikeOut) xlsxLibrary().format_set_font_strikeout(f);
        xlsxLibrary().format_set_font_color(f, lxw_color_t(t.color.rgb() & 0xFFFFFF));
        xlsxLibrary().format_set_align(f, t.hAlign == HAlign::Right ? LXW_ALIGN_RIGHT : t.hAlign == HAlign::Center ? LXW_ALIGN_CENTER
                             : t.hAlign == HAlign::Justify ? LXW_ALIGN_JUSTIFY : LXW_ALIGN_LEFT);
        xlsxLibrary().format_set_align(f, t.vAlign == VAlign::Center ? LXW_ALIGN_VERTICAL_CENTER : t.vAlign == VAlign::Bottom ? LXW_ALIGN_VERTICAL_BOTTOM
                                                                                               : LXW_ALIGN_VERTICAL_TOP);
        if (t.lines.size() > 1) xlsxLibrary().format_set_text_wrap(f);
        if (!numFormat.isEmpty()) {
            keep_.push_back(numFormat.toUtf8());
            xlsxLibrary().format_set_num_format(f, keep_.back().constData());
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
    if (e != LXW_NO_ERROR) throw EInOutError(QStringLiteral("Cannot write the workbook: %1").arg(QString::fromUtf8(xlsxLibrary().lxw_strerror(e))));
}

void writeSheet(Workbook& book, const SheetGrid& g) {
    lxw_worksheet* ws = xlsxLibrary().workbook_add_worksheet(book.get(), book.keep(g.name.toUtf8()).constData());
    if (!ws) throw EInOutError(QStringLiteral("Cannot write the workbook: no worksheet"));
    for (size_t c = 0; c < g.colWidth.size(); ++c)
        check(xlsxLibrary().worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::max(1.0, g.colWidth[c]) / 7.0, nullptr));
    // Page breaks and pictures before the rows: in constant-memory mode rows are final once left.
    std::vector<lxw_row_t> breaks;
    for (int r : g.breakRows)
        if (r > 0 && breaks.size() < 1023) breaks.push_back(lxw_row_t(r));
    breaks.push_back(0);
    if (breaks.size() > 1) check(xlsxLibrary().worksheet_set_h_pagebreaks(ws, breaks.data()));
    for (const SheetPicture& p : g.pictures) {
        const QByteArray& png = book.keep(pngBytes(p.image));
        lxw_image_options o{};
        o.x_offset = int32_t(std::lround(p.offset.x()));
        o.y_offset = int32_t(std::lround(p.offset.y()));
        o.x_scale = p.size.width() / std::max(1, p.image.width());
        o.y_scale = p.size.height() / std::max(1, p.image.height());
        o.object_position = LXW_OBJECT_MOVE_DONT_SIZE;
        check(xlsxLibrary().worksheet_insert_image_buffer_opt(ws, lxw_row_t(p.row), lxw_col_t(p.col),
                                                reinterpret_cast<const unsigned char*>(png.constData()), size_t(png.size()), &o));
    }
    size_t next = 0;
    for (size_t r = 0; r < g.rowHeight.size(); ++r) {
        check(xlsxLibrary().worksheet_set_row(ws, lxw_row_t(r), std::max(1.0, g.rowHeight[r]) * 0.75, nullptr));
        for (; next < g.cells.size() && g.cells[next].row == int(r); ++next) {
            const SheetCell& cell = g.cells[next];
            const QString number = spreadsheetNumber(cell.text);
            if (!number.isEmpty()) {
                check(xlsxLibrary().worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(cell.col), number.toDouble(),
                                             book.format(*cell.item, numberFormat(cell.text))));
            } else {
                const QByteArray text = xmlText(cell.text).toUtf8();
                check(xlsxLibrary().worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(cell.col), text.constData(), book.format(*cell.item, {})));
            }
        }
    }
}

}  // namespace

void exportXlsx(const PreparedReport& report, const ExportOptions& options, const WorkbookSettings& settings) {
    const QString target = exportTarget(options);
    xlsxLibrary();   // a library that cannot be loaded fails the export before any file is made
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
        check(xlsxLibrary().workbook_set_properties(book.get(), &props));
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
