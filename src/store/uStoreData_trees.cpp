// TStoreData tree-table links: a form whose records form a hierarchy keeps one link table per
// parent field (parent, child). Writing the primary record copies every link whose child is the
// record's parent with the record as child; deleting the transaction removes the links whose child
// is its record. The parent is the record the parent field picks (its id for a source-key field,
// else its value as a number), and a link already there is not added again.
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uStoreData.h"
#include "uXDS.h"

void TStoreData::TreeLinksAdd() { UpdateTreeLinks(QStringLiteral("add")); }

void TStoreData::UpdateTreeLinks(const QString& mode) {
    for (int k = 1;; ++k) {
        const QString tt = TGeneralFunctions::GetNthString(structdef->treetables, k);
        const QString tp = TGeneralFunctions::GetNthString(structdef->treeparents, k);
        if (tt.isEmpty() || tp.isEmpty()) break;
        const int i = GetFieldIndex(tp, 1);
        if (i < 0) continue;
        if (mode == u"add") {
            const TFieldRec& e = *FieldList[size_t(i)];
            AddTreeLinks(tt, LastSavedRecordId, e.SourceKey ? e.IdValue : gf().strtofloatz(e.Value));
        } else {
            DeleteTreeLinks(tt, PrimaryTableId);
        }
    }
}

void TStoreData::AddTreeLinks(const QString& table, double child, double parent) {
    RequireIdentifier(table, QStringLiteral("table"));
    if (!tparents) tparents = newDataSet();
    if (!tlink) tlink = newDataSet();
    TXDS& q = *tparents;
    q.close();
    q.SetSqlText(QStringLiteral("select * from ") + table + QStringLiteral(" where child=:id"));
    q.AssignParam(0, FloatToStr(parent), QStringLiteral("n"));
    q.open();
    const QString childText = FloatToStr(child);
    for (; !q.eof(); q.next()) {
        const QString up = FloatToStr(q.fieldbyname(QStringLiteral("parent"))->AsFloat());
        // Saving the record again finds its links in place.
        if (tlink->FindRecord(table, QStringLiteral("parent=") + up + QStringLiteral(" and child=") + childText)) continue;
        tlink->Append(table);
        tlink->Submit(QStringLiteral("parent"), up, QStringLiteral("n"));
        tlink->Submit(QStringLiteral("child"), childText, QStringLiteral("n"));
        tlink->Post();
    }
    q.close();
    tlink->close();
}

void TStoreData::DeleteTreeLinks(const QString& table, double id) {
    RequireIdentifier(table, QStringLiteral("table"));
    if (!tlink) tlink = newDataSet();
    tlink->DeleteRecord(table, QStringLiteral("child=") + FloatToStr(id));
    tlink->close();
}
