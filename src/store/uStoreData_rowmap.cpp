// TStoreData: the grid row map, which a host fills as it builds its grids and asks to translate
// screen rows, page rows and stored-data rows into one another. The store never reads it.
#include "RtlExceptions.h"
#include "uStoreData.h"

// Keeps RowList, where an entry ties a screen row of one frame to its page row, its stored row and
// a PPgRow value. Adding, inserting and setting leave RowRec pointing at the entry just handled;
// the removing methods clear RowRec when its entry goes. Inserting and deleting also renumber the
// other entries of the frame, so the map stays in step only if the host reports its grid changes
// in the order they happen. Lookups walk the list from the front and take the first match.
void TStoreData::traceRowRec(const QString& label, int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) const {
    trace(QStringLiteral("  ") + label + QStringLiteral(" RowRec. FrameNo= ") + QString::number(FrmNo));
    trace(QStringLiteral("    SgRow= ") + QString::number(SgRow));
    trace(QStringLiteral("    PgRow= ") + QString::number(PgRow));
    trace(QStringLiteral("    SdRow= ") + QString::number(SdRow));
    trace(QStringLiteral("    PPgRow= ") + QString::number(PPgRow));
}

// Moves the frame's entries from fromSgRow on by delta and leaves their list positions alone. Page
// and stored rows move only when positive, so the zeros of a static row stay zero. With delta 1
// from row 3, an entry with SgRow 3, PgRow 2, SdRow 2 becomes 4, 3, 3, while a static one at row 4
// becomes 5, 0, 0.
void TStoreData::shiftRowRecs(int FrmNo, int fromSgRow, int delta, bool pageRowsToo) {
    for (auto& r : RowList) {
        if (r->FrmNo != FrmNo || r->SgRow < fromSgRow) continue;
        r->SgRow += delta;
        if (!pageRowsToo) continue;
        if (r->PgRow > 0) r->PgRow += delta;
        if (r->SdRow > 0) r->SdRow += delta;
    }
}

void TStoreData::AddRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
    traceRowRec(QStringLiteral("Adding"), FrmNo, SgRow, PgRow, SdRow, PPgRow);
    // Each entry has its own allocation, so RowRec stays valid when the vector grows or its items
    // move.
    RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, PgRow, SdRow, PPgRow}));
    RowRec = RowList.back().get();
}

void TStoreData::AddStaticRowRec(int FrmNo, int SgRow) {
    trace(QStringLiteral("  Adding Static RowRec. FrameNo= ") + QString::number(FrmNo));
    trace(QStringLiteral("    SgRow= ") + QString::number(SgRow));
    RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0}));
    RowRec = RowList.back().get();
}

namespace {

// Inserts at list position at; EListError (after the caller moved the frame's rows) when at is
// outside 0..size, as the list's own index check reports it.
void insertAt(std::vector<std::unique_ptr<TRowRec>>& list, int at, const TRowRec& r) {
    if (at < 0 || size_t(at) > list.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(at));
    list.insert(list.begin() + at, std::make_unique<TRowRec>(r));
}

}  // namespace

void TStoreData::InsertRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
    traceRowRec(QStringLiteral("Inserting"), FrmNo, SgRow, PgRow, SdRow, PPgRow);
    // The shift must come before the insertion, or the new entry would be moved along with the
    // rows it pushes down.
    shiftRowRecs(FrmNo, SgRow, 1, true);
    // SgRow is also the list position, counted over the entries of all frames, so the list must
    // already hold at least SgRow entries.
    insertAt(RowList, SgRow, TRowRec{FrmNo, SgRow, PgRow, SdRow, PPgRow});
    RowRec = RowList[size_t(SgRow)].get();
}

void TStoreData::InsertStaticRowRec(int FrmNo, int SgRow) {
    trace(QStringLiteral("  Inserting Static RowRec. FrameNo= ") + QString::number(FrmNo));
    trace(QStringLiteral("    SgRow= ") + QString::number(SgRow));
    // A static row takes no page or stored row, so only the screen rows below it move.
    shiftRowRecs(FrmNo, SgRow, 1, false);
    insertAt(RowList, SgRow, TRowRec{FrmNo, SgRow, 0, 0, 0});
    RowRec = RowList[size_t(SgRow)].get();
}

void TStoreData::SetRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
    traceRowRec(QStringLiteral("Setting"), FrmNo, SgRow, PgRow, SdRow, PPgRow);
    // Updates the entry of that screen row, or appends one when there is none; no other entry is
    // renumbered.
    const int p = FindRowRec(FrmNo, SgRow);
    if (p < 0) {
        RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0}));
        RowRec = RowList.back().get();
    } else {
        RowRec = RowList[size_t(p)].get();
    }
    RowRec->PgRow = PgRow;
    RowRec->SdRow = SdRow;
    RowRec->PPgRow = PPgRow;
}

void TStoreData::DeleteRowRec(int FrmNo, int SgRow) {
    trace(QStringLiteral("  Deleting RowRec. FrameNo= ") + QString::number(FrmNo));
    trace(QStringLiteral("    SgRow= ") + QString::number(SgRow));
    if (const int p = FindRowRec(FrmNo, SgRow); p >= 0) {
        // Erasing frees the entry, so a RowRec that points at it has to be cleared first.
        if (RowRec == RowList[size_t(p)].get()) RowRec = nullptr;
        RowList.erase(RowList.begin() + p);
    }
    // The later rows close the gap also when the row had no entry.
    shiftRowRecs(FrmNo, SgRow + 1, -1, true);
}

void TStoreData::DelRowRecWithSdRow(int FrmNo, int SdRow) {
    trace(QStringLiteral("  Deleting RowRec with sdrow. FrameNo= ") + QString::number(FrmNo));
    trace(QStringLiteral("    SdRow= ") + QString::number(SdRow));
    int p = -1;
    for (size_t i = 0; i < RowList.size(); ++i)
        if (RowList[i]->FrmNo == FrmNo && RowList[i]->SdRow == SdRow) {
            p = int(i);
            break;
        }
    // Without an entry for that stored row nothing is removed and nothing moves.
    if (p < 0) return;
    // Read before the erase, because the entry is gone afterwards and the loop below still needs
    // its screen row.
    const int k = RowList[size_t(p)]->SgRow;
    if (RowRec == RowList[size_t(p)].get()) RowRec = nullptr;
    RowList.erase(RowList.begin() + p);
    for (auto& r : RowList) {
        // An entry moves when either its stored row or its screen row lies beyond the removed one;
        // the second test catches static rows, whose SdRow is 0. Removing stored row 2 at screen
        // row 3 turns a static entry at screen row 4 into 3, 0, 0 and an entry 5, 3, 3 into 4, 2,
        // 2.
        if (r->FrmNo != FrmNo || (r->SdRow <= SdRow && r->SgRow <= k)) continue;
        r->SgRow -= 1;
        if (r->PgRow > 0) r->PgRow -= 1;
        if (r->SdRow > 0) r->SdRow -= 1;
    }
}

void TStoreData::DeleteRowList(int FrmNo) {
    // The index advances only past entries that are kept, since an erase brings the next entry to
    // the same position.
    for (size_t i = 0; i < RowList.size();) {
        if (RowList[i]->FrmNo != FrmNo) {
            ++i;
            continue;
        }
        if (RowRec == RowList[i].get()) RowRec = nullptr;
        RowList.erase(RowList.begin() + std::ptrdiff_t(i));
    }
}

void TStoreData::ClearRowList() {
    RowList.clear();
    RowRec = nullptr;
}

// Returns a list position, not a row number; it holds only until the next insertion or removal.
int TStoreData::FindRowRec(int FrmNo, int SgRow) const {
    for (size_t i = 0; i < RowList.size(); ++i)
        if (RowList[i]->FrmNo == FrmNo && RowList[i]->SgRow == SgRow) return int(i);
    return -1;
}

namespace {

// The target field of the first entry of the frame whose source field equals row; -1 when none.
int translate(const std::vector<std::unique_ptr<TRowRec>>& list, int FrmNo, int row, int TRowRec::*from,
              int TRowRec::*to) {
    // A found entry can still yield 0: a static row translates to page row 0, while -1 means that
    // no entry matched.
    for (const auto& r : list)
        if (r->FrmNo == FrmNo && (*r).*from == row) return (*r).*to;
    return -1;
}

}  // namespace

int TStoreData::Sg2Pg(int FrmNo, int SgRow) const { return translate(RowList, FrmNo, SgRow, &TRowRec::SgRow, &TRowRec::PgRow); }
int TStoreData::Pg2Sg(int FrmNo, int PgRow) const { return translate(RowList, FrmNo, PgRow, &TRowRec::PgRow, &TRowRec::SgRow); }
int TStoreData::Pg2Sd(int FrmNo, int PgRow) const { return translate(RowList, FrmNo, PgRow, &TRowRec::PgRow, &TRowRec::SdRow); }
int TStoreData::Sg2Sd(int FrmNo, int SgRow) const { return translate(RowList, FrmNo, SgRow, &TRowRec::SgRow, &TRowRec::SdRow); }
int TStoreData::Sd2Sg(int FrmNo, int SdRow) const { return translate(RowList, FrmNo, SdRow, &TRowRec::SdRow, &TRowRec::SgRow); }
int TStoreData::Sd2Pg(int FrmNo, int SdRow) const { return translate(RowList, FrmNo, SdRow, &TRowRec::SdRow, &TRowRec::PgRow); }

int TStoreData::PrPg2Sd(int FrmNo, int PPgRow, int PgRow) const {
    // Both numbers must match, so equal page rows under different PPgRow values are told apart.
    for (const auto& r : RowList)
        if (r->FrmNo == FrmNo && r->PPgRow == PPgRow && r->PgRow == PgRow) return r->SdRow;
    return -1;
}

int TStoreData::GetSubRowCount(int FrmNo, int PPgRow) const {
    int n = 0;
    // Static entries carry PPgRow 0, so a call with 0 counts them too.
    for (const auto& r : RowList)
        if (r->FrmNo == FrmNo && r->PPgRow == PPgRow) ++n;
    return n;
}
