// SaveDataToAppDB and DeleteDataFromAppDB: one saved form record copied to, or removed from, the
// same form's tables in the database of another connection of the connections file. The target
// is reached through a second manager made and freed within the call; all its changes are one
// transaction, committed together or rolled back together.
//
// Sound forms kept here: a table the target lacks is left out of the deletes instead of failing
// inside the transaction (PostgreSQL would refuse every later statement); ids go into conditions
// as their exact digits; binary columns travel as bytes, never as text.
#include <QScopeGuard>
#include <QTemporaryDir>

#include "TStringList.h"
#include "UTarvoEVAL.h"
#include "UTarvoEVAL_args.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uIdentifier.h"
#include "uMvProvider.h"
#include "uStructDef.h"
#include "uXDS.h"

namespace {

// The tables of the form's frames in frame order, each once (names compared without case).
QStringList frameTables(const TStructDef& model)
{
    QStringList tables;
    for (const auto& frame : model.frames)
        if (!frame->TableName.isEmpty() && !tables.contains(frame->TableName, Qt::CaseInsensitive))
            tables << frame->TableName;
    return tables;
}

}  // namespace

bool TTarvoEVAL::CallAppDbBuiltin(Fn f, const TParamArray& p, QString&)
{
    switch (f) {
    case Fn::DoMassUpdate:
        DoMassUpdate();
        return true;
    case Fn::SaveDataToAppDB:
    case Fn::DeleteDataFromAppDB: {
        const double recid = tarvoargs::toNum(p[2]);
        if (f == Fn::SaveDataToAppDB)
            SaveDataToAppDB(p[0], p[1], recid);
        else
            DeleteDataFromAppDB(p[0], p[1], recid);
        return true;
    }
    default:
        return false;
    }
}

std::unique_ptr<TDBManager> TTarvoEVAL::TargetManager(const QString& ConnectionName) const
{
    auto target = std::make_unique<TDBManager>(false);
    TGeneralFunctions* tgf = target->gf;
    tgf->username = gf->username;
    tgf->connectionname = ConnectionName;
    tgf->exepath = gf->exepath;
    tgf->StartPath = gf->StartPath;
    tgf->DoDebug->Mvr_logfname = gf->DoDebug->Mvr_logfname;
    if (gf->MvProps) {
        tgf->MvProps = gf->MvProps->Clone();
        tgf->LocalProps = tgf->MvProps->DocumentElement();
    }
    // The target session takes a connection number as this one does.
    target->remoteOpen = dbm->remoteOpen;
    target->ConnectToDatabase(ConnectionName);
    return target;
}

bool TTarvoEVAL::AppDbArgumentsValid(const QString& TargetConnectionName, const QString& Transid, double Recid)
{
    if (!TargetConnectionName.isEmpty() && !Transid.isEmpty() && Recid != 0)
        return true;
    Trace(QStringLiteral("Invalid param values."));
    Trace(QStringLiteral("TargetConnectionName=") + TargetConnectionName);
    Trace(QStringLiteral("Transid=") + Transid);
    Trace(QStringLiteral("Recid=") + IdText(Recid));
    return false;
}

void TTarvoEVAL::AppDbFailed(const QString& routine, const Exception& e)
{
    Trace(QStringLiteral("Error in ") + routine + QStringLiteral(" :") + e.Message());
    LogLine(routine, e.Message());
    throw Exception(QStringLiteral("Error in ") + routine + u'.' + e.Message());
}

void TTarvoEVAL::DeleteFromTarget(TDBManager& target, const QStringList& tables, const QString& condition)
{
    std::unique_ptr<TXDS> q(target.GetXDS(nullptr));
    for (qsizetype i = tables.size() - 1; i >= 0; --i) {
        if (!IsIdentifier(tables[i]))
            throw Exception(QStringLiteral("Invalid table name ") + tables[i]);
        q->SetSqlText(QStringLiteral("delete from ") + tables[i] + QStringLiteral(" where ") + condition);
        q->execsql();
    }
}

QStringList TTarvoEVAL::ExistingTables(TDBManager& target, const QStringList& tables) const
{
    // Probed before the transaction starts: a failed statement inside it would end it on
    // PostgreSQL.
    TMvProvider provider(&target);
    QStringList found;
    for (const QString& t : tables)
        if (IsIdentifier(t) && provider.TableFound(t))
            found << t;
    return found;
}

void TTarvoEVAL::SaveDataToAppDB(const QString& TargetConnectionName, const QString& Transid, double Recid)
{
    ReplaceInAppDB(QStringLiteral("SaveDataToAppDB"), TargetConnectionName, Transid, Recid, true);
}

void TTarvoEVAL::DeleteDataFromAppDB(const QString& TargetConnectionName, const QString& Transid, double Recid)
{
    ReplaceInAppDB(QStringLiteral("DeleteDataFromAppDB"), TargetConnectionName, Transid, Recid, false);
}

void TTarvoEVAL::ReplaceInAppDB(const QString& routine, const QString& TargetConnectionName, const QString& Transid,
                                double Recid, bool copy)
{
    Trace(routine + QStringLiteral(" method starts."));
    if (!AppDbArgumentsValid(TargetConnectionName, Transid, Recid))
        return;
    std::unique_ptr<TDBManager> target;
    try {
        TStructDef model(mvr, Transid, TXmlDoc());
        const QString condition = model.PrimaryTable + QStringLiteral("id=") + IdText(Recid);
        target = TargetManager(TargetConnectionName);
        const QStringList tables = frameTables(model);
        const QStringList existing = ExistingTables(*target, tables);
        // Ended before the target manager: a failure rolls the target back on its way out.
        TDBTransaction unit(*target, TargetConnectionName);
        DeleteFromTarget(*target, existing, condition);
        if (copy)
            CopyRows(*target, tables, condition);
        unit.Commit();
        Trace(routine + QStringLiteral(" method ends."));
    } catch (const Exception& e) {
        AppDbFailed(routine, e);
    }
}

void TTarvoEVAL::CopyRows(TDBManager& target, const QStringList& tables, const QString& condition)
{
    std::unique_ptr<TXDS> source(dbm->GetXDS(nullptr));
    std::unique_ptr<TXDS> out(target.GetXDS(nullptr));
    QTemporaryDir scratch;
    for (const QString& table : tables) {
        if (!IsIdentifier(table))
            throw Exception(QStringLiteral("Invalid table name ") + table);
        source->close();
        source->SetSqlText(QStringLiteral("select * from ") + table + QStringLiteral(" where ") + condition);
        source->open();
        const QString idColumn = table + QStringLiteral("id");
        for (source->first(); !source->eof(); source->next()) {
            out->close();
            out->ClearEdit();
            QStringList blobs;
            QString rowCondition;
            for (const TXFieldValue& f : source->GetFields()) {
                const QString letter = TGeneralFunctions::GetDataType(f.DataType).left(1).toLower();
                if (f.name.compare(idColumn, Qt::CaseInsensitive) == 0)
                    rowCondition = idColumn + u'=' + f.value;
                if (letter == u"i") {
                    blobs << f.name;
                    continue;
                }
                // A column without a type name travels as text.
                out->Submit(f.name, f.value, letter.isEmpty() || letter == u"u" ? QStringLiteral("c") : letter);
            }
            if (rowCondition.isEmpty())
                throw Exception(QStringLiteral("The table ") + table + QStringLiteral(" has no column ") + idColumn);
            out->AddOrEdit(table, rowCondition);
            // Binary columns go as bytes through a file, after the row exists.
            for (const QString& blob : blobs) {
                const QString file = scratch.filePath(QStringLiteral("blob"));
                source->ReadBlob(blob, file);
                out->WriteBlob(blob, table, rowCondition, file);
            }
        }
    }
}
