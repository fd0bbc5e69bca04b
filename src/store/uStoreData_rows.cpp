// TStoreData: rows and sub-form rows of the buffer: deleting, inserting and adding rows, counts,
// sub-form totals and id elements, record ids of rows, the notes kept for a service host, the
// currency-decimal check and the progress text.
#include <QSet>
#include <cmath>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "uDBManager.h"
#include "uStoreData.h"
#include "uXDS.h"

namespace {

// Works on FieldList, which holds one record per field and row. A deleted row is not erased: its
// records get RowNo -1, which the counts and sums pass over, and the rows above usually move down
// to close the gap. Sub-form rows have their own RowNo within their frame and point to their
// parent through ParentRowNo, so a change to a parent row has to adjust both numbers. Deleting a
// stored row first queues its posting reversal, while the row can still be found by its number.
// For a service host the row changes are also noted as text marks per frame.
QString idText(double v) { return FloatToStr(v); }

// The position of the "DC<frame>" item of a notes list; -1 when none.
int noteIndex(const TStringList& list, const QString& frame) {
    return list.IndexOfName(QStringLiteral("DC") + frame);
}

// Appends text to the value of a list item in place (an item's value is never emptied here).
void appendToItem(TStringList& list, int index, const QString& text) { list.SetString(index, list[index] + text); }

}  // namespace

int TStoreData::ParentFrameOf(int FrameNo) const {
    // SubFrames and SubFramesParent are parallel lists, matched by position. The result is 0 for a
    // frame that is no sub-form, for a missing partner and for text that is not a number.
    const int i = SubFrames.IndexOf(QString::number(FrameNo));
    if (i < 0 || i >= SubFramesParent.Count()) return 0;
    return SubFramesParent[i].trimmed().toInt();
}

bool TStoreData::IsSubFrame(int FrameNo) const { return SubFrames.IndexOf(QString::number(FrameNo)) >= 0; }

// ---- row operations ----

void TStoreData::DeleteRow(int FrameNo, int Row) { deleteRowCommon(FrameNo, Row, true, false); }

// Unlike the two-argument form, this one notes no single rows: with init set it notes a "d*," mark
// for the frame, otherwise nothing.
void TStoreData::DeleteRow(int FrameNo, int Row, bool init) { deleteRowCommon(FrameNo, Row, false, init); }

void TStoreData::deleteRowCommon(int FrameNo, int Row, bool twoArgs, bool init) {
    // Must run before any renumbering, because the posting reads the row's values back by row
    // number. A row without a record id was never stored and has nothing to reverse.
    if (MDMap && GetFrameRowRecordId(FrameNo, Row) > 0) PostingDeleteRow(FrameNo, Row);
    // The walk below carries a and b from one record to the next, so its result depends on the
    // order this sort sets up.
    SortFieldList(CompareFieldRecsByFrame);
    AfterSort();

    // A row has several field records; the set keeps a sub-form row from being reversed once per
    // field.
    QSet<int> reversed;
    int subFrame = 0;
    // a is the number of sub-form rows under the deleted parent row, b the number of the last one
    // removed.
    int a = 0, b = -1;
    QString subMarks;
    const QString frameText = QString::number(FrameNo);
    for (auto& p : FieldList) {
        TFieldRec& e = *p;
        if (e.FrameNo == FrameNo && e.RowNo == Row) {
            e.OldRow = Row;
            e.RowNo = -1;
            NoteDeletedRecordId(idText(e.RecordId), frameText);
        }
        // Closes the gap: after row 2 of four is deleted, rows 3 and 4 become 2 and 3. The deleted
        // records are already at -1 and stay there.
        if (e.FrameNo == FrameNo && e.RowNo > Row) e.RowNo -= 1;
        if (IsSubFrame(e.FrameNo) && ParentFrameOf(e.FrameNo) == FrameNo) {
            if (e.ParentRowNo == Row) {
                // Counted at the first matching record, before it is marked, since
                // GetSubFormRowCount skips rows at -1.
                if (a == 0) a = GetSubFormRowCount(e.FrameNo, Row);
                b = e.RowNo;
                if (MDMap && !reversed.contains(b) && e.RecordId > 0) {
                    // Queued while the records still carry row b, for the same reason as the
                    // parent's reversal.
                    PostingDeleteRow(e.FrameNo, b);
                    reversed.insert(b);
                    subFrame = e.FrameNo;
                    if (twoArgs) subMarks += u'd' + QString::number(b) + u',';
                }
                e.OldRow = e.RowNo;
                e.RowNo = -1;
                e.OldParentRow = e.ParentRowNo;
                e.ParentRowNo = -1;
            } else if (e.ParentRowNo > Row) {
                e.ParentRowNo -= 1;
            }
            // Later sub-form rows drop by the number removed. If parent row 2 owned sub rows 3 and
            // 4, a is 2 and b ends at 4, so sub row 5 becomes 3; its ParentRowNo was lowered from
            // 3 to 2 just above.
            if (b != -1 && e.RowNo > b) e.RowNo -= a;
        }
    }

    if (!gf().IsService) return;
    if (twoArgs) {
        // The mark holds the row number at the time of deletion, and marks are appended in order.
        // Deleting row 2 and then the former row 3 of frame 1 gives "DC1=d2,d2,".
        const QString mark = u'd' + QString::number(Row) + u',';
        if (const int i = noteIndex(ins_del_rows, frameText); i >= 0)
            appendToItem(ins_del_rows, i, mark);
        else
            ins_del_rows.Add(QStringLiteral("DC") + frameText + u'=' + mark);
        // subFrame is set only when a sub-form row was reversed, so sub rows without a stored
        // record leave no mark here.
        if (subFrame != 0) {
            const QString sub = QString::number(subFrame);
            if (const int i = noteIndex(ins_del_rows, sub); i >= 0)
                appendToItem(ins_del_rows, i, subMarks);
            else
                ins_del_rows.Add(QStringLiteral("DC") + sub + u'=' + subMarks);
        }
    } else if (init) {
        for (int frame : {FrameNo, subFrame}) {
            if (frame == 0) continue;
            // The whole item is compared, so repeated calls add the "d*," item of a frame only
            // once.
            const QString all = QStringLiteral("DC") + QString::number(frame) + QStringLiteral("=d*,");
            if (ins_del_rows.IndexOf(all) < 0) ins_del_rows.Add(all);
        }
    }
}

void TStoreData::DeleteSubFormRow(int FrameNo, int ParentRow, int Row) {
    for (auto& p : FieldList) {
        TFieldRec& e = *p;
        if (e.FrameNo != FrameNo) continue;
        if (e.RowNo == Row && e.ParentRowNo == ParentRow) {
            e.OldRow = Row;
            e.RowNo = -1;
        }
        // Sub-form rows are numbered through the whole frame, so later rows move down whichever
        // parent they belong to.
        if (e.RowNo > Row) e.RowNo -= 1;
    }
}

void TStoreData::DeleteSubFormBreakup(int FrameNo, int ParentRowNo) {
    // Only marks the rows: nothing is renumbered, reversed or noted, and OldRow is left as it was.
    // The remaining rows keep their numbers, gaps included.
    for (auto& p : FieldList)
        if (p->FrameNo == FrameNo && p->RowNo != -1 && p->ParentRowNo == ParentRowNo) p->RowNo = -1;
}

void TStoreData::InsertRow(int FrameNo, int RowNo) {
    bool moved = false;
    for (auto& p : FieldList) {
        if (p->FrameNo == FrameNo && p->RowNo >= RowNo) {
            p->RowNo += 1;
            moved = true;
        }
    }
    // Inserting beyond the last row moves nothing and therefore leaves no note.
    if (moved) NoteInsertedRow(FrameNo, RowNo);
}

// Unlike InsertRow, this also moves the parent links of the frame's sub-form rows, and it writes
// no note. With a row inserted at 2, sub rows that pointed to parent 2 point to 3.
void TStoreData::InsertFrameRow(int FrameNo, int Row) {
    SortFieldList(CompareFieldRecsByFrame);
    AfterSort();
    for (auto& p : FieldList) {
        if (p->FrameNo == FrameNo && p->RowNo >= Row) p->RowNo += 1;
        if (IsSubFrame(p->FrameNo) && ParentFrameOf(p->FrameNo) == FrameNo && p->ParentRowNo >= Row)
            p->ParentRowNo += 1;
    }
}

void TStoreData::AddGridRow(int FrameNo) {
    const int n = GetRowCount(FrameNo) + 1;
    const auto& flds = structdef->flds;
    size_t k = 0;
    while (k < flds.size() && flds[k]->FrameNo != FrameNo) ++k;
    // Relies on the fields of a frame standing together in the structure: the walk ends at the
    // first field of another frame. A frame without fields gets no row.
    for (; k < flds.size() && flds[k]->FrameNo == FrameNo; ++k) {
        const TFld& f = *flds[k];
        SetFieldValue(f.FieldName, f.DataType, f.Tablename, QString(), QString(), n, 0, 0, FrameNo, 0, f.SourceKey);
    }
}

void TStoreData::SetParentRowNo(const QString& FieldName, int RowNo, int ParentRowNo) {
    const int i = GetFieldIndex(FieldName, RowNo);
    if (i >= 0) FieldList[size_t(i)]->ParentRowNo = ParentRowNo;
}

// ---- counting ----

int TStoreData::GetRowCount(int FrameNo) const {
    // The result is the highest row number, not a count; an empty frame gives 0, and deleted rows
    // at -1 cannot raise it.
    int result = 0;
    for (const auto& p : FieldList)
        if (p->FrameNo == FrameNo && p->RowNo > result) result = p->RowNo;
    return result;
}

// Counts live records per field and returns the largest count. With only rows 1 and 3 live the
// result is 2, where GetRowCount gives 3.
int TStoreData::RowCount(int FrameNo) const {
    const pfrm frame = structdef->FrameAt(FrameNo);
    int result = 0;
    const int from = std::max(frame->StartIndex, 0);
    for (int k = from; k < from + frame->FieldCount && size_t(k) < structdef->flds.size(); ++k) {
        const TStringList& rows = *std::as_const(*structdef->flds[size_t(k)]).DataRows();
        int count = 0;
        for (int r = 0; r < rows.Count(); ++r) {
            bool ok = false;
            const int i = rows[r].toInt(&ok);
            // The field's DataRows hold positions in FieldList as text; entries that are no number
            // or lie outside the list are passed over.
            if (ok && i >= 0 && size_t(i) < FieldList.size() && FieldList[size_t(i)]->RowNo >= 0) ++count;
        }
        result = std::max(result, count);
    }
    return result;
}

int TStoreData::GetSubFormLastRow(int FrameNo, int ParentRowNo) const {
    // Gives the highest row number in the frame's own numbering, not a position under the parent;
    // 0 when the parent has no rows.
    int result = 0;
    for (const auto& p : FieldList)
        if (p->FrameNo == FrameNo && p->ParentRowNo == ParentRowNo && p->RowNo > result) result = p->RowNo;
    return result;
}

int TStoreData::GetSubFormRowCount(int FrameNo, int ParentRowNo) const {
    int last = 0, count = 0;
    for (const auto& p : FieldList) {
        // A row is counted when its number exceeds the last one seen, so its further fields add
        // nothing: 3, 3, 4, 4 gives 2. This needs the records in ascending row order, as a smaller
        // number met later is not counted.
        if (p->FrameNo == FrameNo && p->ParentRowNo == ParentRowNo && p->RowNo != -1 && p->RowNo > last) {
            ++count;
            last = p->RowNo;
        }
    }
    return count;
}

// ---- sub-form operations ----

double TStoreData::GetBreakupCumilation(int Frameno, int ParentRowno, const QString& Fieldname) {
    // Summed in ten-thousandths, as a four-decimal currency amount adds up.
    qint64 total = 0;
    for (auto& p : FieldList) {
        TFieldRec& e = *p;
        if (e.FrameNo != Frameno || e.RowNo == -1 || e.ParentRowNo != ParentRowno ||
            e.FieldName.compare(Fieldname, Qt::CaseInsensitive) != 0)
            continue;
        // An empty value is not just read as zero: "0" is written back to the buffer.
        if (e.Value.isEmpty()) e.Value = QStringLiteral("0");
        try {
            // Whole units avoid binary rounding drift: 0.1 and 0.2 add up as 1000 + 2000 and give
            // 0.3.
            total += qint64(std::llround(StrToFloat(e.Value) * 10000.0));
        } catch (const EConvertError& err) {
            // A value that does not convert is logged and adds nothing; the sum goes on.
            logError(QStringLiteral("GetBreakupCumilation"), err.Message());
        }
    }
    return double(total) / 10000.0;
}

void TStoreData::AddSubFormIdElement(const QString& Fieldname, const QString& DataType, const QString& Value,
                                     double IdValue, int FrameNo, int Rowno, bool SourceKey) {
    int last = 0;
    // By position: the values put in are appended to the buffer as the walk goes on.
    for (size_t i = 0; i < FieldList.size(); ++i) {
        const TFieldRec& e = *FieldList[i];
        // The test against last gives each row one element, and also passes over records just
        // appended, which carry the same row number.
        if (e.FrameNo != FrameNo || e.RowNo == -1 || e.ParentRowNo != Rowno || e.RowNo <= last) continue;
        last = e.RowNo;
        const int parentRow = e.ParentRowNo;
        SetFieldValue(Fieldname, DataType, QString(), Value, QString(), last, IdValue, 0, FrameNo, 0, SourceKey);
        // SetFieldValue is not given the parent row, so the new element is tied to it here;
        // otherwise lookups by parent would miss it.
        SetParentRowNo(Fieldname, last, parentRow);
    }
}

// idField must come in lower case, since only the record's name is lowered. False also results
// when the sub-form rows hold no such field.
bool TStoreData::CheckIdFieldChanged(const QString& idField, const QString& value, int FrameNo, int Rowno,
                                     double idvalue, bool Sourcekey) const {
    for (const auto& p : FieldList) {
        const TFieldRec& e = *p;
        if (e.FrameNo != FrameNo || e.RowNo == -1 || e.ParentRowNo != Rowno || e.FieldName.toLower() != idField)
            continue;
        // A source key is compared by its id, so a changed caption alone does not count; other
        // fields compare by text, ignoring case and outer blanks.
        if (Sourcekey ? e.IdValue != idvalue : e.Value.trimmed().toLower() != value.trimmed().toLower()) return true;
    }
    return false;
}

// ---- record ids of rows ----

double TStoreData::GetFrameRowRecordId(int FrameNo, int Row) const {
    // Fields without a table carry no stored row and are skipped. The 0 for "not found" is what
    // keeps deleteRowCommon from posting a reversal.
    for (const auto& p : FieldList)
        if (p->FrameNo == FrameNo && p->RowNo == Row && !p->TableName.isEmpty()) return p->RecordId;
    return 0;
}

double TStoreData::GetTableRecordId(const QString& TableName) const {
    // Several frames may share a table: the search goes on until one of them gives a positive id
    // for row 1. The table name must match in case.
    for (const auto& frame : structdef->frames) {
        if (frame->TableName != TableName) continue;
        const double id = GetParentDocId(frame->FrameNo, 1);
        if (id > 0) return id;
    }
    return 0;
}

void TStoreData::SubmitParentRecordId(int Index) {
    const TFieldRec& e = *FieldList.at(size_t(Index));
    if (!IsSubFrame(e.FrameNo)) return;
    const double id = GetParentDocId(ParentFrameOf(e.FrameNo), e.ParentRowNo);
    trace(QStringLiteral("Parent RecordId for Frame No %1, Row %2 Parent Row %3 is %4")
              .arg(e.FrameNo)
              .arg(e.RowNo)
              .arg(e.ParentRowNo)
              .arg(idText(id)));
    // The parent row needs its record id before its sub-form rows are submitted; stopping here
    // keeps a sub row from being queued without its link.
    if (id == 0) throw EDatabaseError(QStringLiteral("ParentRecordId improper"));
    ModTable->Submit(QStringLiteral("parentrecordid"), idText(id), QStringLiteral("n"));
}

void TStoreData::UpdateAutoGenRecordIds(int Rowno) {
    if (!gf().AutoGenData) return;
    for (pAutoGenRec r : *gf().AutoGenData) {
        // RecordidUpdated makes the assignment final: an entry that already has its record id is
        // not overwritten by a later save of the same row.
        if (r->Transid != fTransType || r->Rowno != Rowno || r->RecordidUpdated) continue;
        if (r->Schema.compare(fCompanyName, Qt::CaseInsensitive) != 0 ||
            r->TableName.compare(TableName, Qt::CaseInsensitive) != 0)
            continue;
        r->RecordId = NewRecId;
        r->RecordidUpdated = true;
    }
}

void TStoreData::InitRecordIds() {
    // With the ids at 0 the rows count as not stored, so deleting one afterwards queues no
    // reversal.
    for (auto& p : FieldList) p->RecordId = 0;
    LastSavedRecordId = PrimaryTableId = RecId = 0;
}

// ---- notes for a service host ----

void TStoreData::NoteInsertedRow(int FrameNo, int Row) {
    if (Row == -1 || !gf().IsService || depCall) return;
    const QString frame = QString::number(FrameNo), row = QString::number(Row);
    if (const int i = noteIndex(ins_del_rows, frame); i >= 0) {
        // The comma put in front lets whole marks be compared: with "i12," in the list, row 1 is
        // still seen as new because ",i1," does not occur.
        if (!(u',' + ins_del_rows.ValueFromIndex(i)).contains(QStringLiteral(",i") + row + u','))
            appendToItem(ins_del_rows, i, u'i' + row + u',');
        return;
    }
    ins_del_rows.Add(QStringLiteral("DC") + frame + QStringLiteral("=i") + row + u',');
}

void TStoreData::NoteDeletedRecordId(const QString& RecordId, const QString& FrameNo) {
    if (const int i = noteIndex(subgrid_del_recid_list, FrameNo); i >= 0) {
        if (!subgrid_del_recid_list.ValueFromIndex(i).contains(RecordId))
            appendToItem(subgrid_del_recid_list, i, RecordId + u',');
        return;
    }
    subgrid_del_recid_list.Add(QStringLiteral("DC") + FrameNo + u'=' + RecordId + u',');
}

// ---- services ----

void TStoreData::CheckCurrencyDecimals(const QString& Value, int RowNo) {
    (void)RowNo;
    // The text holds groups split by "~", each a number of decimals followed by field names.
    // "2,amount,rate~3,qty" sets two decimals for amount and rate and three for qty. An empty
    // group ends the reading.
    const QString groups = Value + u'~';
    for (int g = 1;; ++g) {
        const QString group = TGeneralFunctions::GetNthString(groups, g, QChar(u'~'));
        if (group.isEmpty()) break;
        int decimals = 0;
        if (!TryStrToInt(TGeneralFunctions::GetNthString(group, 1, QChar(u',')), decimals))
            throw Exception(QStringLiteral("MvrCurrencyDec field is having invalid decimal value"));
        for (int k = 2;; ++k) {
            const QString name = TGeneralFunctions::GetNthString(group, k, QChar(u','));
            if (name.isEmpty()) break;
            const pFld f = structdef->GetField(name);
            if (!f) continue;
            // CurDec is the upper limit and is not changed here. Fields handled before the
            // exception keep their new decimals.
            if (decimals > f->CurDec)
                throw Exception(f->FieldName + QStringLiteral(" field should not have decimal value ") +
                                QStringLiteral(" greater than defined decimal value(") + QString::number(f->CurDec) +
                                QStringLiteral(") in tstruct field properties."));
            // The refresh callback, when set, runs only for a field whose decimals really changed.
            if (f->Dec != decimals) {
                f->Dec = decimals;
                if (RefreshCurrencyFld) RefreshCurrencyFld(f);
            }
        }
    }
}

void TStoreData::ShowProgress(const QString& CStr) const {
    if (ProgressBar) ProgressBar(CStr);
}
