// The corpus layouts prepared once for the census, rule and record tests (LayoutCensus.h).
#include "LayoutCensus.h"
#include "ReferencedData.h"
#include "engine/ReportEngine.h"
#include "expr/Expr.h"
#include "expr/Functions.h"
#include "model/Objects.h"
#include "render/PageRenderer.h"
#include "render/PdfOutput.h"
#include "PdfTools.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTransform>
#include <algorithm>
#include <map>

using namespace rpt;

namespace reporttest {

namespace {

// Text items drawn past their box, as "first line at (x, y): text runs outside its box".
QStringList textOutside(const PreparedReport& report) {
    QStringList out;
    for (size_t p = 0; p < report.pages.size(); ++p)
        for (const PageItem& item : report.pages[p].items)
            if (const auto* t = std::get_if<TextItem>(&item); t && !textStaysInBox(*t))
                out << QStringLiteral("page %1, \"%2\" at (%3, %4) size %5 x %6: text runs outside its box")
                           .arg(p + 1).arg(t->lines.join(QLatin1Char('|')).left(60))
                           .arg(t->rect.left()).arg(t->rect.top()).arg(t->rect.width()).arg(t->rect.height());
    return out;
}

// Bound memos (DataSet and DataField) whose own field reference is printed as text.
QStringList bracketTexts(const Layout& layout, const PreparedReport& report) {
    QStringList printed;
    for (size_t p = 0; p < report.pages.size(); ++p)
        for (const PageItem& item : report.pages[p].items)
            if (const auto* t = std::get_if<TextItem>(&item)) printed << t->lines.join(QLatin1Char(' '));
    QStringList out;
    for (Component* c : layout.allObjects()) {
        const View v(c);
        if (v.kind() != ViewKind::Memo || v.dataField().isEmpty() || v.dataSetName().isEmpty()) continue;
        const QRegularExpression ref(QStringLiteral("[\\[<]\\s*%1\\s*\\.\\s*\"%2\"\\s*[\\]>]")
                                         .arg(QRegularExpression::escape(v.dataSetName()), QRegularExpression::escape(v.dataField())),
                                     QRegularExpression::CaseInsensitiveOption);
        for (const QString& line : printed)
            if (line.contains(ref)) {
                out << QStringLiteral("%1 prints \"%2\"").arg(v.name(), line.left(60));
                break;
            }
    }
    return out;
}

// The record's numbers: whole pixels, so that float noise far below a pixel does not change it.
QString px(double v) { return QString::number(qRound(v)); }
QString box(const QRectF& r) { return px(r.left()) + QLatin1Char(',') + px(r.top()) + QLatin1Char(' ') + px(r.width()) + QLatin1Char('x') + px(r.height()); }

// A text as one record line: printable characters as they are, the others (and the backslash)
// escaped, so that a tab, a carriage return or a zero-width character shows in a diff.
QString escaped(const QString& text) {
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\\') out += QStringLiteral("\\\\");
        else if (c == U' ' || QChar::isPrint(c)) out += QString::fromUcs4(&c, 1);
        else out += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return out;
}

// What every kind of item adds after its own words: where it shows when not in every output,
// its cut, and its turn.
QString itemTail(quint8 outputs, const QRectF& cut, int turn = 0) {
    QString out;
    if (outputs != kAllOutputs) {
        QStringList in;
        if (outputs & quint8(Output::Preview)) in << QStringLiteral("preview");
        if (outputs & quint8(Output::Export)) in << QStringLiteral("export");
        if (outputs & quint8(Output::Print)) in << QStringLiteral("print");
        out += QStringLiteral(" only ") + (in.isEmpty() ? QStringLiteral("nowhere") : in.join(QLatin1Char('+')));
    }
    if (!cut.isNull()) out += QStringLiteral(" cut ") + box(cut);
    if (turn != 0) out += QStringLiteral(" turn ") + QString::number(turn);
    return out;
}

// A length to a tenth of a pixel (pen widths, line heights, gaps), without a trailing ".0".
QString tenths(double v) { return QString::number(qRound(v * 10) / 10.0); }

// A colour as #rrggbb, with its alpha (#aarrggbb) when it is not opaque; "none" when unset.
QString colorText(const QColor& c) { return c.isValid() ? (c.alpha() == 255 ? c.name() : c.name(QColor::HexArgb)) : QStringLiteral("none"); }

QString penText(const Pen& pen) {
    static const char* const styles[] = {"solid", "dash", "dot", "dashdot", "dashdotdot", "double", "altdot", "square"};
    return tenths(pen.width) + QStringLiteral("px ") + QLatin1String(styles[int(pen.style)]) + QLatin1Char(' ') + colorText(pen.color);
}

// A short hash of a picture's pixels (as 32-bit ARGB, row by row without the rows' padding), so
// that a picture drawn with other pixels changes the record.
QString pixelHash(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < argb.height(); ++y) hash.addData(QByteArrayView(reinterpret_cast<const char*>(argb.constScanLine(y)), qsizetype(argb.width()) * 4));
    return QString::fromLatin1(hash.result().toHex().left(12));
}

// A dot-matrix memo's printer style, its bits by name.
QString printerStyleText(quint16 style) {
    static const char* const names[] = {"bold", "italic", "underline", "superscript", "subscript", "condensed", "wide", "cpi12", "cpi15"};
    QStringList on;
    for (int i = 0; i < 9; ++i)
        if (style & (1u << i)) on << QLatin1String(names[i]);
    return on.join(QLatin1Char('+'));
}

// One page item as record lines: its kind and box, then what it prints (a text's lines, each on
// a line of its own, so that a line lost or gained is a line of the diff).
void recordItem(const PageItem& item, QStringList& out) {
    static const char* const hAligns[] = {"left", "right", "center", "justify"};
    static const char* const vAligns[] = {"top", "center", "bottom"};
    static const char* const shapes[] = {"rectangle", "roundrectangle", "ellipse", "triangle", "diamond", "diagonal1", "diagonal2"};
    static const char* const fits[] = {"stretch", "keepaspect", "center", "topleft"};
    static const char* const hatches[] = {"", " horizontal", " vertical", " fdiagonal", " bdiagonal", " cross", " diagcross"};
    if (const auto* t = std::get_if<TextItem>(&item)) {
        QString head = QStringLiteral("text ") + box(t->rect) + QLatin1Char(' ') + t->font.family + QLatin1Char(' ') + QString::number(t->font.pixelSize);
        if (t->font.bold) head += QStringLiteral(" bold");
        if (t->font.italic) head += QStringLiteral(" italic");
        if (t->font.underline) head += QStringLiteral(" underline");
        if (t->font.strikeOut) head += QStringLiteral(" strikeout");
        if (t->font.pitch > 0) head += QStringLiteral(" pitch ") + QString::number(t->font.pitch, 'f', 1);
        if (t->font.charSpacing != 0) head += QStringLiteral(" spacing ") + tenths(t->font.charSpacing);
        if (t->printerStyle != 0) head += QStringLiteral(" printer ") + printerStyleText(t->printerStyle);
        head += QLatin1Char(' ') + QLatin1String(hAligns[int(t->hAlign)]) + QLatin1Char('/') + QLatin1String(vAligns[int(t->vAlign)]);
        // Where the lines lie in the box: each line's height and the gaps inside the box's sides.
        head += QStringLiteral(" lines ") + tenths(t->lineHeight) + QStringLiteral(" gaps ") + tenths(t->gapX) + QLatin1Char(',') + tenths(t->gapY);
        if (t->color != QColor(Qt::black)) head += QLatin1Char(' ') + (t->color.isValid() ? t->color.name() : QStringLiteral("nocolor"));
        if (t->rotation != 0) head += QStringLiteral(" rotation ") + QString::number(t->rotation);
        if (t->clip) head += QStringLiteral(" clip");
        if (t->rightToLeft) head += QStringLiteral(" rtl");
        // Justified text: the lines that end a paragraph and so keep their words' own spacing;
        // a paragraph's first line set in.
        if (t->hAlign == HAlign::Justify && t->lines.size() > 1) {
            QStringList kept;
            for (qsizetype i = 0; i < t->lines.size(); ++i)
                if (endsParagraph(*t, i)) kept << QString::number(i + 1);
            head += QStringLiteral(" unspread ") + kept.join(QLatin1Char(','));
        }
        if (t->indent > 0) head += QStringLiteral(" indent ") + tenths(t->indent);
        out << head + itemTail(t->outputs, t->cut, t->turn);
        for (const QString& line : t->lines) out << QStringLiteral("  | ") + escaped(line);
    } else if (const auto* f = std::get_if<FrameItem>(&item)) {
        QString sides;
        if (f->left) sides += QStringLiteral(" left ") + penText(f->leftPen);
        if (f->top) sides += QStringLiteral(" top ") + penText(f->topPen);
        if (f->right) sides += QStringLiteral(" right ") + penText(f->rightPen);
        if (f->bottom) sides += QStringLiteral(" bottom ") + penText(f->bottomPen);
        out << QStringLiteral("frame ") + box(f->rect) + (f->cell ? QStringLiteral(" cell") : QString()) + sides + itemTail(f->outputs, f->cut, f->turn);
    } else if (const auto* f = std::get_if<FillItem>(&item)) {
        out << QStringLiteral("fill ") + box(f->rect) + QLatin1Char(' ') + colorText(f->color) + QLatin1String(hatches[int(f->hatch)]) +
                   (f->hatch != Hatch::None ? QLatin1Char(' ') + colorText(f->hatchColor) : QString()) + (f->cell ? QStringLiteral(" cell") : QString()) + itemTail(f->outputs, f->cut, f->turn);
    } else if (const auto* l = std::get_if<LineItem>(&item)) {
        out << QStringLiteral("line ") + px(l->from.x()) + QLatin1Char(',') + px(l->from.y()) + QStringLiteral(" to ") + px(l->to.x()) + QLatin1Char(',') +
                   px(l->to.y()) + QLatin1Char(' ') + penText(l->pen) + itemTail(l->outputs, l->cut);
    } else if (const auto* s = std::get_if<ShapeItem>(&item)) {
        out << QStringLiteral("shape ") + QLatin1String(shapes[int(s->shape)]) + QLatin1Char(' ') + box(s->rect) + QLatin1Char(' ') + penText(s->pen) +
                   QStringLiteral(" fill ") + colorText(s->fill) +
                   (s->shape == ShapeKind::RoundRectangle ? QStringLiteral(" curve ") + tenths(s->curve) : QString()) + itemTail(s->outputs, s->cut);
    } else if (const auto* p = std::get_if<PictureItem>(&item)) {
        out << QStringLiteral("picture ") + box(p->rect) + QLatin1Char(' ') + QLatin1String(fits[int(p->fit)]) + QStringLiteral(" image ") +
                   (p->image.isNull() ? QStringLiteral("none") : QStringLiteral("%1x%2 pixels %3").arg(p->image.width()).arg(p->image.height()).arg(pixelHash(p->image))) +
                   (p->back ? QStringLiteral(" back") : QString()) + itemTail(p->outputs, p->cut, p->turn);
    } else if (const auto* b = std::get_if<BarsItem>(&item)) {
        // The bars' pattern (each bar's place and width in tenths of a pixel from the code's
        // corner) stands for the code's kind and value, which the item does not keep.
        QByteArray pattern;
        for (const QRectF& bar : b->bars)
            for (const double v : {bar.left() - b->rect.left(), bar.top() - b->rect.top(), bar.width(), bar.height()}) pattern += QByteArray::number(qRound(v * 10)) + ' ';
        out << QStringLiteral("bars ") + box(b->rect) + QStringLiteral(" %1 bars pattern %2").arg(b->bars.size()).arg(QString::fromLatin1(QCryptographicHash::hash(pattern, QCryptographicHash::Sha1).toHex().left(12))) +
                   QLatin1Char(' ') + colorText(b->color) + itemTail(b->outputs, b->cut);
    }
}

// The record of a run: its errors and warnings, then each page's paper and items in the order
// they are drawn.
QStringList printedRecord(const QStringList& errors, const QStringList& warnings, const PreparedReport& report) {
    QStringList out;
    for (const QString& e : errors) out << QStringLiteral("error: ") + escaped(e);
    for (const QString& w : warnings) out << QStringLiteral("warning: ") + escaped(w);
    for (size_t i = 0; i < report.pages.size(); ++i) {
        const PreparedPage& page = report.pages[i];
        QString head = QStringLiteral("page %1: %2 x %3 mm").arg(i + 1).arg(qRound(page.paperMm.width())).arg(qRound(page.paperMm.height()));
        if (page.landscape) head += QStringLiteral(" landscape");
        if (!page.charCell.isEmpty()) head += QStringLiteral(" cells %1 x %2").arg(page.charCell.width(), 0, 'f', 1).arg(page.charCell.height(), 0, 'f', 1);
        out << head;
        for (const PageItem& item : page.items) recordItem(item, out);
    }
    return out;
}

// A text as the PDF check compares it: in compatibility form (a shaped Arabic letter's
// presentation form is its letter), without white space and the characters that draw nothing
// (controls, format characters such as a zero-width space, a soft hyphen or a direction mark),
// which the PDF's text may hold other than the line does.
QString drawnCharacters(const QString& text) {
    QString out;
    for (const char32_t c : text.normalized(QString::NormalizationForm_KC).toUcs4()) {
        const QChar::Category cat = QChar::category(c);
        if (QChar::isSpace(c) || cat == QChar::Other_Control || cat == QChar::Other_Format) continue;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// The parts of a drawn line the PDF's text holds in the order the line reads. A line that mixes
// right-to-left letters with others is written in the order it shows, so its right-to-left and
// left-to-right runs (without the neutral characters between them, which bidi places by their
// neighbours) are found one by one; any other line is found whole.
bool isRightToLeft(char32_t c) {
    const QChar::Direction d = QChar::direction(c);
    return d == QChar::DirR || d == QChar::DirAL;
}
QStringList drawnRuns(const QString& drawn) {
    const QList<uint> chars = drawn.toUcs4();
    if (std::none_of(chars.begin(), chars.end(), [](uint c) { return isRightToLeft(c); })) return {drawn};
    QStringList runs;
    QString run;
    int runDirection = -1;
    for (const uint c : chars) {
        const QChar::Direction d = QChar::direction(c);
        if (d == QChar::DirNSM && !run.isEmpty()) {   // a mark stays with its letter
            run += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
            continue;
        }
        const int dir = isRightToLeft(c) ? 1 : (d == QChar::DirL || d == QChar::DirEN || d == QChar::DirAN) ? 0 : -1;
        if (dir != runDirection && !run.isEmpty()) runs << run, run.clear();
        runDirection = dir;
        if (dir >= 0) run += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    }
    if (!run.isEmpty()) runs << run;
    return runs;
}

// Where a text lies on its page once turned: its box turned by its rotation (quarter turns lay the
// text out in the box with its sides swapped, so it stays in the box) and by a turn around its
// turn box's centre.
QRectF drawnArea(const TextItem& t) {
    const auto turned = [](const QRectF& r, const QPointF& centre, int degrees) {
        return QTransform().translate(centre.x(), centre.y()).rotate(-degrees).translate(-centre.x(), -centre.y()).mapRect(r);
    };
    QRectF area = t.rotation % 90 == 0 ? t.rect : turned(t.rect, t.rect.center(), t.rotation);
    if (t.turn != 0) area = turned(area, t.turnBox.center(), t.turn);
    return area;
}

// The recorded text lines the PDF writer leaves out: each layout's pages are written to PDF with
// the renderer that writes the program's PDF files, and every line of a text that shows in
// exports must be found in its page's text (pdftotext -raw, in the order the page draws it).
// Texts that may legitimately lose part of a line are left out of the check: one its box clips
// or its band's cut shortens while it reaches outside them, and one whose box does not lie
// wholly on the paper (a reader of the PDF does not see what lies beside the page).
QStringList linesMissingFromPdf(const PreparedReport& report) {
    if (report.pages.empty()) return {};   // the run ended before its pages: its record says why
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("corpus.pdf"));
    try {
        writePdf(report, file);
    } catch (const std::exception& e) {
        return {QStringLiteral("the PDF is not written: ") + QString::fromUtf8(e.what())};
    }
    const QStringList pages = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")})
                                  .out.split(QLatin1Char('\f'));
    QStringList missing;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        const PreparedPage& page = report.pages[p];
        const QString pageText = drawnCharacters(pages.value(qsizetype(p)));
        const QRectF paper = QRectF(QPointF(0, 0), page.sizePixels()).adjusted(-1, -1, 1, 1);
        qsizetype from = 0;   // where the next line is looked for
        for (const PageItem& item : page.items) {
            const auto* t = std::get_if<TextItem>(&item);
            if (!t || !(t->outputs & quint8(Output::Export)) || !t->color.isValid()) continue;
            if (!paper.contains(drawnArea(*t))) continue;
            if ((t->clip || !t->cut.isNull()) && !(textStaysInBox(*t) && (t->cut.isNull() || t->cut.contains(t->rect)))) continue;
            for (const QString& line : t->lines) {
                // Found after the line before it, as the page draws its lines in order: a line
                // left out is missed even where the same words stand later on the page.
                const QStringList runs = drawnRuns(drawnCharacters(line));
                qsizetype end = from;
                for (const QString& r : runs) {
                    const qsizetype at = r.isEmpty() ? from : pageText.indexOf(r, from);
                    if (at < 0) {
                        end = -1;
                        break;
                    }
                    end = std::max(end, at + r.size());
                }
                if (end < 0) missing << QStringLiteral("page %1, text at %2: \"%3\" is not in the page's PDF text").arg(p + 1).arg(box(t->rect), escaped(line));
                else from = end;
            }
        }
    }
    return missing;
}

// What a host passes a layout that it does not hold itself: a value for each report variable
// the layout reads but does not define, or declares without a value and reads as a date, and
// the datasets and fields a run asks for that none of its references name (a rich text's own,
// a script's). A host's variable holds "1" as the data's fields do, or, when the layout reads it
// as a date, the clock's date.
struct HostSupply {
    std::map<QString, Value> variables;   // as named
    HostFields fields;
};

// The bare names the layout's texts put in brackets ("[name]", "[<name>]") that nothing answers:
// no report variable, system variable, function, constant, dataset or object of that name, and
// no mention in the report script (which may define or Set it).
QStringList unansweredBracketNames(const Layout& layout) {
    static const QRegularExpression bracket(QStringLiteral("\\[\\s*<?\\s*([A-Za-z_]\\w*)\\s*>?\\s*\\]"));
    QSet<QString> known;
    for (const ReportVariable& v : layout.variables()) known.insert(v.name.toUpper());
    for (const DatasetLink& d : layout.datasets()) known.insert(d.dataSetName.toUpper());
    const QString script = layout.scriptText();
    QStringList out;
    for (Component* c : layout.allObjects())
        for (auto it = bracket.globalMatch(c->attr(QStringLiteral("Text"))); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (known.contains(name.toUpper()) || out.contains(name, Qt::CaseInsensitive) || isSystemVariable(name) ||
                builtinFunctions().contains(name) || layout.findObject(name) || name.startsWith(QLatin1String("rf"), Qt::CaseInsensitive) ||
                script.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(name), QRegularExpression::CaseInsensitiveOption)))
                continue;
            out << name;
        }
    return out;
}

// Adds to supply what the error that ended a run asks for; false when it asks for nothing a host
// passes (or for what supply already holds).
bool supplyFor(const QString& error, const Layout& layout, const QSet<QString>& dates, HostSupply& supply) {
    static const QRegularExpression variable(QStringLiteral("Unknown variable \"([^\"]+)\""));
    static const QRegularExpression dataset(QStringLiteral("Unknown dataset \"([^\"]+)\""));
    static const QRegularExpression field(QStringLiteral("Unknown field \"([^\"]+)\" in dataset \"([^\"]+)\""));
    const auto hostVariable = [&](const QString& name) {
        return dates.contains(name.toUpper()) ? Value::dateTime(EncodeDateTime(2024, 3, 5, 0, 0, 0, 0)) : Value(QStringLiteral("1"));
    };
    if (const auto m = variable.match(error); m.hasMatch()) {
        if (supply.variables.count(m.captured(1))) return false;
        supply.variables[m.captured(1)] = hostVariable(m.captured(1));
        // A layout that reads one variable its host passes reads the others alike: they are
        // given at once, each name a text puts in brackets that nothing of the layout or the
        // engine answers (rather than a run for each of them).
        for (const QString& name : unansweredBracketNames(layout))
            if (!supply.variables.count(name)) supply.variables[name] = hostVariable(name);
        return true;
    }
    // A variable whose value comes back to itself (article = <article>) has none of its own: the
    // host sets it, as a host's value stands before the layout's.
    static const QRegularExpression loop(QStringLiteral("^(.+): the chain of report variables comes back to \\1$"));
    if (const auto m = loop.match(error); m.hasMatch()) {
        if (supply.variables.count(m.captured(1))) return false;
        supply.variables[m.captured(1)] = hostVariable(m.captured(1));
        return true;
    }
    // Variables the layout declares without a value are left for its host to set (a period's
    // dates, totals worked out before the run): a run that ends at an error, the host sets
    // those it has not yet, as it does the variables it passes.
    bool declared = false;
    for (const ReportVariable& v : layout.variables())
        if (v.value.trimmed().isEmpty() && !supply.variables.count(v.name)) {
            supply.variables[v.name] = hostVariable(v.name);
            declared = true;
        }
    if (declared) return true;
    // A query's filter (its own or one a script gives it) names columns its SQL reads.
    static const QRegularExpression filterField(QStringLiteral("^(\\S+): Filter: Field '([^']+)' not found$"));
    if (const auto m = filterField.match(error); m.hasMatch()) {
        QStringList& f = supply.fields.more[m.captured(1).toUpper()];
        if (f.contains(m.captured(2), Qt::CaseInsensitive)) return false;
        f << m.captured(2);
        return true;
    }
    if (const auto m = field.match(error); m.hasMatch()) {
        QStringList& f = supply.fields.more[m.captured(2).toUpper()];
        if (f.contains(m.captured(1), Qt::CaseInsensitive)) return false;
        f << m.captured(1);
        return true;
    }
    if (const auto m = dataset.match(error); m.hasMatch()) {
        // An object of the layout by that name (a dialog's control) is not the host's to give.
        if (layout.findObject(m.captured(1)) || supply.fields.more.count(m.captured(1).toUpper())) return false;
        supply.fields.more[m.captured(1).toUpper()];
        return true;
    }
    return false;
}

CorpusRun runOne(const QString& path) {
    CorpusRun run;
    run.file = QFileInfo(path).fileName();
    Layout layout;
    layout.loadFromFile(path);
    const QSet<QString> dates = namesReadAsDates(layout);
    HostSupply supply;
    supply.fields.dates = dates;
    // Variables declared without a value that the layout reads as dates: a host sets them (the
    // period a report covers), or the date functions reading them end the run.
    for (const ReportVariable& v : layout.variables())
        if (v.value.trimmed().isEmpty() && dates.contains(v.name.toUpper()))
            supply.variables[v.name] = Value::dateTime(EncodeDateTime(2024, 3, 5, 0, 0, 0, 0));
    // The run again with what each error asks for, as a host gives what its layouts read.
    static constexpr int kMaxRounds = 64;
    for (int round = 0;; ++round) {
        ReferencedData data(layout, {}, supply.fields);
        ReportEngine engine(layout, data);
        engine.setClock(EncodeDateTime(2024, 3, 5, 9, 30, 0, 0));
        for (const auto& [name, value] : supply.variables) engine.setVariable(name, value);
        run.prepared = engine.prepare();
        if (!run.prepared && round < kMaxRounds && !engine.errors().isEmpty() && supplyFor(engine.errors().constLast(), layout, dates, supply)) continue;
        run.errors = engine.errors();
        run.warnings = engine.warnings();
        run.unaccounted = engine.unaccountedObjects();
        run.textOutside = textOutside(engine.report());
        run.bracketTexts = bracketTexts(layout, engine.report());
        run.record = printedRecord(run.errors, run.warnings, engine.report());
        run.missingFromPdf = linesMissingFromPdf(engine.report());
        break;
    }
    return run;
}

}  // namespace

const QList<CorpusRun>& corpusRuns() {
    static const QList<CorpusRun> runs = [] {
        ScopedFormatSettings settings(testFormatSettings());
        const QDir dir(testsupport::fixturePath(QStringLiteral("fr3-corpus")));
        QList<CorpusRun> out;
        for (const QString& f : dir.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name)) out << runOne(dir.filePath(f));
        return out;
    }();
    return runs;
}

// A warning's subject: the property ("Property", with its value for "Value"), the class left
// out ("Class"), or the message without its object's name and quoted parts ("Other").
static CensusEntry warningSubject(const QString& warning) {
    static const QRegularExpression value(QStringLiteral("property (\\S+) value \"([^\"]*)\" is not applied"));
    static const QRegularExpression property(QStringLiteral("property (\\S+) (?:= \".*\" )?is not applied"));
    static const QRegularExpression cls(QStringLiteral("(\\w+) objects are not supported"));
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    if (const auto m = value.match(warning); m.hasMatch()) return {QStringLiteral("Value"), m.captured(1) + QStringLiteral(" = ") + m.captured(2)};
    if (const auto m = property.match(warning); m.hasMatch()) return {QStringLiteral("Property"), m.captured(1)};
    if (const auto m = cls.match(warning); m.hasMatch()) return {QStringLiteral("Class"), m.captured(1)};
    QString rest = warning.mid(warning.indexOf(QLatin1String(": ")) + 1).trimmed();
    rest.replace(quoted, QStringLiteral("\"…\""));
    rest.replace(QLatin1Char('|'), QLatin1Char('/'));
    return {QStringLiteral("Other"), rest};
}

QList<CensusEntry> warningTally(const QList<CorpusRun>& runs) {
    std::map<std::pair<QString, QString>, int> files;
    for (const CorpusRun& run : runs) {
        QSet<std::pair<QString, QString>> seen;
        for (const QString& w : run.warnings) {
            const CensusEntry e = warningSubject(w);
            seen.insert({e.scope, e.name});
        }
        for (const auto& key : seen) ++files[key];
    }
    QList<CensusEntry> out;
    for (const auto& [key, n] : files) out << CensusEntry{key.first, key.second, n, 0, QString()};
    std::stable_sort(out.begin(), out.end(), [](const CensusEntry& a, const CensusEntry& b) { return a.files > b.files; });
    return out;
}

}  // namespace reporttest
