// The built-ins that act on single records, images and other transactions: saveimage (a
// record's stored image to a file), WithTransaction and EndWith (the host opens and closes a
// second transaction), sqlresave (the host loads and saves each listed record), FetchData (a
// select field's list read again), GetSourceImage, and the list-view built-ins whose host
// answer is an error text.
#include <QDir>
#include <QScopeGuard>
#include <cmath>

#include "RtlStrings.h"
#include "UTarvoEVAL.h"
#include "UTarvoEVAL_args.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uIdentifier.h"
#include "uMvProvider.h"
#include "uStoreData.h"
#include "uStructDef.h"
#include "uXDS.h"

using namespace tarvoargs;

bool TTarvoEVAL::CallRecordBuiltin(Fn f, const TParamArray& p, QString& Result)
{
    switch (f) {
    case Fn::saveimage: {
        const double id = toNum(p[2]);
        SaveImage(p[0], p[1], id, p[3]);
        return true;
    }
    case Fn::WithTransaction: {
        const double id = toNum(p[1]);
        Result = WithTransaction(p[0], id);
        return true;
    }
    case Fn::EndWith:
        Result = EndWith();
        return true;
    case Fn::sqlresave:
        SQLReSave(p[0]);
        return true;
    case Fn::FetchData:
        FetchData(p[0]);
        return true;
    case Fn::GetSourceImage: {
        const double id = toNum(p[2]);
        Result = GetSourceImage(p[0], p[1], id);
        return true;
    }
    case Fn::CreateIview:
        Result = CreateIview(p[0], p[1], p[2], p[3]);
        return true;
    case Fn::SaveIview:
        SaveIview(p[0], p[1]);
        return true;
    case Fn::DeleteIview:
        Result = DeleteIview(p[0]);
        return true;
    default:
        return false;
    }
}

QString TTarvoEVAL::IdText(double id)
{
    // Whole numbers below 2^63 print all their digits; the general format would round a
    // 16-digit id to 15 digits or write it with an exponent.
    if (std::isfinite(id) && id == std::trunc(id) && std::fabs(id) < 9.2e18)
        return QString::number(static_cast<qint64>(id));
    return FloatToStr(id).trimmed();
}

void TTarvoEVAL::SaveImage(const QString& transid, const QString& fieldname, double recordid,
                           const QString& filename)
{
    Trace(QStringLiteral("   Executing SaveImage Procedure"));
    std::unique_ptr<TXDS> q(dbm->GetXDS(nullptr));
    try {
        const QString table = transid.trimmed() + fieldname.trimmed();
        // The table name comes from the expression: only a plain name goes into the statement.
        if (!IsIdentifier(table))
            throw Exception(QStringLiteral("Invalid image table name ") + table);
        const QString condition = QStringLiteral("recordid=") + IdText(recordid);
        q->SetSqlText(QStringLiteral("select ftype from ") + table + QStringLiteral(" where ") + condition);
        q->open();
        if (!q->eof()) {
            const QString ftype = q->fieldbyname(QStringLiteral("ftype"))->AsString();
            const QString file = ScriptPath(filename);
            const QString folder = ExtractFilePath(file);
            if (folder.isEmpty())
                throw Exception(QStringLiteral("Cannot create folder for ") + filename);
            if (QDir().mkpath(folder)) {
                const QString target = folder + ExtractFileName(file) + u'.' + ftype;
                dbm->ReadBlob(QStringLiteral("img"), table, condition, target);
                Trace(QStringLiteral("     Image has been saved to ") + target);
            } else {
                Trace(QStringLiteral("     Error in SaveImage. Filepath '") + folder +
                      QStringLiteral("' does not exist."));
            }
        }
    } catch (const Exception& e) {
        if (mvr)
            LogLine(QStringLiteral("SaveImage"), e.Message());
        Trace(QStringLiteral("     Error in SaveImage. ") + e.Message());
    }
    try {
        q->close();
    } catch (const Exception&) {
        // Closing a dataset whose statement failed changes nothing.
    }
}

QString TTarvoEVAL::WithTransaction(const QString& Transid, double Recordid)
{
    Trace(QStringLiteral("   Executing WithTransaction."));
    return OnLoadTrans ? OnLoadTrans(Transid, Recordid) : QString();
}

QString TTarvoEVAL::EndWith()
{
    Trace(QStringLiteral("   Executing EndWith."));
    return OnEndTrans ? OnEndTrans() : QString();
}

void TTarvoEVAL::SQLReSave(const QString& SQLText)
{
    if (!dbm || !OnLoadAndSave)
        return;
    Trace(QStringLiteral("   Executing SQlReSave Procedure"));
    work = dbm->GetXDS(work);
    const auto release = qScopeGuard([this] {
        delete work;
        work = nullptr;
    });
    work->SetSqlText(SQLText);
    ReplaceParams(work);
    work->open();
    if (!work->findfield(QStringLiteral("transid")) || !work->findfield(QStringLiteral("recordid")))
        return;
    for (work->first(); !work->eof(); work->next()) {
        const QString transid = work->fieldbyname(QStringLiteral("transid"))->AsString();
        const QString recordid = work->fieldbyname(QStringLiteral("recordid"))->AsString();
        const QString answer = OnLoadAndSave(transid, recordid);
        if (answer.isEmpty())
            continue;
        Trace(QStringLiteral("    Error is resaving. Transid=") + transid + QStringLiteral(" recordid=") + recordid);
        Trace(QStringLiteral("    ") + answer);
    }
}

void TTarvoEVAL::FetchData(const QString& FldName)
{
    if (!fStoreData || !fStoreData->structdef)
        return;
    TFld* fld = fStoreData->structdef->GetField(FldName);
    if (!fld || fld->ModeofEntry != u"select" || fld->FromList || !fld->QSelect || !fld->QSelect->CDS)
        return;
    fld->QSelect->close();
    fld->QSelect->SetClientDatasetMode(true);
    fld->QSelect->open();
}

QString TTarvoEVAL::GetSourceImage(const QString& Transid, const QString& ImgFldName, double Recid)
{
    RecordFieldUse(ImgFldName);
    const QString id = IdText(Recid);
    if (GetVarValue(QStringLiteral("MvrImagePath")).trimmed().isEmpty())
        return Transid + ImgFldName + u',' + id;
    return Transid + u'\\' + ImgFldName + u',' + id;
}

QString TTarvoEVAL::CreateIview(const QString& ivName, const QString& ivCap, const QString& sqltext,
                                const QString& paramtext)
{
    const QString answer = OnCreateIview ? OnCreateIview(ivName, ivCap, sqltext, paramtext) : QString();
    if (!answer.isEmpty())
        throw Exception(answer);
    return QString();
}

QString TTarvoEVAL::SaveIview(const QString& ivname, const QString& defaultPage)
{
    const QString answer = OnSaveIview ? OnSaveIview(ivname, defaultPage) : QString();
    if (!answer.isEmpty())
        throw Exception(answer);
    return QString();
}

QString TTarvoEVAL::DeleteIview(const QString& ivName)
{
    const QString answer = OnDeleteIview ? OnDeleteIview(ivName) : QString();
    if (!answer.isEmpty())
        throw Exception(answer);
    return QString();
}
