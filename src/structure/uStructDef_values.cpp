// TStructDef: the values of one transaction: per-field values and the five row lists of grid
// fields, row insertion and deletion, the queued deletes of rows no longer there, record-id
// lookups over RecordIdList, and the field-data answer of the master-data map.
//
// Row lists hold "row=value" entries (the row in decimal, ids in the general number format). An
// entry is found by its row number, never by its position; the five lists of a field are
// parallel. Rows are paired with loaded record ids by position after an insert or delete: the
// contents end up right, but a row's database identity may move to its neighbour's id.
#include "uStructDef.h"

#include <algorithm>
#include <charconv>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uXDS.h"

namespace {

QString idText(double v) { return FloatToStr(v); }

double idNumber(const QString& text) { return text.trimmed().isEmpty() ? 0 : StrToFloat(text); }

// The position of row `row` in a row list; -1 when absent. Rows are usually kept in order, so
// position row-1 is tried first.
int rowIndex(const TStringList& list, int row) {
    const QString name = QString::number(row);
    if (row >= 1 && row <= list.Count() && list.Names(row - 1) == name) return row - 1;
    return list.IndexOfName(name);
}

QString rowValue(const TStringList& list, int row) {
    const int i = rowIndex(list, row);
    return i < 0 ? QString() : list.ValueFromIndex(i);
}

QString entry(int row, const QString& value) { return QString::number(row) + u'=' + value; }

int entryRow(const TStringList& list, int i) { return list.Names(i).toInt(); }

// Replaces position i of a list; EListError when the list is shorter.
void setAt(TStringList& list, int i, int row, const QString& value) { list.SetString(i, entry(row, value)); }

}  // namespace

// The fixed-width RecordIdList entry with the id as FloatToStr writes it (the rapid load has that
// text from the row) and the id column `width` wide.
QString StructDefRecordIdEntry(int width, int frameNo, int rowNo, const QString& idText, const QString& table);

// ---- values ----

void TStructDef::SetFieldValue(pFld f, int RowNo, const QString& FVal, const QString& FOldVal, double IdValue,
                               double OldIdValue, double Recordid) {
    if (!f) return;
    f->FieldValue() = FVal;
    f->IDValue() = IdValue;
    if (Loading) {
        f->OldFieldValue() = FOldVal;
        f->OldIDValue() = OldIdValue;
        f->RecId() = Recordid;
    }
    f->ValueSubmitted() = true;
    const pfrm frame = FrameAt(f->FrameNo);
    if (!f->AsGrid) {
        frame->Rowcount = 1;
        return;
    }
    const int p = rowIndex(f->FieldValList(), RowNo);
    if (p < 0) {
        f->FieldValList().Add(entry(RowNo, FVal));
        f->OldFieldValList().Add(entry(RowNo, FOldVal));
        f->IDValList().Add(entry(RowNo, idText(IdValue)));
        f->OldIDValList().Add(entry(RowNo, idText(OldIdValue)));
        f->RecIDList().Add(entry(RowNo, idText(Recordid)));
    } else {
        setAt(f->FieldValList(), p, RowNo, FVal);
        setAt(f->IDValList(), p, RowNo, idText(IdValue));
        if (Loading) {
            setAt(f->OldFieldValList(), p, RowNo, FOldVal);
            setAt(f->OldIDValList(), p, RowNo, idText(OldIdValue));
            setAt(f->RecIDList(), p, RowNo, idText(Recordid));
        }
    }
    if (frame->Rowcount < f->FieldValList().Count()) frame->Rowcount = f->FieldValList().Count();
}

void TStructDef::SetFieldValue(const QString& Fname, int RowNo, const QString& FVal, const QString& FOldVal,
                               double IdValue, double OldIdValue, double Recordid) {
    tmpfld = GetField(Fname);
    SetFieldValue(tmpfld, RowNo, FVal, FOldVal, IdValue, OldIdValue, Recordid);
}

void TStructDef::SetFieldValue(int FldIdx, int RowNo, const QString& FVal, const QString& FOldVal,
                               double IdValue, double OldIdValue, double Recordid) {
    if (FldIdx < 0 || FldIdx >= int(flds.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(FldIdx));
    tmpfld = flds[FldIdx].get();
    SetFieldValue(tmpfld, RowNo, FVal, FOldVal, IdValue, OldIdValue, Recordid);
}

QString TStructDef::GetFieldValue(pFld f, int RowNo) const {
    if (!f) return QString();
    const TFld& c = *f;   // read without making the field's value block
    return c.AsGrid ? rowValue(c.FieldValList(), RowNo) : c.FieldValue();
}

QString TStructDef::GetFieldValue(const QString& Fname, int RowNo) {
    tmpfld = GetField(Fname);
    return GetFieldValue(tmpfld, RowNo);
}

QString TStructDef::GetFieldValue(int FldIdx, int RowNo) {
    if (FldIdx < 0 || FldIdx >= int(flds.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(FldIdx));
    tmpfld = flds[FldIdx].get();
    return GetFieldValue(tmpfld, RowNo);
}

double TStructDef::GetIDValue(pFld f, int RowNo) const {
    if (!f) return 0;
    const TFld& c = *f;
    return c.AsGrid ? idNumber(rowValue(c.IDValList(), RowNo)) : c.IDValue();
}

double TStructDef::GetIDValue(const QString& Fname, int RowNo) {
    tmpfld = GetField(Fname);
    return GetIDValue(tmpfld, RowNo);
}

double TStructDef::GetIDValue(int FldIdx, int RowNo) {
    if (FldIdx < 0 || FldIdx >= int(flds.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(FldIdx));
    tmpfld = flds[FldIdx].get();
    return GetIDValue(tmpfld, RowNo);
}

double TStructDef::GetRecordId(pFld f, int RowNo) const {
    if (!f) return 0;
    const TFld& c = *f;
    return c.AsGrid ? idNumber(rowValue(c.RecIDList(), RowNo)) : c.RecId();
}

double TStructDef::GetRecordId(const QString& Fname, int RowNo) {
    tmpfld = GetField(Fname);
    return GetRecordId(tmpfld, RowNo);
}

double TStructDef::GetRecordId(int FldIdx, int RowNo) {
    if (FldIdx < 0 || FldIdx >= int(flds.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(FldIdx));
    tmpfld = flds[FldIdx].get();
    return GetRecordId(tmpfld, RowNo);
}

bool TStructDef::IsFieldValExists(pFld f, int Rowno) const {
    if (!f) return false;
    const TFld& c = *f;
    return c.AsGrid ? rowIndex(c.FieldValList(), Rowno) >= 0 : c.ValueSubmitted();
}

bool TStructDef::IsFieldValExists(const QString& FName, int Rowno) {
    tmpfld = GetField(FName);
    return IsFieldValExists(tmpfld, Rowno);
}

int TStructDef::GetRowCount(int frmno) const { return FrameAt(frmno)->Rowcount; }

// ---- rows ----

void TStructDef::ClearList() {
    for (const auto& f : flds) {
        if (!f->HoldsValues()) continue;   // nothing set since the load
        f->ValueSubmitted() = false;
        if (f->AsGrid) {
            f->FieldValList().Clear();
            f->OldFieldValList().Clear();
            f->IDValList().Clear();
            f->OldIDValList().Clear();
            f->RecIDList().Clear();
        } else {
            f->FieldValue().clear();
            f->OldFieldValue().clear();
            f->IDValue() = f->OldIDValue() = f->RecId() = 0;
        }
    }
    for (const auto& frame : frames) frame->Rowcount = 0;
}

void TStructDef::InsertRow(int FrameNo, int Row) {
    const pfrm frame = FrameAt(FrameNo);
    if (!frame->AsGrid) return;
    for (const auto& f : flds) {
        if (f->FrameNo != FrameNo) continue;
        TStringList& vals = f->FieldValList();
        TStringList& ids = f->IDValList();
        const int p = rowIndex(vals, Row);
        if (p < 0) {
            // Only the next row in sequence is opened; the row count follows at the next value.
            if (vals.Count() == Row - 1) {
                vals.Add(entry(Row, QString()));
                ids.Add(entry(Row, QString()));
            }
            continue;
        }
        for (int i = 0; i < vals.Count(); ++i) {
            const int r = entryRow(vals, i);
            if (r < Row) continue;
            setAt(vals, i, r + 1, vals.ValueFromIndex(i));
            if (i < ids.Count()) setAt(ids, i, r + 1, ids.ValueFromIndex(i));
        }
        vals.Insert(p, entry(Row, QString()));
        ids.Insert(qMin(p, ids.Count()), entry(Row, QString()));
        if (frame->Rowcount < vals.Count()) frame->Rowcount = vals.Count();
    }
}

void TStructDef::DeleteRow(int FrameNo, int Row) {
    const pfrm frame = FrameAt(FrameNo);
    if (!frame->AsGrid) return;
    for (const auto& f : flds) {
        if (f->FrameNo != FrameNo) continue;
        TStringList& vals = f->FieldValList();
        TStringList& ids = f->IDValList();
        const int p = rowIndex(vals, Row);
        if (p < 0) continue;
        vals.Delete(p);
        if (frame->Rowcount > vals.Count()) frame->Rowcount = vals.Count();
        if (p < ids.Count()) ids.Delete(p);
        for (int i = 0; i < vals.Count(); ++i) {
            const int r = entryRow(vals, i);
            if (r <= Row) continue;
            setAt(vals, i, r - 1, vals.ValueFromIndex(i));
            if (i < ids.Count()) setAt(ids, i, r - 1, ids.ValueFromIndex(i));
        }
    }
}

void TStructDef::AddGridRow(int FrmNo) {
    const int n = GetRowCount(FrmNo);
    for (const auto& f : flds)
        if (f->FrameNo == FrmNo) SetFieldValue(f.get(), n + 1, QString(), QString(), 0, 0, 0);
}

void TStructDef::DeleteExtraRows() {
    for (const auto& frame : frames) {
        if (!frame->AsGrid) continue;
        pFld first = nullptr;
        for (const auto& f : flds)
            if (f->FrameNo == frame->FrameNo && !f->Tablename.isEmpty()) {
                first = f.get();
                break;
            }
        if (!first) continue;
        const int b = first->FieldValList().Count();
        const int e = first->OldFieldValList().Count();
        const QString& t = first->Tablename;
        for (int k = b; k < e && k < first->RecIDList().Count(); ++k) {
            // A row that was never stored (id 0 or none) has nothing to delete.
            const QString id = first->RecIDList().ValueFromIndex(k).trimmed();
            double v = 0;
            if (id.isEmpty() || !TryStrToFloat(id, v) || v <= 0) continue;
            QueryStrList.Add(QStringLiteral("Delete from ") + companyname + t + QStringLiteral(" where ") + t +
                             QStringLiteral("id=") + id);
        }
        frame->Rowcount = b;
    }
}

// ---- record ids ----

QString TStructDef::RecordIdEntry(int frameNo, int rowNo, double id, const QString& table) const {
    return StructDefRecordIdEntry(gf().MaxRecid > 0 ? gf().MaxRecid : 15, frameNo, rowNo, idText(id), table);
}

QString StructDefRecordIdEntry(int width, int frameNo, int rowNo, const QString& i, const QString& table) {
    char f[16], r[16];
    const qsizetype fl = std::to_chars(f, f + sizeof(f), frameNo).ptr - f;
    const qsizetype rl = std::to_chars(r, r + sizeof(r), rowNo).ptr - r;
    // A part wider than its column would shift the others and mislead every later lookup.
    if (fl > 3 || rl > 5 || i.size() > width)
        throw EListError(QStringLiteral("Record id list entry does not fit: frame %1, row %2, id %3")
                             .arg(QString::number(frameNo), QString::number(rowNo), i));
    // Written into one string made at its final size: an entry is made for every row loaded or
    // saved.
    QString entry(8 + width + table.size(), Qt::Uninitialized);
    QChar* out = entry.data();
    std::fill(out, out + 8 + width, QChar(u' '));
    for (qsizetype k = 0; k < fl; ++k) out[k] = QLatin1Char(f[k]);
    for (qsizetype k = 0; k < rl; ++k) out[3 + k] = QLatin1Char(r[k]);
    std::copy(i.begin(), i.end(), out + 8);
    std::copy(table.begin(), table.end(), out + 8 + width);
    return entry;
}

double TStructDef::GetParentDocId(int FrameNo, int RowNo) const {
    const int width = gf().MaxRecid > 0 ? gf().MaxRecid : 15;
    const QString f = QString::number(FrameNo), r = QString::number(RowNo);
    for (int i = 0; i < RecordIdList.Count(); ++i) {
        const QString& e = RecordIdList[i];
        if (Copy(e, 1, 3).trimmed() == f && Copy(e, 4, 5).trimmed() == r) return idNumber(Copy(e, 9, width));
    }
    return 0;
}

double TStructDef::GetTableId(const QString& TblName) const {
    double result = 0;
    for (const auto& frame : frames) {
        if (frame->TableName != TblName) continue;
        result = GetParentDocId(frame->FrameNo, 1);
        if (result > 0) return result;
    }
    return result;
}

double TStructDef::GetRecId(int FrameNo, int Rowno) const {
    for (const auto& f : flds)
        if (f->FrameNo == FrameNo && !f->Tablename.isEmpty()) return GetRecordId(f.get(), Rowno);
    return 0;
}

// ---- the master-data map's field callback ----

void TStructDef::GetFieldData(const QString& FieldName, int RowNo, pFieldData FieldData) {
    if (!FieldData) return;
    TFieldData& d = *FieldData;
    d = TFieldData();
    const auto special = [&](const QString& value, const QString& table) {
        d.Value = value;
        d.OldValue = NewTrans ? QStringLiteral("0") : value;
        d.datatype = QStringLiteral("n");
        d.table = table;
    };
    if (FieldName == u"__autoinc") return special(QStringLiteral("1"), QString());
    if (FieldName == u"__autodec") return special(QStringLiteral("-1"), QString());
    if (FieldName.compare(PrimaryTable + QStringLiteral("id"), Qt::CaseInsensitive) == 0)
        return special(idText(PrimaryTableId), companyname + PrimaryTable);
    const pFld f = GetField(FieldName);
    if (!f) return;
    if (f->AsGrid) {
        int row = RowNo;
        if (rowIndex(f->FieldValList(), row) < 0 && row > 1) row = 1;
        const int p = rowIndex(f->FieldValList(), row);
        if (p < 0) return;
        d.Value = f->FieldValList().ValueFromIndex(p);
        // The as-loaded lists may be shorter after an inserted row: they are read by row.
        d.OldValue = rowValue(f->OldFieldValList(), row);
        d.datatype = f->DataType;
        d.id = idNumber(rowValue(f->IDValList(), row));
        d.oldid = idNumber(rowValue(f->OldIDValList(), row));
        d.table = companyname + f->Tablename;
    } else if (f->ValueSubmitted()) {
        d.Value = f->FieldValue();
        d.OldValue = f->OldFieldValue();
        d.datatype = f->DataType;
        d.id = f->IDValue();
        d.oldid = f->OldIDValue();
        d.table = companyname + f->Tablename;
    }
}
