// The stock valuator object: its life, the cancel-column probe and the helpers every valuation
// shares.
#include "uValueStock.h"

#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

TValueStock::TValueStock()
    : SRange(std::make_unique<TStringList>()),
      ERange(std::make_unique<TStringList>()),
      RValue(std::make_unique<TStringList>())
{
}

TValueStock::~TValueStock()
{
    SRange->Clear();
    ERange->Clear();
    RValue->Clear();
    // Closing a dataset of a session that has gone away must not stop the others being freed.
    for (TXDSPtr* ds : {&StockValue, &stockplus, &work})
        ds->reset();
}

void TValueStock::InitStock()
{
    OldItemId = 0;
}

void TValueStock::SetQueryMode(bool Value)
{
    fQueryMode = Value;
    OldItemId = 0;
    ParentDocId = 0;
}

std::unique_ptr<TXDS> TValueStock::CreateNamedDataset(const QString& Name) const
{
    return std::make_unique<TXDS>(Name, nullptr, dbm ? dbm->Connection : nullptr, dbm ? dbm->gf : nullptr);
}

void TValueStock::ReadCancelFilter()
{
    if (!work)
        work.reset(dbm->GetXDS(nullptr));
    // The probe needs only the ledger's column list, which the facade gives in every mode.
    work->close();
    work->SetSqlText(QStringLiteral("Select * from stockvalue where stockvalueid = 0"));
    work->open();
    SetCancelFilter(work->findfield(QStringLiteral("cancel")) != nullptr);
    work->close();
}

void TValueStock::SetCancelFilter(bool hasColumn)
{
    CancelStr = hasColumn ? QStringLiteral(" and CANCEL <> 'T' ") : QString();
    noCancelKnown_ = !hasColumn;
}

double TValueStock::RoundQty(double x) const
{
    return dbm->gf->PRound(x, csdec);
}
