// TStoreData and master-data posting: the field callback the posting map reads the transaction
// through, the save's posting step and the reversal of a stored row removed from the buffer.
// The store only queues; the host writes the queue (TMDMap::DoUpdate) inside its transaction.
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "uMDMap.h"
#include "uStoreData.h"

void TStoreData::notAvailable(const char* what) const {
    throw Exception(QString::fromLatin1(what) + QStringLiteral(" is not available"));
}

void TStoreData::GetFieldData(const QString& FieldName, int RowNo, pFieldData FieldData) {
    if (!FieldData) return;
    TFieldData& d = *FieldData;
    d = TFieldData();
    const auto fixed = [&](const QString& value, const QString& newOld, const QString& table) {
        d.Value = value;
        d.OldValue = NewTrans ? newOld : value;
        d.datatype = QStringLiteral("n");
        d.table = table;
    };
    if (FieldName == u"__autoinc") return fixed(QStringLiteral("1"), QStringLiteral("0"), QString());
    if (FieldName == u"__autodec") return fixed(QStringLiteral("-1"), QStringLiteral("0"), QString());
    if (FieldName.compare(fPrimaryTableName + QStringLiteral("id"), Qt::CaseInsensitive) == 0)
        return fixed(FloatToStr(PrimaryTableId), QStringLiteral("0"), fCompanyName + fPrimaryTableName);
    int i = GetFieldIndex(FieldName, RowNo);
    // A header field serves every grid row.
    if (i < 0 && RowNo > 1) i = GetFieldIndex(FieldName, 1);
    if (i < 0) return;
    const TFieldRec& e = *FieldList[size_t(i)];
    d.Value = e.Value;
    d.OldValue = e.OldValue;
    d.datatype = e.DataType;
    d.table = fCompanyName + e.TableName;
    d.id = e.IdValue;
    d.oldid = e.OldIdValue;
}

void TStoreData::bindPosting(bool newTrans) {
    MDMap->GetFieldData = [this](const QString& name, int row, pFieldData fd) { GetFieldData(name, row, fd); };
    MDMap->GetRowCount = [this](int frame) { return GetRowCount(frame); };
    MDMap->NewTrans = newTrans;
}

void TStoreData::PostingDeleteRow(int FrameNo, int Row) {
    bindPosting(NewTrans);
    MDMap->DeleteRow(fTransType, FrameNo, Row);
}

void TStoreData::PostingSubmit() {
    if (MDMap && !Cancelled) {
        bindPosting(NewTrans);
        MDMap->Submit(fTransType, false);
    }
    if (HasSendToSite) SendToSites(NewTran);
    if (IsInsertToOutbound && !IsFromWqx) InsertinOutboundTable(fTransType, PrimaryTableId);
}
