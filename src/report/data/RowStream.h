// A dataset whose rows come forward from a source one at a time as the engine walks them, so a
// long result never sits in memory whole. The source is run again when the dataset is rewound
// past its first row. A connection that reads one result at a time shares a RowStreams between
// its datasets: before another statement runs, the others take their unread rows into memory.
#pragma once
#include "ReportData.h"
#include <deque>
#include <memory>
#include <vector>

namespace rpt {

// Where a streamed dataset's rows come from: a result read forward once, which can be run again
// from its start.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual QList<FieldInfo> fields() const = 0;
    // The next row into r (its values replaced); false at the end. A result that breaks off (the
    // connection lost, an error while the server computes the later rows) raises
    // EDatabaseError, never a shorter list.
    virtual bool read(QVariantList& r) = 0;
    // Runs the statement again; the next read gives its first row.
    virtual void rerun() = 0;
};

class RowStream;

// The streamed datasets of one connection that may still have rows to read from it.
class RowStreams {
public:
    void add(RowStream* s) { open_.push_back(s); }
    void remove(RowStream* s) { std::erase(open_, s); }
    // Takes the unread rows of every open dataset but `except` into memory, so that the
    // connection is free for another statement.
    void holdAll(const RowStream* except = nullptr);

private:
    std::vector<RowStream*> open_;
};

class RowStream : public ReportDataset {
public:
    // streams may be null for a source whose connection keeps its results apart itself.
    RowStream(std::unique_ptr<RowSource> source, std::shared_ptr<RowStreams> streams);
    // Dropping a statement may run one on the connection (a prepared statement is deallocated),
    // so the others take their unread rows first. Should that fail, their next read reports it.
    ~RowStream() override;
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;

    QList<FieldInfo> fields() const override { return fields_; }
    // The result cannot go back: past its first row, the source runs again.
    void first() override;
    void next() override {
        if (!atEnd_) fetch();
    }
    bool eof() const override { return atEnd_; }
    bool value(const QString& field, QVariant& out) const override;
    void valueAt(int index, QVariant& out) const override {
        out = !atEnd_ && index >= 0 && index < row_.size() ? row_[index] : QVariant();
    }

    // Reads the rows still in the source into memory.
    void hold();

private:
    bool readRow(QVariantList& r);
    void fetch();

    std::unique_ptr<RowSource> source_;
    std::shared_ptr<RowStreams> streams_;
    QList<FieldInfo> fields_;
    QVariantList row_;
    std::deque<QVariantList> held_;
    qint64 rowNumber_ = 0;   // the current row's number from 1; 0 before the first
    bool reading_ = true;    // the source has rows left
    bool atEnd_ = false;
};

}  // namespace rpt
