// TXDSPtr: the owner of a dataset that closes it quietly before freeing it.
#pragma once
#include <QString>
#include <functional>
#include <memory>

class TXDS;

// Closes a dataset, then frees it. A dataset whose close fails (its session gone) is freed all
// the same: an owner going away never raises. A plain std::unique_ptr<TXDS> moves into a TXDSPtr.
struct TXDSCloser {
    TXDSCloser() = default;
    TXDSCloser(std::default_delete<TXDS>) {}
    void operator()(TXDS* x) const;
};
using TXDSPtr = std::unique_ptr<TXDS, TXDSCloser>;

// Closes and frees ds now, as TXDSCloser does, for an owner that reports a failed close: the
// message goes to failed (when given) and the dataset is freed all the same.
void CloseAndFree(TXDSPtr& ds, const std::function<void(const QString&)>& failed = {});
