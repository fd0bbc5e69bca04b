// Statement helpers of the evaluator: macro expansion and the parameter names of a statement.
#include <memory>

#include "RtlStrings.h"
#include "UParse.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace {

// Macros inside inserted values are expanded in turn; a value that reproduces its own macro would
// do so for ever, so the expansion stops after this many replacements.
constexpr int kMaxMacroReplacements = 10000;

}  // namespace

QString TEVAL::ExpandSQLMacros(const QString& text)
{
    QString s = text;
    for (int replaced = 0;; ++replaced) {
        const int open = Pos(QStringLiteral("{"), s);
        if (open == 0)
            return s;
        const int close = s.indexOf(u'}', open) + 1;   // 1-based; 0 when there is none
        if (close == 0)
            throw Exception(QStringLiteral("Invalid sql ") + s);
        if (replaced >= kMaxMacroReplacements)
            throw Exception(QStringLiteral("Invalid sql ") + text +
                            QStringLiteral(" (its macros keep expanding)"));
        const QString name = Copy(s, open + 1, close - open - 1);
        s = Copy(s, 1, open - 1) + GetVarValue(name) + Copy(s, close + 1, Length(s));
    }
}

QString TEVAL::ExtractQueryParams(const QString& sql)
{
    if (!dbm)
        throw Exception(QStringLiteral("Database connection not established. Please varify connection "
                                       "parameters and DB connectivity"));
    std::unique_ptr<TXDS> q(dbm->GetXDS(nullptr));
    // The facade parses the ":name" markers of the statement text as the client dataset does.
    q->SetSqlText(ExpandSQLMacros(sql));
    const TStringList* names = q->GetParamNames();
    QString result;
    for (int i = 0; i < names->Count(); ++i)
        result += u',' + names->Strings(i);
    q->close();
    return result.mid(1);
}
