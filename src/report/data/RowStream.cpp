// Datasets streamed from a row source, and the set of them that share one connection.
#include "RowStream.h"
#include "RtlExceptions.h"
#include "budget/RunBudget.h"

namespace rpt {

void RowStreams::holdAll(const RowStream* except) {
    for (RowStream* s : open_)
        if (s != except) s->hold();
}

RowStream::RowStream(std::unique_ptr<RowSource> source, std::shared_ptr<RowStreams> streams)
    : source_(std::move(source)), streams_(std::move(streams)), fields_(source_->fields()) {
    fetch();
    if (streams_) streams_->add(this);
}

RowStream::~RowStream() {
    if (!streams_) return;
    streams_->remove(this);
    try {
        streams_->holdAll();
    } catch (const Exception&) {
    }
}

void RowStream::first() {
    if (rowNumber_ == 0 || (rowNumber_ == 1 && !atEnd_)) return;   // still on its first row
    if (streams_) streams_->holdAll(this);
    held_.clear();
    try {
        source_->rerun();
    } catch (const Exception&) {
        RunBudget::throwIfStopRequested();   // the statement was cancelled by a stop request
        throw;
    }
    rowNumber_ = 0;
    atEnd_ = false;
    reading_ = true;
    fetch();
}

bool RowStream::value(const QString& field, QVariant& out) const {
    const int i = fieldIndex(field);
    if (i < 0) return false;
    valueAt(i, out);
    return true;
}

void RowStream::hold() {
    QVariantList r;
    // The rows left may be many (a query without end): each is a turn the stop is seen at, and
    // the memory they take is measured as they come.
    while (readRow(r)) {
        held_.push_back(std::move(r));
        RunBudget::poll();
    }
}

bool RowStream::readRow(QVariantList& r) {
    if (!reading_) return false;
    // A source that raises has ended: the error is its last word.
    reading_ = false;
    try {
        if (!source_->read(r)) return false;
    } catch (const Exception&) {
        RunBudget::throwIfStopRequested();   // the statement was cancelled by a stop request
        throw;
    }
    reading_ = true;
    return true;
}

void RowStream::fetch() {
    if (!held_.empty()) {
        row_ = std::move(held_.front());
        held_.pop_front();
    } else if (!readRow(row_)) {
        atEnd_ = true;
        row_.clear();
        return;
    }
    ++rowNumber_;
}

}  // namespace rpt
