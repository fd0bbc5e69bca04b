// Auto-number posting: the value of an auto-numbered field of a saved form row, taken from the
// form field's row of the per-schema sequence table (prefix, zeros, number) or copied from the
// parent form's field, and written into the form row.
//
// Two sessions must never be given the same number. The number is therefore read by the select
// that carries the dialect's row-lock clause (`forupdate`), never by a plain read before it: a
// plain read lets two sessions see the same lastno before either holds the lock. The lock lasts
// until the transaction ends; AutoGenPost runs in the caller's transaction, or in one of its own
// when the caller has none (a lock outside a transaction would end with its statement). Access
// has no row locks: there the plain read gives the number.
//
// Values enter the statements as literals of the dialect (quotes doubled); the table and column
// names must be identifiers.
#include <QScopeGuard>
#include <optional>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UParse.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uIdentifier.h"
#include "uMvProvider.h"
#include "uXDS.h"

namespace {

// The connection's dialect; none for a type outside the dialect profiles.
using Dialect = std::optional<SqlDialect>;

bool isMySqlFamily(Dialect d) { return d == SqlDialect::MySql; }

// The sequence table as the selects and inserts name it: the schema upper-cased followed by
// "SEQUENCE". MySQL and MariaDB tell the letter case of table names apart here and the project's
// tables are lower case there, so they get the name in lower case.
QString sequenceTable(Dialect d, const QString& schema)
{
    return isMySqlFamily(d) ? LowerCase(schema) + QStringLiteral("sequence") : UpperCase(schema) + QStringLiteral("SEQUENCE");
}

// The name the lastno update writes: the schema as given followed by "sequence".
QString sequenceUpdateTable(Dialect d, const QString& schema)
{
    return (isMySqlFamily(d) ? LowerCase(schema) : schema) + QStringLiteral("sequence");
}

// The number filled with leading zeros up to digits; a longer number stays whole.
QString zeroFilled(const QString& number, int digits)
{
    const int zeros = digits - int(number.length());
    return zeros > 0 ? QString(zeros, u'0') + number : number;
}

qint64 wholeNumber(const QString& text)
{
    double d = 0;
    if (!TryStrToFloat(text, d))
        throw EConvertError(QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value"));
    return qint64(d);
}

// The statement text of a whole number (lastno may come back as "7" or "7.0000").
QString wholeText(const QString& text) { return QString::number(wholeNumber(text)); }

// The text of the child element of that name (any letter case); "" when there is none.
QString nodeText(const XmlNode& row, const QString& name)
{
    const XmlNode n = TGeneralFunctions::FindNode(row, name);
    return n.IsNull() ? QString() : n.Text();
}

struct SequenceSession {
    TMvProvider& mvr;
    TDBManager& dbm;
    TGeneralFunctions& gf;
    Dialect dialect;

    QString quoted(const QString& v) const { return mvr.QuotedValue(v); }
    QString lowerEq(const char* column, const QString& value, const char* eq) const
    {
        return gf.SQLLower + u'(' + QLatin1String(column) + u')' + QLatin1String(eq) + quoted(LowerCase(value));
    }
    // The select text with the lock clause, as the lock reads run it.
    QString lockText(const QString& select) const
    {
        return dialect == SqlDialect::MsSql ? select : select + gf.forupdate;
    }
};

SequenceSession sessionOf(TMvProvider* mvr)
{
    if (!mvr || !mvr->dbm || !mvr->dbm->Connection)
        throw Exception(QStringLiteral("Database connection not established. Please varify connection "
                                       "parameters and DB connectivity"));
    return SequenceSession{*mvr, *mvr->dbm, *mvr->dbm->gf, TryDialectFromDbType(mvr->dbm->Connection->DbType)};
}

void requireNames(const TAutoGenRec& r)
{
    RequireIdentifier(r.Schema + QStringLiteral("sequence"), QStringLiteral("table"));
    RequireIdentifier(r.FieldName, QStringLiteral("field"));
}

// A dataset of the manager kept for later calls, closed.
TXDS& reuse(std::unique_ptr<TXDS>& ds, TDBManager& dbm)
{
    if (!ds)
        ds.reset(dbm.GetXDS(nullptr));
    ds->close();
    return *ds;
}

}  // namespace

void TEVAL::AutoGenPost(pAutoGenRec arec, TMvProvider* mvr)
{
    SequenceSession s = sessionOf(mvr);
    autorec = arec;
    RequireIdentifier(arec->Schema + arec->TableName, QStringLiteral("table"));
    RequireIdentifier(arec->TableName + QStringLiteral("id"), QStringLiteral("field"));
    RequireIdentifier(arec->FieldName, QStringLiteral("field"));

    TDBTransaction unit(s.dbm);

    if (!ModTable)
        ModTable.reset(s.dbm.GetXDS(nullptr));
    ModTable->Edit(arec->Schema + arec->TableName,
                   arec->TableName + QStringLiteral("id=") + FloatToStr(arec->RecordId));
    const QString value = arec->RType == QLatin1String("auto") ? NextSequenceNumber(arec, mvr) : ParentAutoGenValue(arec, mvr);
    arec->Value = value;
    ModTable->Submit(arec->FieldName, value, QStringLiteral("c"));
    ModTable->Post();
    unit.Commit();
}

QString TEVAL::ParentAutoGenValue(pAutoGenRec arec, TMvProvider*)
{
    if (!gf->AutoGenData)
        return QString();
    for (const pAutoGenRec r : *gf->AutoGenData)
        if (r->Transid == arec->ParentTransid && r->FieldName == arec->ParentFldName)
            return r->Value;
    return QString();
}

QString TEVAL::NextSequenceNumber(pAutoGenRec arec, TMvProvider* mvr)
{
    const SequenceSession s = sessionOf(mvr);
    requireNames(*arec);
    const bool msSql = s.dialect == SqlDialect::MsSql;
    const bool access = s.dialect == SqlDialect::Access;

    const QString f = LowerCase(arec->FieldName);
    QString select = QStringLiteral("Select * FROM ") + sequenceTable(s.dialect, arec->Schema) +
                     (msSql ? u' ' + s.gf.forupdate + QStringLiteral(" WHERE ") : QStringLiteral(" WHERE ")) +
                     s.lowerEq("TRANSTYPE", arec->Transid, "=") + QStringLiteral(" and ") + s.lowerEq("FIELDNAME", f, "=");
    QString condition = s.lowerEq("TRANSTYPE", arec->Transid, " = ") + QStringLiteral(" and ") +
                        s.lowerEq("FIELDNAME", f, " = ") + u' ';
    if (arec->Active) {
        select += QStringLiteral(" and ACTIVESEQUENCE = 'T'");
        condition += QStringLiteral(" and ACTIVESEQUENCE = 'T'");
    } else {
        const QString prefix = QStringLiteral(" and ") + s.lowerEq("prefix", arec->Prefix, " =");
        select += prefix;
        condition += prefix;
    }

    TXDS& seq = reuse(QSeq, s.dbm);
    auto closeAll = qScopeGuard([this] {
        if (QLockSeq)
            QLockSeq->close();
        QSeq->close();
    });
    seq.SetSqlText(select);
    seq.open();
    // The row the number is read from: the locked one wherever the dialect can lock.
    TXDS* row = &seq;
    if (!access) {
        TXDS& lock = reuse(QLockSeq, s.dbm);
        lock.SetSqlText(s.lockText(select));
        lock.open();
        s.mvr.ExecSQL(s.lockText(select), QString(), QString(), false);
        row = &lock;
    }
    if (row->isempty()) {
        LogError(QStringLiteral("NextSequenceNumber"),
                 QStringLiteral("No sequence row for ") + arec->Transid + u'.' + arec->FieldName);
        return QString();
    }
    const QString lastno = wholeText(row->fieldbyname(QStringLiteral("lastno"))->AsString());
    const int digits = row->fieldbyname(QStringLiteral("noofdigits"))->AsInteger();
    if (!arec->PrefixField.isEmpty())
        return GetPrefixFieldValue(arec, mvr);
    const QString value = arec->Prefix + zeroFilled(lastno, digits);
    s.mvr.ExecSQL(QStringLiteral("update ") + sequenceUpdateTable(s.dialect, arec->Schema) +
                      QStringLiteral(" set lastno = ") + QString::number(wholeNumber(lastno) + 1) +
                      QStringLiteral(" where ") + condition,
                  QString(), QString(), false);
    return value;
}

QString TEVAL::GetPrefixFieldValue(pAutoGenRec arec, TMvProvider* mvr)
{
    const SequenceSession s = sessionOf(mvr);
    requireNames(*arec);
    const bool access = s.dialect == SqlDialect::Access;
    const QString p = arec->Prefix;
    const QString select = QStringLiteral("Select * FROM ") + sequenceTable(s.dialect, arec->Schema) +
                           QStringLiteral(" WHERE ") + s.lowerEq("TRANSTYPE", arec->Transid, "=") + QStringLiteral(" and ") +
                           s.lowerEq("FIELDNAME", arec->FieldName, "=") + QStringLiteral(" and ") + s.lowerEq("prefix", p, "=");
    const QString condition = s.lowerEq("TRANSTYPE", arec->Transid, " = ") + QStringLiteral(" and ") +
                              s.lowerEq("FIELDNAME", arec->FieldName, " = ") + QStringLiteral(" and ") +
                              s.lowerEq("prefix", p, "=");

    TXDS& seq = reuse(QSeq, s.dbm);
    seq.SetSqlText(select);
    seq.open();
    bool exists = !seq.isempty();
    QString number;
    int digits = 0;
    if (!exists) {
        const QString startText = TGeneralFunctions::GetNthString(arec->PrefixField, 2);
        const QString digitText = TGeneralFunctions::GetNthString(arec->PrefixField, 3);
        const qint64 start = startText.isEmpty() ? 1 : StrToInt(Trim(startText));
        digits = digitText.isEmpty() ? 0 : StrToInt(Trim(digitText));
        seq.close();
        const double id = s.dbm.Gen_id(s.dbm.Connection);
        const QString insert =
            QStringLiteral("insert into ") + sequenceTable(s.dialect, arec->Schema) +
            QStringLiteral("(sequenceid, prefix,transtype,fieldname,activesequence,description,prefixfield,lastno,noofdigits) "
                           "values(") +
            FloatToStr(id) + u',' + s.quoted(p) + u',' + s.quoted(arec->Transid) + u',' + s.quoted(arec->FieldName) +
            QStringLiteral(",'F','~dynamic prefix','',") + QString::number(start + 1) + u',' + QString::number(digits) + u')';
        try {
            seq.SetSqlText(insert);
            if (s.gf.RemoteLogin)
                seq.open();
            else
                seq.execsql();
            number = QString::number(start);
        } catch (const Exception& e) {
            LogError(QStringLiteral("GetPrefixFieldValue"), e.Message());
            // Another session inserted the row meanwhile: number from it as from an existing row.
            if (!LowerCase(e.Message()).contains(QLatin1String("unique")))
                throw;
            exists = true;
        }
    }
    if (exists) {
        TXmlDoc answer = s.mvr.GetOneRecord(select, QString(), QString());
        auto closeLock = qScopeGuard([this] {
            if (QLockSeq)
                QLockSeq->close();
        });
        QString lastno, noofdigits;
        bool found = false;
        if (!access) {
            TXDS& lock = reuse(QLockSeq, s.dbm);
            lock.SetSqlText(s.lockText(select));
            lock.open();
            s.mvr.ExecSQL(s.lockText(select), QString(), QString(), false);
            // The number comes from the locked read, not from the answer read before the lock.
            found = !lock.isempty();
            if (found) {
                lastno = lock.fieldbyname(QStringLiteral("lastno"))->AsString();
                noofdigits = lock.fieldbyname(QStringLiteral("noofdigits"))->AsString();
            }
        } else if (answer) {
            const XmlNode row = answer->DocumentElement().Child(0);
            found = !row.IsNull();
            if (found) {
                lastno = nodeText(row, QStringLiteral("LASTNO"));
                noofdigits = nodeText(row, QStringLiteral("NOOFDIGITS"));
            }
        }
        if (!found)
            return QString();
        number = wholeText(lastno);
        digits = noofdigits.isEmpty() ? 0 : int(wholeNumber(noofdigits));
        if (p.isEmpty())
            return QString();
        const QString value = p + zeroFilled(number, digits);
        s.mvr.ExecSQL(QStringLiteral("update ") + sequenceUpdateTable(s.dialect, arec->Schema) +
                          QStringLiteral(" set lastno = ") + QString::number(wholeNumber(number) + 1) +
                          QStringLiteral(" where ") + condition,
                      QString(), QString(), false);
        return value;
    }
    if (p.isEmpty())
        return QString();
    return p + zeroFilled(number, digits);
}
