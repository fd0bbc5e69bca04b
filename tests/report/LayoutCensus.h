// The census of stored layouts: every object class, property and event a set of layout files
// stores, with the number of files that store it and the property table's answer for it. The
// census test checks it over the corpus and writes src/report/model/PROPERTIES.md from it.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace rpt {
class Layout;
}

namespace reporttest {

struct CensusEntry {
    QString scope;     // the table's scope ("View", "Band", ...; "Class" for classes)
    QString name;      // class name, or attribute as the first file spells it
    int files = 0;     // files that store it
    int changed = 0;   // not applied properties and events: files that store a value other than the default
    QString answer;    // "applied", "not applied", "no effect", "by its class" or "" (unanswered)
};

// One value of an enumerated, set or coded property (PropertyValues.h), in the property table's
// scope: name is the property as
// the first file spells it, value the value as the table lists it (a colour by its name, or
// "RGB colour"), answer "applied", "no effect", "warned" (known, not applied),
// "as the property: not applied" / "... no effect", or "" (a value the table does not know).
struct CensusValue {
    QString scope, name, value;
    int files = 0;
    QString answer;
};

struct Census {
    int files = 0;
    QList<CensusEntry> classes, properties, events;
    QList<CensusValue> values;
    // The scripts' constructs and names: scope "Construct", "Function", "Method" (of an object's
    // class, the Engine or a variable), "Property", "Constant", "Type", "Name" or "Script" (one
    // that does not parse); answer "applied", "warned", "refused", "never run" (only in routines
    // no event the engine runs reaches, such as a dialog's buttons) or "" (unanswered).
    QList<CensusEntry> scripts;
    QStringList loadErrors;   // "file: message"
    QStringList unanswered;   // "file: class or scope.attribute", or "file: class.attribute = value"
    // What the warnings of the corpus run name (scope "Property", "Value", "Class" or "Other"),
    // with the number of files whose run warns about it, most files first.
    QList<CensusEntry> warned;
};

// One corpus layout prepared over the data it refers to (ReferencedData), with what the rule
// test checks: the run's errors and warnings, the objects no item and no warning accounts for,
// and the breaches found on its prepared pages ("object or text: what is wrong"); and the
// record of what it prints, line by line (the record test holds it against the stored one).
struct CorpusRun {
    QString file;   // file name only
    bool prepared = false;
    QStringList errors, warnings, unaccounted, textOutside, bracketTexts;
    QStringList record;
    // The recorded text lines its pages do not show once written to PDF, as "page N, text at
    // BOX: "line" is not in the page's PDF text".
    QStringList missingFromPdf;
};

// The runs of every layout in tests/fixtures/fr3-corpus, prepared once per test program.
const QList<CorpusRun>& corpusRuns();

// What the runs' warnings name, counted by files, most files first (Census::warned).
QList<CensusEntry> warningTally(const QList<CorpusRun>& runs);

// A name of the engine's vocabulary that layouts in the public record use beyond the corpus:
// its family ("System variable", "Constant", "Function", or "Member" of an object), the name as
// they spell it, and where it was met (repository:path, or files of the public code index by
// their number).
struct VocabularyName {
    const char* family;
    const char* name;
    const char* where;
};
const std::vector<VocabularyName>& publicVocabulary();
// What a run does with such a name, as the engine's own tables answer it: "applied", "refused"
// (the run ends with a sentence naming it) or "" (unanswered).
QString vocabularyAnswer(const VocabularyName& n);

// The constructs and names of a layout's script, each with its answer (as Census::scripts).
void countScript(const rpt::Layout& layout, const std::function<void(const QString&, const QString&, const QString&)>& note);

// Reads every file (a file that cannot be read goes to loadErrors) and counts what it stores.
// Entries are sorted by scope, then by name.
Census takeCensus(const QStringList& paths);

// The census as a document: counts per answer, then the tables of classes, properties, events
// and values.
QByteArray censusMarkdown(const Census& census);

}  // namespace reporttest
