// TMvProvider: the structure lock table structlock and the deletion of a definition with its
// cache file.
#include "uMvProvider.h"

#include <QFile>

#include "RtlExceptions.h"
#include "sql/SqlPlaceholders.h"
#include "uDBManager.h"
#include "uXDS.h"

bool TMvProvider::StructLocked(const QString& SName) {
    trace(QStringLiteral("Locking structure ") + SName.mid(1, 25));
    bool locked = false;
    const QString stamp = gf().ConvertToDBDateTime(dbm->Connection->DbType, dbm->GetServerDateTime());
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    ds->SetClientDatasetMode(true);
    const QString insert = QStringLiteral("insert into structlock(sname,cno,lockedon) values(:tname,:cno,:lockedon)");
    ds->CDS->CommandText = insert;
    ds->CDS->Params().Reshape(ParseSqlParams(insert, dialect(), PlaceholderStyle::Keep).Names());
    ds->AssignParam(0, SName, QStringLiteral("c"));
    ds->AssignParam(1, QString::number(gf().SesCount), QStringLiteral("c"));
    ds->AssignParam(2, stamp, QStringLiteral("c"));
    try {
        ds->execsql();
    } catch (const Exception& e) {
        // Held by a session already (the key on sname refused the row), or not writable at all.
        logError(QStringLiteral("StructLocked"), e.Message());
        locked = true;
    }
    ds->close();
    return locked;
}

void TMvProvider::UnLockStruct(const QString& SName) {
    trace(QStringLiteral("Unlocking structure ") + SName.mid(1, 25));
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    ds->DeleteRecord(QStringLiteral("structlock"), QStringLiteral("sname = ") + QuotedValue(SName));
    ds->close();
}

void TMvProvider::UnLockAllStructs(const QString& cno) {
    trace(QStringLiteral("Unlocking all structures"));
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    ds->DeleteRecord(QStringLiteral("structlock"), QStringLiteral("cno = ") + QuotedValue(cno));
    ds->close();
}

void TMvProvider::DeleteStrucutre(const QString& sname, const QString& name, const QString& caption) {
    deleteStructure(sname, name, caption, nullptr);
}

void TMvProvider::DeleteStrucutre(const QString& sname, const QString& name, const QString& caption,
                                  const QString& transid) {
    deleteStructure(sname, name, caption, &transid);
}

void TMvProvider::deleteStructure(const QString& sname, const QString& name, const QString& caption,
                                  const QString* transid) {
    const bool perUser = transid != nullptr;
    RequireIdentifier(sname, QStringLiteral("table"));
    QString key = name;
    if (gf().RemoteLogin) {
        // The service deletes the rows; the cache file of the name goes here.
        RemoteDeleteStrucutre(sname, name, caption);
    } else if (key.isEmpty()) {
        // By caption: the name of the first matching row. The caption is bound whole (a comma in
        // it is part of it), and the column is found whatever letter case the server reports.
        q->close();
        q->SetSqlText(QStringLiteral("select name from ") + sname + QStringLiteral(" where  caption = :caption"));
        q->AssignParam(0, caption, QStringLiteral("c"));
        q->open();
        if (!q->eof()) {
            const QList<TXFieldValue> row = q->GetFields();
            for (const TXFieldValue& f : row)
                if (f.name.compare(u"name", Qt::CaseInsensitive) == 0) {
                    key = f.value;
                    break;
                }
        }
        q->close();
    }
    if (key.trimmed().isEmpty()) return;

    if (!gf().RemoteLogin) {
        QString cond = QStringLiteral("name=") + QuotedValue(key);
        if (perUser)
            cond += QStringLiteral(" and transid =") + QuotedValue(*transid) + QStringLiteral("and username = ") +
                    QuotedValue(gf().username);
        x->DeleteRecord(sname, cond);
    }

    const QString folder = StructureCacheFolder();
    if (!perUser) {
        sfile = folder + StructureFileName(key + u'.' + sname);
        QFile::remove(sfile);
        return;
    }
    sfile = folder + StructureFileName(key + u'.' + sname + u'.' + *transid);
    if (!QFile::exists(sfile))
        sfile = folder + StructureFileName(key + u'.' + sname + u'.' + *transid + u'.' + gf().username);
    QFile::remove(sfile);
}
