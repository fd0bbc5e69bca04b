// Rows made from their number as they are read, so a long list holds no memory for its data: the
// export fixture's stock rows (item, qty, price, sold) or the movement list's rows (moveid, item,
// qty, amount).
#pragma once
#include "data/ReportData.h"

#include <QDate>

namespace benchchild {

// A dataset that stores only its row count, its kind and the current row number, and computes a
// value when it is asked for. The reader calls first, then reads and calls next until eof; value
// finds a field's index by name and hands over to valueAt. The same row number gives the same
// values on every pass, so runs are comparable.
class GeneratedRows : public rpt::ReportDataset {
public:
    enum class Kind { Stock, Movements };
    GeneratedRows(int rows, Kind kind) : rows_(rows), kind_(kind) {}
    QList<rpt::FieldInfo> fields() const override {
        // The order here fixes the indexes that valueAt switches on; a field moved in one place
        // must move in the other.
        if (kind_ == Kind::Stock)
            return {{QStringLiteral("item"), QMetaType::QString}, {QStringLiteral("qty"), QMetaType::Int},
                    {QStringLiteral("price"), QMetaType::Double}, {QStringLiteral("sold"), QMetaType::QDate}};
        return {{QStringLiteral("moveid"), QMetaType::Int}, {QStringLiteral("item"), QMetaType::QString},
                {QStringLiteral("qty"), QMetaType::Int}, {QStringLiteral("amount"), QMetaType::Double}};
    }
    void first() override { i_ = 0; }
    void next() override { ++i_; }
    // With zero rows this is true right after first.
    bool eof() const override { return i_ >= rows_; }
    bool value(const QString& field, QVariant& out) const override {
        const int index = fieldIndex(field);
        // An unknown field leaves out untouched.
        if (index < 0) return false;
        valueAt(index, out);
        return true;
    }
    void valueAt(int index, QVariant& out) const override {
        const auto item = [this] { return QStringLiteral("Article %1 size %2").arg(i_ + 1).arg(i_ % 17); };
        // Runs from 1 to 500: row number 100 gives 700 % 500 + 1 = 201.
        const auto qty = [this] { return (i_ * 7) % 500 + 1; };
        // The product is taken in 64 bits so that high row numbers do not overflow. Row number
        // 1000 gives 131000 % 100000 = 31000, so 310.00.
        const auto amount = [this] { return double((qint64(i_) * 131) % 100000) / 100.0; };
        if (kind_ == Kind::Stock) {
            switch (index) {
            case 0: out = item(); break;
            case 1: out = qty(); break;
            case 2: out = amount(); break;
            default: out = QDate(2026, 1, 1).addDays(i_ % 365); break;
            }
        } else {
            switch (index) {
            case 0: out = i_ + 1; break;
            case 1: out = item(); break;
            case 2: out = qty(); break;
            default: out = amount(); break;
            }
        }
    }

private:
    int rows_;
    Kind kind_;
    int i_ = 0;
};

}  // namespace benchchild
