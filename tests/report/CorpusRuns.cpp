// The corpus layouts prepared once for the census, rule and record tests (LayoutCensus.h).
#include "LayoutCensus.h"
#include "ReferencedData.h"
#include "engine/ReportEngine.h"
#include "model/Objects.h"
#include "render/PageRenderer.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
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

QString penText(const Pen& pen) {
    static const char* const styles[] = {"solid", "dash", "dot", "dashdot", "dashdotdot", "double", "altdot", "square"};
    return px(pen.width) + QStringLiteral("px ") + QLatin1String(styles[int(pen.style)]);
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
        if (t->font.pitch > 0) head += QStringLiteral(" pitch ") + QString::number(t->font.pitch, 'f', 1);
        head += QLatin1Char(' ') + QLatin1String(hAligns[int(t->hAlign)]) + QLatin1Char('/') + QLatin1String(vAligns[int(t->vAlign)]);
        if (t->color != QColor(Qt::black)) head += QLatin1Char(' ') + (t->color.isValid() ? t->color.name() : QStringLiteral("nocolor"));
        if (t->rotation != 0) head += QStringLiteral(" rotation ") + QString::number(t->rotation);
        if (t->clip) head += QStringLiteral(" clip");
        if (t->rightToLeft) head += QStringLiteral(" rtl");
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
        out << QStringLiteral("fill ") + box(f->rect) + QLatin1Char(' ') + (f->color.isValid() ? f->color.name() : QStringLiteral("none")) +
                   QLatin1String(hatches[int(f->hatch)]) + (f->cell ? QStringLiteral(" cell") : QString()) + itemTail(f->outputs, f->cut, f->turn);
    } else if (const auto* l = std::get_if<LineItem>(&item)) {
        out << QStringLiteral("line ") + px(l->from.x()) + QLatin1Char(',') + px(l->from.y()) + QStringLiteral(" to ") + px(l->to.x()) + QLatin1Char(',') +
                   px(l->to.y()) + QLatin1Char(' ') + penText(l->pen) + itemTail(l->outputs, l->cut);
    } else if (const auto* s = std::get_if<ShapeItem>(&item)) {
        out << QStringLiteral("shape ") + QLatin1String(shapes[int(s->shape)]) + QLatin1Char(' ') + box(s->rect) + QLatin1Char(' ') + penText(s->pen) +
                   itemTail(s->outputs, s->cut);
    } else if (const auto* p = std::get_if<PictureItem>(&item)) {
        out << QStringLiteral("picture ") + box(p->rect) + QLatin1Char(' ') + QLatin1String(fits[int(p->fit)]) + QStringLiteral(" image ") +
                   (p->image.isNull() ? QStringLiteral("none") : QStringLiteral("%1x%2").arg(p->image.width()).arg(p->image.height())) +
                   (p->back ? QStringLiteral(" back") : QString()) + itemTail(p->outputs, p->cut, p->turn);
    } else if (const auto* b = std::get_if<BarsItem>(&item)) {
        // The bars' pattern (each bar's place and width in tenths of a pixel from the code's
        // corner) stands for the code's kind and value, which the item does not keep.
        QByteArray pattern;
        for (const QRectF& bar : b->bars)
            for (const double v : {bar.left() - b->rect.left(), bar.top() - b->rect.top(), bar.width(), bar.height()}) pattern += QByteArray::number(qRound(v * 10)) + ' ';
        out << QStringLiteral("bars ") + box(b->rect) + QStringLiteral(" %1 bars pattern %2").arg(b->bars.size()).arg(QString::fromLatin1(QCryptographicHash::hash(pattern, QCryptographicHash::Sha1).toHex().left(12))) +
                   itemTail(b->outputs, b->cut);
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

CorpusRun runOne(const QString& path) {
    CorpusRun run;
    run.file = QFileInfo(path).fileName();
    Layout layout;
    layout.loadFromFile(path);
    ReferencedData data(layout);
    ReportEngine engine(layout, data);
    engine.setClock(EncodeDateTime(2024, 3, 5, 9, 30, 0, 0));
    run.prepared = engine.prepare();
    run.errors = engine.errors();
    run.warnings = engine.warnings();
    run.unaccounted = engine.unaccountedObjects();
    run.textOutside = textOutside(engine.report());
    run.bracketTexts = bracketTexts(layout, engine.report());
    run.record = printedRecord(run.errors, run.warnings, engine.report());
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
