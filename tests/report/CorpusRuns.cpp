// The corpus layouts prepared once for the census and rule tests (LayoutCensus.h).
#include "LayoutCensus.h"
#include "ReferencedData.h"
#include "engine/ReportEngine.h"
#include "model/Objects.h"
#include "render/PageRenderer.h"
#include "TestSupport.h"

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
    static const QRegularExpression property(QStringLiteral("property (\\S+) is not applied"));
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
