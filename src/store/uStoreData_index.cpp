// TStoreData: the lookup index a load or a save keeps over the buffer and the record-id list.
//
// The lookups of the buffer and of the record-id list answer the first match in list order, and
// a plain scan makes filling or writing a long grid quadratic. While a load or a save runs, both
// lists only grow at their end, so the index reads each new entry once (catching up on every
// lookup) and keeps the first position per key. It answers exactly what the scan answers; where
// it could not (a name outside ASCII, whose case rules the scan applies differently, or a list
// that shrank or changed under it) it gives the question back to the scan.
#include <QHash>
#include <algorithm>

#include "RtlStrings.h"
#include "uDBManager.h"
#include "uStoreData.h"

namespace {

bool isAscii(QStringView s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

bool sameAscii(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lowerAscii(a.at(i).unicode()) != lowerAscii(b.at(i).unicode())) return false;
    return true;
}

size_t hashAscii(const QString& s, size_t h) {
    for (const QChar c : s) h = h * 31 + lowerAscii(c.unicode());
    return h;
}

// A name (and table, empty when not part of the key) in a row; names of ASCII characters only,
// compared without regard to case. The strings are shared, not copied.
struct NameKey {
    QString name;
    QString table;
    int row = 0;
    bool operator==(const NameKey& o) const {
        return row == o.row && sameAscii(name, o.name) && sameAscii(table, o.table);
    }
};

size_t qHash(const NameKey& k, size_t seed = 0) {
    return hashAscii(k.table, hashAscii(k.name, seed ^ size_t(k.row) * 0x9E3779B97F4A7C15ull));
}

double idNumber(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) return 0;
    // Up to 15 plain digits are read exactly without the general reader (the common record id).
    if (t.size() <= 15 && std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        double v = 0;
        for (const QChar c : t) v = v * 10 + (c.unicode() - u'0');
        return v;
    }
    double v = 0;
    return TryStrToFloat(t.toString(), v) ? v : 0;
}

// Adds key unless it is held already: the first entry of a key wins, as in the scan.
template <typename K, typename V>
void keepFirst(QHash<K, V>& h, const K& key, const V& value) {
    if (!h.contains(key)) h.insert(key, value);
}

quint64 frameRowKey(int frame, int row) { return (quint64(quint32(frame)) << 32) | quint32(row); }

}  // namespace

class TStoreData::LookupIndex {
public:
    explicit LookupIndex(const TStoreData& s) : s_(s) {}

    // The position of the first entry of (name, row), or -1; false when the scan must answer.
    bool fieldIndex(const QString& name, int row, int& at) {
        if (!isAscii(name) || !catchUpFields(byRow_, rowSeen_, false)) return false;
        at = byRow_.value(NameKey{name, QString(), row}, -1);
        return true;
    }
    bool tableFieldIndex(const QString& name, const QString& table, int row, int& at) {
        if (!isAscii(name) || !isAscii(table) || !catchUpFields(byTableRow_, tableRowSeen_, true)) return false;
        at = byTableRow_.value(NameKey{name, table, row}, -1);
        return true;
    }
    // The record id of the first entry of (frame, row), 0 when none.
    bool parentDocId(int frame, int row, double& id) {
        if (!catchUpIds()) return false;
        id = docIds_.value(frameRowKey(frame, row), 0);
        return true;
    }
    // The row of the first entry of (frame, id), 0 when none.
    bool parentRowNo(int frame, double id, int& row) {
        if (!catchUpIds() || id != id) return false;
        row = rowsById_.value(qMakePair(frame, id == 0 ? 0.0 : id), 0);
        return true;
    }
    // The position of the first entry of a table (trimmed, any case), -1 when none.
    bool tableEntry(const QString& table, int& at) {
        if (!isAscii(table) || !catchUpIds()) return false;
        at = byTable_.value(table.toLower(), -1);
        return true;
    }
    // The id of the entry at position at.
    double entryId(int at) const { return ids_[size_t(at)]; }

private:
    // Each map reads the entries appended since it was last asked (the one a load or save
    // never asks stays empty).
    bool catchUpFields(QHash<NameKey, int>& map, size_t& seen, bool withTable) {
        const auto& list = s_.FieldList;
        if (!fieldsUsable_ || list.size() < seen) return fieldsUsable_ = false;
        for (; seen < list.size(); ++seen) {
            const TFieldRec& e = *list[seen];
            if (!isAscii(e.FieldName) || !isAscii(e.TableName)) return fieldsUsable_ = false;
            keepFirst(map, NameKey{e.FieldName, withTable ? e.TableName : QString(), e.RowNo}, int(seen));
        }
        return true;
    }

    bool catchUpIds() {
        const TStringList& list = s_.RecordIdList;
        // A list that shrank or whose last read entry changed is not the one indexed.
        if (!idsUsable_ || list.Count() < idsSeen_ || (idsSeen_ > 0 && list[idsSeen_ - 1] != lastId_))
            return idsUsable_ = false;
        const int width = s_.gf().MaxRecid > 0 ? s_.gf().MaxRecid : 15;
        // The parts are read in place; a run of entries of one table looks its name up once.
        QString lastTable;
        bool anyTable = false;
        for (; idsSeen_ < list.Count(); ++idsSeen_) {
            const QString& e = list[idsSeen_];
            const QStringView v(e);
            const int frame = v.mid(0, 3).trimmed().toInt();
            const int row = v.mid(3, 5).trimmed().toInt();
            const double id = idNumber(v.mid(8, width));
            const QStringView table = v.mid(8 + width, 20).trimmed();
            if (!isAscii(table)) return idsUsable_ = false;
            ids_.push_back(id);
            keepFirst(docIds_, frameRowKey(frame, row), id);
            // An id that is not a number never equals one asked for.
            if (id == id) {
                keepFirst(rowsById_, qMakePair(frame, id == 0 ? 0.0 : id), row);
            }
            if (!anyTable || table != lastTable) {
                anyTable = true;
                lastTable = table.toString();
                keepFirst(byTable_, lastTable.toLower(), idsSeen_);
            }
            lastId_ = e;
        }
        return true;
    }

    const TStoreData& s_;
    size_t rowSeen_ = 0, tableRowSeen_ = 0;
    bool fieldsUsable_ = true;
    QHash<NameKey, int> byRow_, byTableRow_;
    int idsSeen_ = 0;
    bool idsUsable_ = true;
    QString lastId_;
    std::vector<double> ids_;
    QHash<quint64, double> docIds_;
    QHash<QPair<int, double>, int> rowsById_;
    QHash<QString, int> byTable_;
};

void TStoreData::LookupIndexDeleter::operator()(LookupIndex* p) const { delete p; }

TStoreData::IndexScope::IndexScope(TStoreData& s) : s_(s) {
    if (s_.index_) return;   // an outer load or save keeps its own
    s_.index_.reset(new LookupIndex(s_));
    own_ = true;
}

TStoreData::IndexScope::~IndexScope() {
    if (own_) s_.index_.reset();
}

bool TStoreData::indexedFieldIndex(const QString& FieldName, int RowNo, int& at) const {
    return index_ && index_->fieldIndex(FieldName, RowNo, at);
}

bool TStoreData::indexedTableFieldIndex(const QString& FieldName, const QString& TableName, int RowNo, int& at) const {
    return index_ && index_->tableFieldIndex(FieldName, TableName, RowNo, at);
}

bool TStoreData::indexedParentDocId(int FrameNo, int RowNo, double& id) const {
    return index_ && index_->parentDocId(FrameNo, RowNo, id);
}

bool TStoreData::indexedParentRowNo(int FrameNo, double RecordId, int& row) const {
    return index_ && index_->parentRowNo(FrameNo, RecordId, row);
}

bool TStoreData::indexedTableEntry(const QString& TableName, int& at, double& id) const {
    if (!index_ || !index_->tableEntry(TableName, at)) return false;
    if (at >= 0) id = index_->entryId(at);
    return true;
}
