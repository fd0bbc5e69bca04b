// The names of the report language this program knows and does not run, with the reason.
#include "Vocabulary.h"
#include "Value.h"

namespace rpt {

namespace {

constexpr char kPerson[] = "message boxes and questions wait for a person, and a report is prepared without one";
constexpr char kBoxPart[] = "the kinds and buttons of a message box, which a report prepared without a person does not show";

struct NotRun {
    const char* name;
    const char* reason;
};
constexpr NotRun kNotRun[] = {
    {"ShowMessage", kPerson}, {"MessageDlg", kPerson}, {"InputBox", kPerson}, {"InputQuery", kPerson},
    {"mtWarning", kBoxPart}, {"mtError", kBoxPart}, {"mtInformation", kBoxPart}, {"mtConfirmation", kBoxPart},
    {"mtCustom", kBoxPart}, {"mbYes", kBoxPart}, {"mbNo", kBoxPart}, {"mbOK", kBoxPart}, {"mbCancel", kBoxPart},
    {"mbAbort", kBoxPart}, {"mbRetry", kBoxPart}, {"mbIgnore", kBoxPart}, {"mbAll", kBoxPart},
    {"mbNoToAll", kBoxPart}, {"mbYesToAll", kBoxPart}, {"mbHelp", kBoxPart}, {"mbYesNo", kBoxPart},
    {"mbYesNoCancel", kBoxPart}, {"mbOKCancel", kBoxPart}, {"mbAbortRetryIgnore", kBoxPart},
    // Positions on a dot-matrix page are counted in characters of the printer's own font.
    {"fr1CharX", "the size of a dot-matrix printer's character cell, which a page of the report does not have"},
    {"fr1CharY", "the size of a dot-matrix printer's character cell, which a page of the report does not have"},
};

}  // namespace

QString notRunReason(const QString& name) {
    for (const NotRun& n : kNotRun)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) return QLatin1String(n.reason);
    return QString();
}

void refuseName(const QString& name, const QString& reason) {
    throw ENameNotRun(QStringLiteral("The report uses \"%1\", which this program does not run: %2").arg(name, reason));
}

bool mentionsTotalPages(const QString& text) { return text.contains(QLatin1String("TotalPages"), Qt::CaseInsensitive); }

}  // namespace rpt
