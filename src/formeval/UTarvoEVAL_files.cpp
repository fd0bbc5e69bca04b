// Text files from format files: filewrite (the transaction, grid lines repeated per row),
// writetofile (the same without repetition) and bulkfilewrite (once per row of a query).
//
// A placeholder is "{name}": from a "{" to the first "}" after it. Filling goes on after the
// inserted value, so a value holding braces is written as it is and every line ends; a "}"
// before the first "{" is plain text. Format files are read by their byte-order mark or in the
// ANSI code page; targets are written in the ANSI code page, CR LF after every line, no mark.
#include <QDir>
#include <QHash>
#include <QSet>

#include "RtlStrings.h"
#include "TStringList.h"
#include "UTarvoEVAL.h"
#include "UTarvoEVAL_args.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uStoreData.h"
#include "uStructDef.h"
#include "uXDS.h"

namespace {

// No line holds more placeholders than this; a longer run is cut off (a belt to the braces:
// each replacement moves on, so well-formed lines never come near it).
constexpr int kMaxPlaceholdersPerLine = 100000;

QStringList readLines(const QString& file)
{
    TStringList lines;
    lines.LoadFromFile(file);
    return lines.toQStringList();
}

void writeLines(const QString& file, const QStringList& lines)
{
    TStringList::fromQStringList(lines).SaveToFile(file);
}

}  // namespace

bool TTarvoEVAL::CallFileBuiltin(Fn f, const TParamArray& p, QString&)
{
    switch (f) {
    case Fn::filewrite:
        DoFileWrite(p[0], p[1], p[2]);
        return true;
    case Fn::bulkfilewrite:
        BulkFileWrite(p[0], p[1], p[2]);
        return true;
    case Fn::writetofile:
        WriteToFile(p[0], p[1], p[2]);
        return true;
    default:
        return false;
    }
}

QStringList TTarvoEVAL::FillFormat(const QStringList& lines, bool grid)
{
    QStringList L = lines;
    QStringList O;
    QHash<QString, int> seen;   // occurrences of each name so far, over the whole file
    QSet<int> expanded;         // grid frames already repeated
    TStructDef* model = fStoreData ? fStoreData->structdef : nullptr;
    for (int i = 0; i < L.size(); ++i) {
        QString s = L[i];
        qsizetype from = 0;
        for (int n = 0; n < kMaxPlaceholdersPerLine; ++n) {
            const qsizetype open = s.indexOf(u'{', from);
            const qsizetype close = open < 0 ? -1 : s.indexOf(u'}', open + 1);
            if (close < 0)
                break;
            const QString name = s.mid(open + 1, close - open - 1);
            QString value;
            if (!fStoreData) {
                value = GetVarValue(name);
            } else if (TFld* fld = model ? model->GetField(name) : nullptr) {
                if (grid && fld->AsGrid && !expanded.contains(fld->FrameNo)) {
                    // The line as filled so far goes in once more for every further row; the
                    // copies come next and take the following rows.
                    expanded.insert(fld->FrameNo);
                    const int rows = fStoreData->GetRowCount(fld->FrameNo);
                    for (int c = 1; c < rows; ++c)
                        L.insert(i, s);
                }
                value = fStoreData->GetFieldValue(name, ++seen[name]);
            }
            s.replace(open, close - open + 1, value);
            from = open + value.size();
        }
        O << s;
    }
    return O;
}

QString TTarvoEVAL::ServiceTarget(const QString& file) const
{
    QDir().mkpath(gf->StartPath.isEmpty() ? QDir::currentPath() : gf->StartPath);
    return gf->StartPathFile(ExtractFileName(file));
}

void TTarvoEVAL::DoFileWrite(const QString& Formatfile, const QString& TargetFile, const QString&)
{
    const QStringList out = FillFormat(readLines(ScriptPath(Formatfile)), true);
    writeLines(ScriptPath(TargetFile), out);
}

void TTarvoEVAL::WriteToFile(const QString& Formatfile, const QString& TargetFile, const QString&)
{
    QString format = Formatfile;
    if (gf->IsService) {
        format = ExtractFileName(format);
        Trace(QStringLiteral("Format File Name : ") + format);
    }
    const QStringList out = FillFormat(readLines(ScriptPath(format)), false);
    QString target = ScriptPath(TargetFile);
    if (gf->IsService) {
        FilesGeneratedByFunctions += ExtractFileName(target) + u',';
        target = ServiceTarget(target);
        Trace(QStringLiteral("Target File Name : ") + target);
    }
    writeLines(target, out);
}

void TTarvoEVAL::BulkFileWrite(const QString& Formatfile, const QString& TargetFile, const QString& Sql)
{
    BulkFileOutput.clear();
    try {
        QString target = TargetFile;
        if (gf->IsService && !target.isEmpty())
            target = ServiceTarget(target);
        if (Formatfile.isEmpty()) {
            Trace(QStringLiteral("source file not found"));
            return;
        }
        const QString format = ScriptPath(Formatfile);
        const QString ext = ExtractFileExt(format);
        const QString suffix = ext.isEmpty() ? QStringLiteral(".txt") : ext;
        const QStringList lines = readLines(format);
        Trace(QStringLiteral("Reading parameters from the source file"));

        TXDS q(QStringLiteral("x"), nullptr, dbm->Connection, gf);
        q.SetSqlText(Sql);
        TStringList* names = q.GetParamNames();
        TStructDef* model = fStoreData ? fStoreData->structdef : nullptr;
        for (int i = 0; i < names->Count(); ++i) {
            const QString name = (*names)[i];
            if (TFld* fld = model ? model->GetField(name) : nullptr) {
                q.AssignParam(i, fStoreData->GetFieldValue(name, 1), fld->DataType.left(1));
            } else {
                const QString value = GetVarValue(name);
                q.AssignParam(i, value, LastVarType.isEmpty() ? QStringLiteral("c") : LastVarType);
            }
        }
        q.open();
        Trace(QStringLiteral("Executing Sql:"));
        Trace(Sql);

        // The lines of the current row: only the first placeholder of a line is filled.
        const auto fillRow = [&] {
            QStringList out;
            for (const QString& line : lines) {
                const qsizetype open = line.indexOf(u'{');
                const qsizetype close = open < 0 ? -1 : line.indexOf(u'}', open + 1);
                if (close < 0) {
                    out << line;
                    continue;
                }
                const QString column = line.mid(open + 1, close - open - 1);
                out << QString(line).replace(open, close - open + 1, q.fieldbyname(column)->AsString());
            }
            return out;
        };
        if (!target.isEmpty()) {
            QStringList out;
            for (q.first(); !q.eof(); q.next())
                out += fillRow();
            const QString name = ScriptPath(target + suffix);
            writeLines(name, out);
            Trace(QStringLiteral("File saved in :") + name);
            BulkFileOutput = name;
            return;
        }
        Trace(QStringLiteral("Writing file for each Row in Sql"));
        for (q.first(); !q.eof(); q.next()) {
            const QStringList out = fillRow();
            QString rowTarget = q.fieldbyname(QStringLiteral("filename"))->AsString();
            if (gf->IsService && !rowTarget.isEmpty())
                rowTarget = ServiceTarget(rowTarget);
            if (rowTarget.isEmpty()) {
                Trace(QStringLiteral("Target Filename not found :"));
                continue;
            }
            const QString name = ScriptPath(rowTarget + suffix);
            writeLines(name, out);
            Trace(QStringLiteral("File saved in :") + name);
            BulkFileOutput = name;
        }
    } catch (const Exception& e) {
        BulkFileOutput = QStringLiteral("error") + e.Message();
        if (mvr)
            LogLine(QStringLiteral("BulkFileWrite"), e.Message());
        Trace(QStringLiteral("Exception on file write :") + e.Message());
    }
}
