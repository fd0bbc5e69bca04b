// Rules every corpus layout keeps when prepared over data made from what it refers to: no name
// of the engine's vocabulary is unknown, every stored visible object prints or is named in a
// warning, no text is drawn outside its box, and no bound memo prints its field reference as
// text. Each breach is told with its file and object or text.
#include "LayoutCensus.h"

#include <QRegularExpression>
#include <functional>
#include <iterator>
#include <vector>
#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// An unknown function, or an unknown variable spelt as one of the engine's own variables; other
// unknown variables are the ones a host program passes in, which the prepared data does not give.
QStringList unknownNames(const CorpusRun& run) {
    static const QRegularExpression unknown(QStringLiteral("\\b[Uu]nknown (function|constant) |\\b[Uu]nknown variable \"#?(Page|TotalPages|Line|Date|Time|CopyName|PageCount)#?\""),
                                            QRegularExpression::CaseInsensitiveOption);
    return (run.errors + run.warnings).filter(unknown);
}

struct Rule {
    const char* name;
    std::function<QStringList(const CorpusRun&)> breaches;
};

const Rule kRules[] = {
    {"vocabulary", unknownNames},
    {"accounted", [](const CorpusRun& r) { return r.unaccounted; }},
    {"text in box", [](const CorpusRun& r) { return r.textOutside; }},
    {"bound memo", [](const CorpusRun& r) { return r.bracketTexts; }},
};

// Breaches that wait for work under way elsewhere: file, rule, and why.
struct KnownException {
    const char* file;
    const char* rule;
    const char* reason;
};
const std::vector<KnownException> kKnown = {
    {"120-AndreyVoropay-report.fr3", "text in box",
     "its rule of 200 dashes stands in a dot-matrix memo of 197 character cells that lets its text run on "
     "(TruncOutboundText False): the last dashes go on below the memo"},
};

const KnownException* known(const QString& file, const char* rule) {
    for (const KnownException& k : kKnown)
        if (file == QLatin1String(k.file) && qstrcmp(rule, k.rule) == 0) return &k;
    return nullptr;
}

}  // namespace

TEST(CorpusRules, EveryLayoutKeepsTheRules) {
    ASSERT_GE(corpusRuns().size(), 200);
    for (const Rule& rule : kRules) {
        SCOPED_TRACE(rule.name);
        QStringList breaches;
        for (const CorpusRun& run : corpusRuns()) {
            const QStringList found = rule.breaches(run);
            if (const KnownException* k = known(run.file, rule.name))
                EXPECT_FALSE(found.isEmpty()) << run.file.toStdString() << " keeps the rule now: drop its known exception (" << k->reason << ")";
            else
                for (const QString& b : found) breaches << run.file + QStringLiteral(": ") + b;
        }
        EXPECT_TRUE(breaches.isEmpty()) << breaches.size() << " breaches:\n" << breaches.join(QLatin1Char('\n')).toStdString();
    }
}

// Warnings are counted under what they name, once per file, most files first.
TEST(CorpusRules, WarningsAreCountedUnderWhatTheyName) {
    CorpusRun a, b;
    a.warnings = QStringList{
        QStringLiteral("M1: property WordBreak is not applied (nor for 2 more objects)"),
        QStringLiteral("M2: property Frame.Style value \"fsSquare\" is not applied"),
        QStringLiteral("Chart1: TfrxChartView objects are not supported and are left out"),
        QStringLiteral("Chart2: TfrxChartView objects are not supported and are left out"),
        QStringLiteral("Btn: its OnClick event (\"BtnClick\") is not run; the report is prepared without it"),
    };
    b.warnings = QStringList{
        QStringLiteral("Title: property WordBreak is not applied"),
        QStringLiteral("Go: its OnClick event (\"GoClick\") is not run; the report is prepared without it"),
    };
    const QList<CensusEntry> tally = warningTally({a, b});
    const struct { const char* scope; const char* name; int files; } cases[] = {
        {"Other", "its OnClick event (\"…\") is not run; the report is prepared without it", 2},
        {"Property", "WordBreak", 2},
        {"Class", "TfrxChartView", 1},
        {"Value", "Frame.Style = fsSquare", 1},
    };
    ASSERT_EQ(tally.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(tally[i].scope, QLatin1String(cases[i].scope));
        EXPECT_EQ(tally[i].name, QString::fromUtf8(cases[i].name));
        EXPECT_EQ(tally[i].files, cases[i].files);
    }
}
