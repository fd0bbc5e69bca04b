// The census of stored layouts (LayoutCensus.h).
#include "LayoutCensus.h"
#include "RtlExceptions.h"
#include "model/Layout.h"
#include "model/Objects.h"
#include "model/PropertyValues.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
#include <map>

using namespace rpt;

namespace reporttest {

namespace {

QString scopeName(PropertyScope s) {
    switch (s) {
    case PropertyScope::Object: return QStringLiteral("Object");
    case PropertyScope::View: return QStringLiteral("View");
    case PropertyScope::Band: return QStringLiteral("Band");
    case PropertyScope::Page: return QStringLiteral("Page");
    case PropertyScope::Report: return QStringLiteral("Report");
    case PropertyScope::Data: return QStringLiteral("Data");
    case PropertyScope::Dialog: return QStringLiteral("Dialog");
    case PropertyScope::Item: return QStringLiteral("Item");
    case PropertyScope::Class: return QStringLiteral("Class");
    }
    return QString();
}

QString answerName(const ObjectProperty* a) {
    if (!a) return QString();
    switch (a->effect) {
    case PropertyEffect::Applied: return QStringLiteral("applied");
    case PropertyEffect::NotApplied: return QStringLiteral("not applied");
    case PropertyEffect::NoEffect: return QStringLiteral("no effect");
    }
    return QString();
}

QString eventAnswerName(EventAnswer a) {
    switch (a) {
    case EventAnswer::Runs: return QStringLiteral("applied");
    case EventAnswer::NoEffect: return QStringLiteral("no effect");
    case EventAnswer::NotRun: return QStringLiteral("not applied");
    }
    return QString();
}

QString valueAnswerName(const ValueVerdict& v, const ObjectProperty* property) {
    switch (v.answer) {
    case ValueAnswer::Applied: return QStringLiteral("applied");
    case ValueAnswer::NoEffect: return QStringLiteral("no effect");
    case ValueAnswer::NotApplied: return QStringLiteral("warned");
    case ValueAnswer::Unknown: return QString();
    case ValueAnswer::ByProperty: return QStringLiteral("as the property: ") + answerName(property);
    }
    return QString();
}

struct ValueTally {
    CensusValue entry;
    QSet<int> files;
};

struct Tally {
    CensusEntry entry;
    QSet<int> files, changed;
};

void walk(const Component* c, const std::function<void(const Component*)>& visit) {
    visit(c);
    for (const Component* child : c->children()) walk(child, visit);
}

}  // namespace

Census takeCensus(const QStringList& paths) {
    Census census;
    std::map<QString, Tally> classes, properties, events;   // key: scope + '\n' + lower-case name
    std::map<QString, ValueTally> values;                    // key: scope, lower-case name and value
    std::map<QString, Tally> scripts;
    const auto count = [](std::map<QString, Tally>& into, const QString& scope, const QString& name, const QString& answer, int file,
                          bool changed = false) {
        Tally& t = into[scope + QLatin1Char('\n') + name.toLower()];
        if (t.entry.name.isEmpty()) t.entry = CensusEntry{scope, name, 0, 0, answer};
        t.files.insert(file);
        if (changed) t.changed.insert(file);
    };
    for (int file = 0; file < paths.size(); ++file) {
        const QString fileName = QFileInfo(paths[file]).fileName();
        Layout layout;
        try {
            layout.loadFromFile(paths[file]);
        } catch (const Exception& ex) {
            census.loadErrors << fileName + QStringLiteral(": ") + ex.Message();
            continue;
        }
        ++census.files;
        countScript(layout, [&](const QString& scope, const QString& name, const QString& answer) {
            Tally& t = scripts[scope + QLatin1Char('\n') + name.toLower()];
            if (t.entry.name.isEmpty()) t.entry = CensusEntry{scope, name, 0, 0, answer};
            else if (answer.isEmpty() || t.entry.answer == QLatin1String("never run")) t.entry.answer = answer;
            t.files.insert(file);
            if (answer.isEmpty()) census.unanswered << fileName + QStringLiteral(": script ") + scope + QLatin1Char(' ') + name;
        });
        walk(layout.root(), [&](const Component* c) {
            const ObjectProperty* cls = classAnswer(c->className());
            // A list element's items are told apart by the list they stand in.
            const QString className = c->isObject() || !c->parent() || c->parent()->isObject()
                                          ? c->className() : c->parent()->className() + QLatin1Char('/') + c->className();
            count(classes, QStringLiteral("Class"), className, answerName(cls), file);
            if (!cls) census.unanswered << fileName + QStringLiteral(": class ") + className;
            // What an object of a class left out stores is answered by that class.
            const Component* leftOut = notAppliedClassAround(c);
            for (int i = 0; i < c->attrCount(); ++i) {
                const QString attribute = c->attrName(i);
                const bool event = isEventAttribute(attribute);
                auto& into = event ? events : properties;
                if (leftOut) {
                    count(into, leftOut->className(), attribute, QStringLiteral("by its class"), file);
                    continue;
                }
                const QString scopeOfC = scopeName(propertyScopeOf(c));
                if (event) {
                    const EventAnswer ea = eventAnswer(c, attribute);
                    count(into, scopeOfC, attribute, eventAnswerName(ea), file,
                          ea == EventAnswer::NotRun && !c->attrValue(i).trimmed().isEmpty());
                    continue;
                }
                const ObjectProperty* a = propertyAnswer(c, attribute);
                if (isCodedProperty(c, attribute)) {
                    const ValueVerdict v = valueVerdict(c, attribute, c->attrValue(i));
                    ValueTally& t = values[scopeOfC + QLatin1Char('\n') + attribute.toLower() + QLatin1Char('\n') + v.value];
                    if (t.entry.name.isEmpty()) t.entry = CensusValue{scopeOfC, attribute, v.value, 0, valueAnswerName(v, a)};
                    t.files.insert(file);
                    if (v.answer == ValueAnswer::Unknown)
                        census.unanswered << fileName + QStringLiteral(": ") + className + QLatin1Char('.') + attribute + QStringLiteral(" = ") + v.value;
                }
                const bool changed = a && a->effect == PropertyEffect::NotApplied && !isDefaultValue(*a, c->attrValue(i));
                count(into, scopeOfC, attribute, answerName(a), file, changed);
                if (!a) census.unanswered << fileName + QStringLiteral(": ") + className + QLatin1Char('.') + attribute;
            }
        });
    }
    const auto entries = [](const std::map<QString, Tally>& tallies) {
        QList<CensusEntry> out;
        for (const auto& [key, t] : tallies) {
            CensusEntry e = t.entry;
            e.files = int(t.files.size());
            e.changed = int(t.changed.size());
            out << e;
        }
        std::sort(out.begin(), out.end(), [](const CensusEntry& a, const CensusEntry& b) {
            return std::make_pair(a.scope, a.name.toLower()) < std::make_pair(b.scope, b.name.toLower());
        });
        return out;
    };
    census.classes = entries(classes);
    census.properties = entries(properties);
    census.events = entries(events);
    census.scripts = entries(scripts);
    for (const auto& [key, t] : values) {
        CensusValue v = t.entry;
        v.files = int(t.files.size());
        census.values << v;
    }
    return census;
}

namespace {

// The names of the engine's vocabulary met in the public record beyond the corpus, with answers.
QString vocabularySection() {
    QString md;
    md += QStringLiteral(
        "## Names of the public record\n\n"
        "Names of the engine's vocabulary that layouts in the public record use and the corpus does not (system\n"
        "variables in their other spellings, constants, functions), where they were met (repository:path, or files\n"
        "of the public code index by their number), and what a run does with them, as the engine's tables answer:\n"
        "applied, or refused (the run ends saying that the report uses the name, which this program does not run,\n"
        "and why). The report suite's `Vocabulary` test runs them by family. The members of objects the public\n"
        "record's scripts read and set (Engine.CurY, Engine.FreeSpace, Engine.PageHeight, Report.Variables[...],\n"
        "Visible, Text, ...) are all in the corpus's census above.\n\n"
        "| Family | Name | Where found | Answer |\n|--------|------|-------------|--------|\n");
    for (const VocabularyName& n : publicVocabulary()) {
        const QString answer = vocabularyAnswer(n);
        md += QStringLiteral("| %1 | `%2` | %3 | %4 |\n").arg(QLatin1String(n.family), QLatin1String(n.name), QLatin1String(n.where),
                                                        answer.isEmpty() ? QStringLiteral("unanswered") : answer);
    }
    md += QLatin1Char('\n');
    return md;
}

}  // namespace

QByteArray censusMarkdown(const Census& census) {
    QString md;
    const auto tally = [](const QList<CensusEntry>& list) {
        std::map<QString, int> byAnswer;
        for (const CensusEntry& e : list) ++byAnswer[e.answer.isEmpty() ? QStringLiteral("unanswered") : e.answer];
        QStringList parts;
        for (const auto& [answer, n] : byAnswer) parts << QStringLiteral("%1 %2").arg(n).arg(answer);
        return QStringLiteral("%1 (%2)").arg(list.size()).arg(parts.join(QStringLiteral(", ")));
    };
    md += QStringLiteral("# What real layouts store\n\n");
    md += QStringLiteral(
        "The census of the %1 layouts in `tests/fixtures/fr3-corpus`: every object class, property (attribute) and\n"
        "event they store, the number of files that store it, and what a run does with it as the property table\n"
        "of `Objects.cpp` answers: applied (the engine uses it), not applied (the run warns once, naming the\n"
        "object and the property, where a layout stores a value other than the default; the README's \"What it\n"
        "does not do yet\" names it), no effect on output (designer and preview settings, guides), or by its\n"
        "class (what an object of a class that is left out with a warning stores). Properties are grouped by the\n"
        "table's scope: the report, its pages, bands, views, data objects, dialog controls, list items. For what\n"
        "is not applied, the number of files that store a value other than the default (only those warn).\n\n"
        "Written by the census test (`LayoutCensus` in the report suite); after changing the table or the\n"
        "corpus, run it with `RIVLET_WRITE_CENSUS` set to this file's path.\n\n").arg(census.files);
    std::map<QString, int> valuesByAnswer;
    for (const CensusValue& v : census.values)
        ++valuesByAnswer[v.answer.isEmpty() ? QStringLiteral("unanswered") : v.answer.startsWith(QLatin1String("as the property")) ? QStringLiteral("as the property") : v.answer];
    QStringList valueParts;
    for (const auto& [answer, n] : valuesByAnswer) valueParts << QStringLiteral("%1 %2").arg(n).arg(answer);
    md += QStringLiteral("- Classes: %1\n- Properties: %2\n- Events: %3\n- Values of coded properties: %4 (%5)\n\n")
              .arg(tally(census.classes), tally(census.properties), tally(census.events))
              .arg(census.values.size()).arg(valueParts.join(QStringLiteral(", ")));
    const auto table = [&](const QString& title, const QList<CensusEntry>& list, bool withScope) {
        md += QStringLiteral("## %1\n\n").arg(title);
        md += withScope ? QStringLiteral("| Scope | Name | Files | Answer |\n|-------|------|------:|--------|\n")
                        : QStringLiteral("| Class | Files | Answer |\n|-------|------:|--------|\n");
        for (const CensusEntry& e : list) {
            QString answer = e.answer.isEmpty() ? QStringLiteral("unanswered") : e.answer;
            if (withScope && e.answer == QLatin1String("not applied")) answer += QStringLiteral(" (%1 not at the default)").arg(e.changed);
            md += withScope ? QStringLiteral("| %1 | %2 | %3 | %4 |\n").arg(e.scope, e.name).arg(e.files).arg(answer)
                            : QStringLiteral("| %1 | %2 | %3 |\n").arg(e.name).arg(e.files).arg(answer);
        }
        md += QLatin1Char('\n');
    };
    table(QStringLiteral("Classes"), census.classes, false);
    table(QStringLiteral("Properties"), census.properties, true);
    table(QStringLiteral("Events"), census.events, true);
    md += QStringLiteral("## Scripts\n\n- Constructs and names: %1\n\n").arg(tally(census.scripts));
    md += QStringLiteral(
        "Every construct of the script language and every name the layouts' scripts use, as the engine answers\n"
        "it (`src/report/script/SCRIPTS.md`): applied, warned (the run goes on and warns once, naming it),\n"
        "refused (the run ends with an error naming it), or never run (named only in routines that no event the\n"
        "engine runs reaches, such as a dialog's buttons). A layout object stands for its class\n"
        "(`TfrxMemoView.Visible`), a variable that holds an object for \"(variable)\".\n\n");
    table(QStringLiteral("Script constructs and names"), census.scripts, true);
    md += vocabularySection();
    md += QStringLiteral(
        "## Values\n\n"
        "Every value the layouts store for a property whose value is an enumeration, a set or a code (alignments,\n"
        "frame and fill styles, frame sides, font styles and charsets, colours, bar-code types, shape kinds,\n"
        "display-format kinds, stretch, shift and Align modes, check marks, truth values, ...), as the table of\n"
        "`PropertyValues.cpp` answers it: applied, no effect, or warned (the run warns once, naming the object, the\n"
        "property and the value, and prints the property's default). A property answered as a whole above answers\n"
        "for its values. Colours are listed by the system colour or name they are, or as \"RGB colour\". Scopes as above.\n\n"
        "| Scope | Property | Value | Files | Answer |\n|-------|----------|-------|------:|--------|\n");
    for (const CensusValue& v : census.values)
        md += QStringLiteral("| %1 | %2 | %3 | %4 | %5 |\n").arg(v.scope, v.name, v.value.isEmpty() ? QStringLiteral("(empty)") : v.value).arg(v.files)
                  .arg(v.answer.isEmpty() ? QStringLiteral("unanswered") : v.answer);
    md += QLatin1Char('\n');
    if (census.warned.isEmpty()) return md.toUtf8();
    md += QStringLiteral(
        "## Warnings over the corpus run\n\n"
        "What the warnings say when each layout is prepared over data made from what it refers to (the rule test\n"
        "`CorpusRules` in the report suite), with the number of files whose run says it, most files first: a\n"
        "property not applied, a value not applied (property = value), a class left out, or another warning\n"
        "without its object's name and with quoted parts left out. The first rows are the next things to apply.\n\n"
        "| Kind | Subject | Files |\n|------|---------|------:|\n");
    for (const CensusEntry& e : census.warned) md += QStringLiteral("| %1 | %2 | %3 |\n").arg(e.scope, e.name).arg(e.files);
    md += QLatin1Char('\n');
    return md.toUtf8();
}

}  // namespace reporttest
