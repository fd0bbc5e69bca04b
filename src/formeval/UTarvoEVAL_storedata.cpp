// The store twins of the form-data functions and the functions that only the transaction buffer
// answers: old values and ids, value lists, the dependencies of a field's expression, whether a
// loaded value changed, and the buffer's parts of setvalue and getcostrate.
//
// Entries of the buffer count when their name matches without regard to case and their row is
// above 0 (deleted rows carry -1); a numeric entry with an empty value reads "0".
#include <QHash>
#include <limits>

#include "UTarvoEVAL.h"
#include "UTarvoEVAL_args.h"
#include "uConnect.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uStoreData.h"
#include "uStructDef.h"

using namespace tarvoargs;

namespace {

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The position of the first entry of a field per row, for the sums that look the cumulation
// field up once per matching row: one pass instead of a search of the buffer per row.
QHash<int, const TFieldRec*> firstEntryByRow(const TStoreData& sd, const QString& name)
{
    QHash<int, const TFieldRec*> rows;
    for (const auto& rec : sd.FieldList)
        if (sameName(rec->FieldName, name) && !rows.contains(rec->RowNo))
            rows.insert(rec->RowNo, rec.get());
    return rows;
}

// Removes leading and trailing blanks and control characters.
QString trimControls(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) <= u' ')
        ++b;
    while (e > b && s.at(e - 1) <= u' ')
        --e;
    return s.mid(b, e - b);
}

}  // namespace

double TTarvoEVAL::TotalFromSD(const QString& PFieldName)
{
    if (!fStoreData)
        return 0;
    double total = 0;
    for (const auto& rec : fStoreData->FieldList)
        if (rec->RowNo > 0 && !rec->Value.isEmpty() && sameName(rec->FieldName, PFieldName))
            total += toNum(rec->Value);
    return total;
}

double TTarvoEVAL::SumFromSD(const QString& ClassificationFld, const QString& ClassificationValue,
                             const QString& CumulationFld)
{
    return SumTillFromSD(ClassificationFld, ClassificationValue, CumulationFld, std::numeric_limits<int>::max());
}

double TTarvoEVAL::SumTillFromSD(const QString& ClassificationFld, const QString& ClassificationValue,
                                 const QString& CumulationFld, int Rowno)
{
    if (!fStoreData)
        return 0;
    double sum = 0;
    QHash<int, const TFieldRec*> cumulation;
    bool indexed = false;
    for (const auto& rec : fStoreData->FieldList) {
        if (rec->RowNo <= 0 || rec->RowNo > Rowno || rec->Value != ClassificationValue ||
            !sameName(rec->FieldName, ClassificationFld))
            continue;
        if (!indexed) {
            cumulation = firstEntryByRow(*fStoreData, CumulationFld);
            indexed = true;
        }
        const TFieldRec* v = cumulation.value(rec->RowNo);
        if (v && !v->Value.isEmpty())
            sum += toNum(v->Value);
    }
    return sum;
}

int TTarvoEVAL::GetMaxFromSD(const QString& pFieldName)
{
    return ExtremeRowFromSD(pFieldName, true, QStringLiteral("GetMaxFromSD"));
}

int TTarvoEVAL::GetminFromSD(const QString& pFieldName)
{
    return ExtremeRowFromSD(pFieldName, false, QStringLiteral("GetminFromSD"));
}

int TTarvoEVAL::ExtremeRowFromSD(const QString& pFieldName, bool max, const QString& routine)
{
    if (!fStoreData)
        return -1;
    ExtremeRow extreme(max);
    for (const auto& rec : fStoreData->FieldList)
        if (rec->RowNo > 0 && !rec->Value.isEmpty() && sameName(rec->FieldName, pFieldName))
            OfferExtreme(extreme, rec->RowNo, rec->Value, rec->DataType.toLower() == u"n", routine);
    return extreme.row;
}

QString TTarvoEVAL::GetValueFromSD(const QString& pFieldname, int RowNo)
{
    if (!fStoreData)
        return QString();
    // While a second buffer is handed over, names read it, except those of the parent
    // transaction ("parent." + the name), which read the bound buffer under the plain name.
    TStoreData* sd = fStoreData;
    QString name = pFieldname;
    if (wStoreData) {
        if (pFieldname.left(7).toLower() == u"parent.")
            name = pFieldname.mid(7);
        else
            sd = wStoreData;
    }
    const int i = sd->GetFieldIndex(name, RowNo);
    if (i < 0)
        return QString();
    const TFieldRec& rec = *sd->FieldList[i];
    QString v = rec.Value;
    if (v.isEmpty() && rec.DataType.toLower() == u"n")
        v = QStringLiteral("0");
    if (sd->structdef)
        if (const TFld* fld = sd->structdef->GetField(name)) {
            FieldWidth = fld->Width;
            FieldDec = fld->Dec;
        }
    return v;
}

double TTarvoEVAL::GetIdFromSD(const QString& pFieldName, int RowNo)
{
    if (!fStoreData)
        return 0;
    const int i = fStoreData->GetFieldIndex(pFieldName, RowNo);
    if (i < 0)
        return 0;
    const TFieldRec& rec = *fStoreData->FieldList[i];
    return rec.Value == u"sourcerecordid" ? fStoreData->PublicSourceId : rec.IdValue;
}

int TTarvoEVAL::GetRowFromSD(const QString& pFieldName, const QString& Fieldvalue)
{
    if (!fStoreData)
        return -1;
    for (const auto& rec : fStoreData->FieldList)
        if (rec->RowNo > 0 && rec->Value == Fieldvalue && sameName(rec->FieldName, pFieldName))
            return rec->RowNo;
    return -1;
}

int TTarvoEVAL::GetRowCountFromSD(const QString& pFieldName)
{
    if (!fStoreData)
        return 0;
    int count = 0;
    for (const auto& rec : fStoreData->FieldList)
        count += rec->RowNo > 0 && sameName(rec->FieldName, pFieldName);
    return count;
}

// ---- values only the buffer holds ----

QString TTarvoEVAL::GetOld(const QString& pFieldName, int RowNo)
{
    return fStoreData ? fStoreData->GetOldValue(pFieldName, RowNo) : QString();
}

double TTarvoEVAL::GetOldId(const QString& pFieldName, int RowNo)
{
    if (!fStoreData)
        return 0;
    const int i = fStoreData->GetFieldIndex(pFieldName, RowNo);
    return i < 0 ? 0 : fStoreData->FieldList[i]->OldIdValue;
}

QString TTarvoEVAL::GetAllValues(const QString& FName, const QString& Quoted, const QString& UniqueVal)
{
    const QString name = FName.trimmed().toLower();
    const QString quotedArg = Quoted.trimmed().toLower();
    const QString uniqueArg = UniqueVal.trimmed().toLower();
    RecordFieldUse(name);
    if (!fStoreData)
        return QString();
    const bool quoted = quotedArg == u"true" || quotedArg == u"t";
    // The quoted list is an SQL value list: a quote inside a value is doubled, and on MySQL and
    // MariaDB, which read a backslash in a literal as an escape, a backslash too, so that no value
    // can end its literal early.
    const QString dbType = gf->RemoteLogin                 ? gf->remotedbType
                           : dbm && dbm->Connection ? dbm->Connection->DbType
                                                    : QString();
    const TDbDialect dialect = DbDialectOf(dbType);
    const bool escapesBackslash = dialect == TDbDialect::MySql || dialect == TDbDialect::MariaDb;
    const auto sqlLiteral = [escapesBackslash](QString v) {
        if (escapesBackslash) v.replace(u'\\', QStringLiteral("\\\\"));
        return u'\'' + v.replace(u'\'', QStringLiteral("''")) + u'\'';
    };
    const bool unique = uniqueArg == u"true" || uniqueArg == u"t";
    QString list;
    for (const auto& rec : fStoreData->FieldList) {
        if (rec->RowNo < 0 || rec->Value.isEmpty() || rec->FieldName.trimmed().toLower() != name)
            continue;
        const QString item = quoted ? sqlLiteral(rec->Value) : rec->Value;
        if (unique && (u',' + list + u',').contains(u',' + item + u','))
            continue;
        list += u',' + item;
    }
    if (list.isEmpty())
        return list;
    list = trimControls(list).mid(1);
    if (quoted)
        gf->UsedQuotedStr = true;
    return list;
}

QString TTarvoEVAL::GetDependency(const QString& PFieldName)
{
    RecordFieldUse(PFieldName);
    if (!fStoreData)
        return QString();
    const TFld* fld = fStoreData->structdef ? fStoreData->structdef->GetField(PFieldName) : nullptr;
    if (!fld) {
        Trace(QStringLiteral("   Invalid Fieldname."));
        return QString();
    }
    // The variables the expression names, read by a scanner of its own: evaluating the
    // expression here would run its built-ins (setvalue, web calls) and would break the
    // evaluation this call is part of; names met before by this evaluator are not its own.
    TEVAL scanner(nullptr, gf);
    const QStringList used =
        scanner.VarsUsedInExpr(fld->cexp, TStringList::fromQStringList(Varlist)).split(u',', Qt::SkipEmptyParts);
    QStringList result;
    for (const QString& item : used) {
        const QString name = item.trimmed().toLower();
        if (!Varsused.contains(name))
            Varsused.append(name);   // as an evaluation would have recorded it
        if (result.contains(name, Qt::CaseInsensitive) || TGeneralFunctions::IsSysVar(name) ||
            sameName(name, PFieldName))
            continue;
        result.append(name);
    }
    return result.join(u',');
}

QString TTarvoEVAL::FieldChanged(const QString& FieldName, int RowNo)
{
    RecordFieldUse(FieldName);
    if (!fStoreData)
        return QStringLiteral("F");
    const int i = fStoreData->GetFieldIndex(FieldName, RowNo);
    if (i < 0 || fStoreData->FieldList[i]->RecordId == 0)
        return QStringLiteral("F");
    const TFieldRec& rec = *fStoreData->FieldList[i];
    if (Varlist.indexOf(FieldName.toLower()) < 0)
        return QStringLiteral("F");
    const QString current = GetVarValue(FieldName);
    bool changed = rec.OldValue != current;
    if (rec.DataType.toLower() == u"n") {
        // An empty number is 0, as everywhere in the buffer.
        auto number = [](const QString& s) { return s.trimmed().isEmpty() ? 0.0 : toNum(s); };
        changed = number(rec.OldValue) != number(current);
    }
    return changed ? QStringLiteral("T") : QStringLiteral("F");
}

void TTarvoEVAL::SetStoreValue(const QString& FieldName, int Rowno, const QString& Value)
{
    int i = fStoreData->GetFieldIndex(FieldName, Rowno);
    if (i < 0) {
        fStoreData->SubmitValue(FieldName, Rowno, Value, QString(), 0, 0, 0);
        i = fStoreData->GetFieldIndex(FieldName, Rowno);
    } else {
        fStoreData->FieldList[i]->Value = Value;
        fStoreData->FieldList[i]->ClientNotify = true;
    }
    if (i >= 0) {
        const QString& type = fStoreData->FieldList[i]->DataType;
        RegisterVar(FieldName, type.isEmpty() ? QChar(u'c') : type.at(0), Value);
    }
}

double TTarvoEVAL::StoreParentDocId(int FrameNo, int RowNo) const
{
    return fStoreData->GetParentDocId(FrameNo, RowNo);
}
