// Shared pieces of the transaction-store tests: an order form (header, item grid, a batch
// sub-form under the items) over a recording connection, and small readers of the buffer.
#pragma once
#include <gtest/gtest.h>

#include "StructTestSupport.h"
#include "uStoreData.h"

namespace storetest {

using namespace Qt::StringLiterals;

// Frame 1 "sinv" (docno numbered automatically, amount, and branch and wh that are not saved),
// frame 2 grid "sinvdet" (item, qty, rate), frame 3 grid "sinvbatch" (batch, bqty), which hosts
// make a sub-form of frame 2.
inline QString orderForm() {
    using structtest::fieldNode;
    using structtest::frameNode;
    const QString noSave = u"<a12>False</a12>"_s;
    return structtest::doc(
        frameNode(1, u"sinv"_s) + fieldNode(u"docno"_s, u"<a6>autogenerate</a6>"_s) +
        fieldNode(u"amount"_s, u"<a3>Numeric</a3><a5>2</a5>"_s) + fieldNode(u"branch"_s, noSave) +
        fieldNode(u"wh"_s, noSave) + frameNode(2, u"sinvdet"_s, true) + fieldNode(u"item"_s) +
        fieldNode(u"qty"_s, u"<a3>Numeric</a3><a5>3</a5>"_s) + fieldNode(u"rate"_s, u"<a3>Numeric</a3><a5>2</a5>"_s) +
        frameNode(3, u"sinvbatch"_s, true) + fieldNode(u"batch"_s) + fieldNode(u"bqty"_s, u"<a3>Numeric</a3><a5>2</a5>"_s));
}

// A store of the order form on a recorded MS SQL connection; construction runs nothing.
class RecordedStore : public structtest::RecordedModel {
protected:
    std::unique_ptr<TStructDef> model;
    std::unique_ptr<TStoreData> store;

    void SetUp() override {
        RecordedModel::SetUp();
        model = load(orderForm());
        store = std::make_unique<TStoreData>(model.get(), u"sinv"_s);
        store->SubFrames.Add(u"3"_s);
        store->SubFramesParent.Add(u"2"_s);
    }
    // Item rows 1..n (item "i<r>", qty r) with record ids 100 + r when stored.
    void items(int n, bool stored = false) {
        for (int r = 1; r <= n; ++r) {
            store->SubmitValue(u"item"_s, r, u"i%1"_s.arg(r), QString(), 0, 0, stored ? 100 + r : 0);
            store->SubmitValue(u"qty"_s, r, QString::number(r), QString(), 0, 0, stored ? 100 + r : 0);
        }
    }
    // A batch row of the sub-form under parent row parent.
    void batch(int row, int parent, const QString& name, const QString& qty = u"1"_s) {
        store->SubmitValue(u"batch"_s, row, name, QString(), 0, 0, 0);
        store->SubmitValue(u"bqty"_s, row, qty, QString(), 0, 0, 0);
        store->SetParentRowNo(u"batch"_s, row, parent);
        store->SetParentRowNo(u"bqty"_s, row, parent);
    }
    // "value@row" of every entry of a field in buffer order, deleted rows as "value@-1/old".
    QStringList rowsOf(const QString& field) const {
        QStringList out;
        for (const auto& e : store->FieldList) {
            if (e->FieldName.compare(field, Qt::CaseInsensitive) != 0) continue;
            out << (e->RowNo == -1 ? u"%1@-1/%2"_s.arg(e->Value).arg(e->OldRow) : u"%1@%2"_s.arg(e->Value).arg(e->RowNo));
        }
        return out;
    }
};

}  // namespace storetest
