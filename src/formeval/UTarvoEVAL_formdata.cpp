// Form-data functions: the entry functions with their guards, trimming, recording and mode
// choice, the variants a host answers for a parent row, the structure twins over the per-row
// value lists of the form model, randomno and the recorder of used fields.
//
// A grid field's row list holds "row=value" entries; the structure twins read the row number
// from the name part (a name that is not an integer fails the call) and take rows above 0 only,
// except Total, which adds every entry. Values compare exactly, names without regard to case.
#include "UTarvoEVAL.h"
#include "UTarvoEVAL_args.h"
#include "uGeneralFunctions.h"
#include "uStructDef.h"

using namespace tarvoargs;

// Converts the text arguments to the types the entry functions take and writes the answer back as
// text. An optional trailing argument counts as omitted when its text is empty, and that choice
// selects the overload. False means f belongs to another group, and Result is then left as it was.
bool TTarvoEVAL::CallFormDataBuiltin(Fn f, const TParamArray& p, QString& Result)
{
    switch (f) {
    case Fn::Total:
        Result = real(Total(p[0]));
        return true;
    case Fn::Sum:
        // "0" is not empty, so a fourth argument of "0" still takes the parent-row overload, with
        // parent row 0.
        if (!p[3].isEmpty())
            Result = real(Sum(p[0], p[1], p[2], toInt(p[3])));
        else
            Result = real(Sum(p[0], p[1], p[2]));
        return true;
    case Fn::SumTill: {
        const int row = toInt(p[3]);
        if (!p[4].isEmpty())
            Result = real(SumTill(p[0], p[1], p[2], row, toInt(p[4])));
        else
            Result = real(SumTill(p[0], p[1], p[2], row));
        return true;
    }
    case Fn::GetMax:
        Result = integer(GetMax(p[0]));
        return true;
    case Fn::GetMin:
        Result = integer(GetMin(p[0]));
        return true;
    case Fn::GetValue: {
        const int row = toInt(p[1]);
        Result = !p[2].isEmpty() ? GetValue(p[0], row, toInt(p[2])) : GetValue(p[0], row);
        return true;
    }
    case Fn::GetId:
        Result = real(GetId(p[0], toInt(p[1])));
        return true;
    case Fn::GetRow:
        Result = integer(!p[2].isEmpty() ? GetRow(p[0], p[1], toInt(p[2])) : GetRow(p[0], p[1]));
        return true;
    case Fn::GetRowCount:
        Result = integer(GetRowCount(p[0]));
        return true;
    case Fn::getold:
        Result = GetOld(p[0], toInt(p[1]));
        return true;
    case Fn::getoldid:
        Result = real(GetOldId(p[0], toInt(p[1])));
        return true;
    case Fn::getallvalues:
        // An empty third argument is passed on as "f".
        Result = GetAllValues(p[0], p[1], p[2].isEmpty() ? QStringLiteral("f") : p[2]);
        return true;
    case Fn::getdependency:
        Result = GetDependency(p[0]);
        return true;
    case Fn::getsubtotal:
        Result = real(GetSubTotal(p[0], toInt(p[1])));
        return true;
    case Fn::getsubdelimitedstr:
        Result = GetSubDelimitedStr(p[0], p[1], p[2], toInt(p[3]));
        return true;
    case Fn::randomno:
        Result = RandomNo();
        return true;
    default:
        return false;
    }
}

// ---- entry functions ----

double TTarvoEVAL::Total(const QString& PFieldName)
{
    // Trimmed once, before recording, so the recorded name and the name looked up are the same.
    const QString name = PFieldName.trimmed();
    RecordFieldUse(name);
    // The structure is asked first and wins when both flags are set; the store answers only if the
    // structure flag is off. The other entry functions without a parent row keep this order.
    if (WorkOnStructDef)
        return TotalFromSDef(name);
    if (WorkOnStoreData)
        return TotalFromSD(name);
    return 0;
}

double TTarvoEVAL::Sum(const QString& ClassificationFld, const QString& ClassificationValue,
                       const QString& CumulationFld)
{
    const QString cf = ClassificationFld.trimmed();
    const QString cuf = CumulationFld.trimmed();
    RecordFieldUse(cf);
    RecordFieldUse(cuf);
    if (WorkOnStructDef)
        return SumFromSDef(cf, ClassificationValue, cuf);
    if (WorkOnStoreData)
        return SumFromSD(cf, ClassificationValue, cuf);
    return 0;
}

// The parent-row form ignores both work flags: the answer comes from the host's handler, or is 0
// when none is assigned. A parent row of -1 ends the call before anything is recorded or the host
// is asked.
double TTarvoEVAL::Sum(const QString& ClassificationFld, const QString& ClassificationValue,
                       const QString& CumulationFld, int ParentRowNo)
{
    if (ParentRowNo == -1)
        return 0;
    const QString cf = ClassificationFld.trimmed();
    const QString cuf = CumulationFld.trimmed();
    RecordFieldUse(cf);
    RecordFieldUse(cuf);
    return OnSubSum ? OnSubSum(cf, ClassificationValue, cuf, ParentRowNo) : 0;
}

double TTarvoEVAL::SumTill(const QString& ClassificationFld, const QString& ClassificationValue,
                           const QString& CumulationFld, int Rowno)
{
    RecordFieldUse(ClassificationFld);
    RecordFieldUse(CumulationFld);
    if (WorkOnStructDef)
        return SumTillFromSDef(ClassificationFld, ClassificationValue, CumulationFld, Rowno);
    if (WorkOnStoreData)
        return SumTillFromSD(ClassificationFld, ClassificationValue, CumulationFld, Rowno);
    return 0;
}

double TTarvoEVAL::SumTill(const QString& ClassificationFld, const QString& ClassificationValue,
                           const QString& CumulationFld, int Rowno, int ParentRowNo)
{
    // Either row being -1 means there is no row to sum up to, so the result is 0 and neither field
    // is recorded as used.
    if (Rowno == -1 || ParentRowNo == -1)
        return 0;
    RecordFieldUse(ClassificationFld);
    RecordFieldUse(CumulationFld);
    return OnSubSumTill ? OnSubSumTill(ClassificationFld, ClassificationValue, CumulationFld, Rowno, ParentRowNo)
                        : 0;
}

// Answers with a row number, not with the largest value itself; the value is then read with
// GetValue. Without a data source the answer is -1, which GetValue and GetId accept as "no row".
int TTarvoEVAL::GetMax(const QString& pFieldName)
{
    RecordFieldUse(pFieldName);
    if (WorkOnStructDef)
        return GetMaxFromSDef(pFieldName);
    if (WorkOnStoreData)
        return GetMaxFromSD(pFieldName);
    return -1;
}

int TTarvoEVAL::GetMin(const QString& pFieldName)
{
    RecordFieldUse(pFieldName);
    if (WorkOnStructDef)
        return GetMinFromSDef(pFieldName);
    if (WorkOnStoreData)
        return GetminFromSD(pFieldName);
    return -1;
}

QString TTarvoEVAL::GetValue(const QString& pFieldname, int RowNo)
{
    // -1 is the "not found" answer of GetRow, GetMax and GetMin, so a nested call such as GetValue
    // of GetRow gives an empty text instead of reading a row that does not exist.
    if (RowNo == -1)
        return QString();
    RecordFieldUse(pFieldname);
    if (WorkOnStructDef)
        return GetValueFromSDef(pFieldname, RowNo);
    if (WorkOnStoreData)
        return GetValueFromSD(pFieldname, RowNo);
    // With neither flag set the host may supply the value. Its handler also fills an id, which is
    // dropped here; without a handler the text stays empty.
    QString value;
    double id = 0;
    if (OnGetValue)
        OnGetValue(pFieldname, RowNo, value, id);
    return value;
}

QString TTarvoEVAL::GetValue(const QString& pFieldname, int RowNo, int ParentRowNo)
{
    if (RowNo == -1 || ParentRowNo == -1)
        return QString();
    RecordFieldUse(pFieldname);
    return OnGetSubValue ? OnGetSubValue(pFieldname, RowNo, ParentRowNo) : QString();
}

double TTarvoEVAL::GetId(const QString& pFieldName, int RowNo)
{
    if (RowNo == -1)
        return 0;
    RecordFieldUse(pFieldName);
    if (WorkOnStructDef)
        return GetIdFromSDef(pFieldName, RowNo);
    if (WorkOnStoreData)
        return GetIdFromSD(pFieldName, RowNo);
    return 0;
}

int TTarvoEVAL::GetRow(const QString& pFieldName, const QString& Fieldvalue)
{
    RecordFieldUse(pFieldName);
    if (WorkOnStructDef)
        return GetRowFromSDef(pFieldName, Fieldvalue);
    if (WorkOnStoreData)
        return GetRowFromSD(pFieldName, Fieldvalue);
    return -1;
}

int TTarvoEVAL::GetRow(const QString& pFieldName, const QString& Fieldvalue, int ParentRowNo)
{
    RecordFieldUse(pFieldName);
    return OnGetSubRow ? OnGetSubRow(pFieldName, Fieldvalue, ParentRowNo) : -1;
}

// Rows are counted from 1, so the 0 given without a data source makes a loop from 1 to the count,
// as in GetRoundOff, run not even once.
int TTarvoEVAL::GetRowCount(const QString& pFieldName)
{
    RecordFieldUse(pFieldName);
    if (WorkOnStructDef)
        return GetRowCountFromSDef(pFieldName);
    if (WorkOnStoreData)
        return GetRowCountFromSD(pFieldName);
    return 0;
}

double TTarvoEVAL::GetSubTotal(const QString& DetFldName, int ParentRowNo)
{
    Trace(QStringLiteral("   Executing GetSubTotal function"));
    RecordFieldUse(DetFldName);
    return OnGetSubTotal ? OnGetSubTotal(DetFldName, ParentRowNo) : 0;
}

QString TTarvoEVAL::GetSubDelimitedStr(const QString& DetFldName, const QString& Delimiter, const QString& Quoted,
                                       int ParentRowNo)
{
    Trace(QStringLiteral("   Executing GetSubDelimitedStr function"));
    RecordFieldUse(DetFldName);
    return OnGetSubDelimitedStr ? OnGetSubDelimitedStr(DetFldName, Delimiter, Quoted, ParentRowNo) : QString();
}

// Collects names only while FromDev is set. They are kept in lower case, once each, in order of
// first use. The entry functions call this before any lookup, so a name that matches no field is
// recorded too.
void TTarvoEVAL::RecordFieldUse(const QString& name)
{
    if (!FromDev)
        return;
    const QString lower = name.toLower();
    if (!Varsused.contains(lower))
        Varsused.append(lower);
}

QString TTarvoEVAL::RandomNo() { return RandomNoAt(QDateTime::currentDateTime()); }

// Nothing here is random: the text is padded site number, year, month to second, a counter and the
// session count. Site 7 with length 3, on 5 March 2024 at 14:07:09, session count 12, gives 007
// 2024 0305140709 0001 0012 without the spaces. LeftPad never cuts, so a part longer than its
// width lengthens the result.
QString TTarvoEVAL::RandomNoAt(const QDateTime& now)
{
    const QString stem = LeftPad(QString::number(gf->SiteNo), gf->LenMaxSiteNo, u'0') +
                         QString::number(now.date().year()) + now.toString(QStringLiteral("MMddHHmmss"));
    // The counter tells apart calls within one second and restarts at 1 when the stem changes. The
    // comparison must come before lastRandomNo is overwritten, or every call would look like a
    // repeat.
    nownum = stem == lastRandomNo ? nownum + 1 : 1;
    lastRandomNo = stem;
    return stem + LeftPad(QString::number(nownum), 4, u'0') + LeftPad(QString::number(gf->SesCount), 4, u'0');
}

// ---- structure twins ----

TFld* TTarvoEVAL::StructField(const QString& name) const
{
    // Gives null both for a missing structure and for an unknown field, so the twins that use it
    // need only one test before they touch fStructDef.
    return fStructDef ? fStructDef->GetField(name.toLower()) : nullptr;
}

// Row numbers are not even read here: entries 0=5, 1=10 and 2=20 total 35, though the other twins
// would pass over row 0.
double TTarvoEVAL::TotalFromSDef(const QString& PFieldName)
{
    const TFld* fld = StructField(PFieldName);
    if (!fld)
        return 0;
    double total = 0;
    // Every entry counts, whatever its row; an empty value is not a number and fails the call.
    for (int i = 0; i < fld->FieldValList().Count(); ++i)
        total += toNum(fld->FieldValList().ValueFromIndex(i));
    return total;
}

// Walks the classification field's entries and, for each match, reads the cumulation field in the
// same row. With classes 1=A, 2=B, 3=A and amounts 10, 20, 30, the sum for A is 10 + 30 = 40.
double TTarvoEVAL::SumFromSDef(const QString& ClassificationFld, const QString& ClassificationValue,
                               const QString& CumulationFld)
{
    TFld* cf = StructField(ClassificationFld);
    TFld* cuf = StructField(CumulationFld);
    if (!cf || !cuf)
        return 0;
    double sum = 0;
    for (int i = 0; i < cf->FieldValList().Count(); ++i) {
        if (cf->FieldValList().ValueFromIndex(i) != ClassificationValue)
            continue;
        // Parsed only after the value has matched, so a malformed row name fails the call only on
        // a matching entry. SumTillFromSDef parses the name of every entry.
        const int row = toInt(cf->FieldValList().Names(i));
        if (row <= 0)
            continue;
        const QString v = fStructDef->GetFieldValue(cuf, row);
        // An empty amount adds nothing; handing it to toNum would fail the whole call.
        if (!v.isEmpty())
            sum += toNum(v);
    }
    return sum;
}

double TTarvoEVAL::SumTillFromSDef(const QString& ClassificationFld, const QString& ClassificationValue,
                                   const QString& CumulationFld, int Rowno)
{
    TFld* cf = StructField(ClassificationFld);
    TFld* cuf = StructField(CumulationFld);
    if (!cf || !cuf)
        return 0;
    double sum = 0;
    for (int i = 0; i < cf->FieldValList().Count(); ++i) {
        const int row = toInt(cf->FieldValList().Names(i));
        // Rowno itself is included: with classes 1=A, 2=B, 3=A and amounts 10, 20, 30, A till row
        // 2 gives 10 and till row 3 gives 40. A later entry may still hold a lower row, so the
        // loop goes on instead of stopping at the first row beyond Rowno.
        if (row < 1 || row > Rowno || cf->FieldValList().ValueFromIndex(i) != ClassificationValue)
            continue;
        const QString v = fStructDef->GetFieldValue(cuf, row);
        if (!v.isEmpty())
            sum += toNum(v);
    }
    return sum;
}

int TTarvoEVAL::GetMaxFromSDef(const QString& pFieldName)
{
    return ExtremeRowFromSDef(pFieldName, true, QStringLiteral("GetMaxFromSDef"));
}

int TTarvoEVAL::GetMinFromSDef(const QString& pFieldName)
{
    return ExtremeRowFromSDef(pFieldName, false, QStringLiteral("GetMinFromSDef"));
}

// Updates the running best in e. A negative e.row means that no candidate has been taken yet, so
// rows offered must not be negative. Numbers are kept in best and texts in bestText, so one search
// must keep to the same numeric flag throughout.
void TTarvoEVAL::OfferExtreme(ExtremeRow& e, int row, const QString& value, bool numeric,
                              const QString& routine) const
{
    // The first candidate always wins, then only a strictly better one: ties keep the earlier
    // row, and a column of negative numbers still has a largest value.
    bool wins = e.row < 0;
    if (numeric) {
        // A value that does not convert is logged and competes as 0 rather than ending the search:
        // for a maximum over -5 and "x", the row of "x" wins.
        double n = 0;
        try {
            n = toNum(value);
        } catch (const EConvertError& error) {
            LogLine(routine, error.Message());
        }
        wins = wins || (e.max ? n > e.best : n < e.best);
        if (wins)
            e.best = n;
    } else {
        // Texts compare character by character, so "9" ranks above "10" and lower-case letters
        // above capitals.
        wins = wins || (e.max ? value > e.bestText : value < e.bestText);
        if (wins)
            e.bestText = value;
    }
    if (wins)
        e.row = row;
}

int TTarvoEVAL::ExtremeRowFromSDef(const QString& pFieldName, bool max, const QString& routine)
{
    const TFld* fld = StructField(pFieldName);
    if (!fld)
        return -1;
    ExtremeRow extreme(max);
    for (int i = 0; i < fld->FieldValList().Count(); ++i) {
        const int row = toInt(fld->FieldValList().Names(i));
        const QString v = fld->FieldValList().ValueFromIndex(i);
        // Empty cells are left out, so a blank in a numeric column is never taken for a 0 that
        // would win a minimum.
        if (row > 0 && !v.isEmpty())
            OfferExtreme(extreme, row, v, fld->DataType == u"n", routine);
    }
    return extreme.row;
}

QString TTarvoEVAL::GetValueFromSDef(const QString& pFieldname, int RowNo)
{
    TFld* fld = StructField(pFieldname);
    if (!fld)
        return QString();
    QString v = fStructDef->GetFieldValue(fld, RowNo);
    // An empty numeric cell reads as "0" so that the result can be used as a number. The sums
    // above read the structure directly and do not pass through here.
    if (v.isEmpty() && fld->DataType == u"n")
        v = QStringLiteral("0");
    // Leaves the format of the last field found for the caller: getroundoff clears both members
    // first and prints with them afterwards. An unknown field returns earlier and leaves them
    // unchanged.
    FieldWidth = fld->Width;
    FieldDec = fld->Dec;
    return v;
}

double TTarvoEVAL::GetIdFromSDef(const QString& pFieldName, int RowNo)
{
    return fStructDef ? fStructDef->GetIDValue(pFieldName, RowNo) : 0;
}

// Gives the first match in list order, which need not be the lowest row. The comparison is on
// text, so "1.0" does not find "1".
int TTarvoEVAL::GetRowFromSDef(const QString& pFieldName, const QString& Fieldvalue)
{
    const TFld* fld = StructField(pFieldName);
    if (!fld)
        return -1;
    for (int i = 0; i < fld->FieldValList().Count(); ++i) {
        const int row = toInt(fld->FieldValList().Names(i));
        if (row > 0 && fld->FieldValList().ValueFromIndex(i) == Fieldvalue)
            return row;
    }
    return -1;
}

// Counts entries and does not look for the highest row: entries for rows 0, 1, 2 and 5 give 3.
int TTarvoEVAL::GetRowCountFromSDef(const QString& pFieldName)
{
    const TFld* fld = StructField(pFieldName);
    if (!fld)
        return 0;
    int count = 0;
    for (int i = 0; i < fld->FieldValList().Count(); ++i)
        count += toInt(fld->FieldValList().Names(i)) > 0;
    return count;
}
