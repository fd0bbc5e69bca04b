// The report as the host drives it: document, preparation, error list and outputs.
#include "Report.h"
#include "MessageBoxes.h"
#include "engine/ReportEngine.h"
#include "budget/RunBudget.h"
#include "preview/PreviewWindow.h"
#include "preview/ProgressWindow.h"
#include "preview/ReportPrint.h"
#include "designer/DesignerWindow.h"
#include "RtlExceptions.h"
#include <QApplication>
#include <QMultiHash>
#include <QMessageBox>
#include <QRegularExpression>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace rpt {

namespace {

// Preparation without a host provider: the layout's queries cannot run.
class NoData : public DataProvider {
public:
    std::unique_ptr<ReportDataset> openQuery(const Query& query, const QList<BoundParam>&) override {
        throw EDatabaseError(QStringLiteral("%1: no database to run the query on").arg(query.name()));
    }
};

// A dataset that gives the rows read ahead first and then goes on with its source, which is on
// the row after them. Rewound after the source has moved on, it is the source from its start.
// While keep is set it records the rows it passes in the source, and when the source ends within
// maxValues values it hands keep every row, read ahead or recorded, once.
class ReadAheadDataset : public ReportDataset {
public:
    using Keep = std::function<void(QList<QVariantList> rows, qsizetype values)>;
    ReadAheadDataset(std::unique_ptr<ReportDataset> source, QList<FieldInfo> fields, QList<QVariantList> ahead, qsizetype values,
                     qsizetype maxValues, Keep keep)
        : source_(std::move(source)), fields_(std::move(fields)), ahead_(std::move(ahead)), values_(values), maxValues_(maxValues),
          keep_(std::move(keep)) {}
    QList<FieldInfo> fields() const override { return fields_; }
    void first() override {
        pos_ = 0;
        if (!sourceMoved_) return;
        ahead_.clear();
        sourceMoved_ = false;
        stopRecording();
        source_->first();
    }
    void next() override {
        if (pos_ < ahead_.size()) {
            ++pos_;
            return;
        }
        record();
        sourceMoved_ = true;
        source_->next();
        if (keep_ && source_->eof()) std::exchange(keep_, nullptr)(ahead_ + recorded_, values_);
    }
    bool eof() const override { return pos_ >= ahead_.size() && source_->eof(); }
    bool value(const QString& field, QVariant& out) const override {
        const int i = fieldIndex(field);
        if (i < 0) return false;
        valueAt(i, out);
        return true;
    }
    void valueAt(int index, QVariant& out) const override {
        if (pos_ < ahead_.size()) out = index >= 0 && index < ahead_[pos_].size() ? ahead_[pos_][index] : QVariant();
        else source_->valueAt(index, out);
    }

private:
    // The source's row, about to be left, among the recorded ones; recording stops past the bound.
    void record() {
        if (!keep_ || source_->eof()) return;
        const qsizetype n = fields_.size();
        if (values_ + n > maxValues_) {
            stopRecording();
            return;
        }
        QVariantList row;
        row.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            QVariant v;
            source_->valueAt(int(i), v);
            row << v;
        }
        recorded_ << row;
        values_ += qMax<qsizetype>(n, 1);
    }
    void stopRecording() {
        keep_ = nullptr;
        recorded_.clear();
    }

    std::unique_ptr<ReportDataset> source_;
    QList<FieldInfo> fields_;
    QList<QVariantList> ahead_;
    QList<QVariantList> recorded_;
    qsizetype values_ = 0;   // in ahead_ and recorded_
    qsizetype maxValues_ = 0;
    Keep keep_;
    qsizetype pos_ = 0;
    bool sourceMoved_ = false;   // the source has left the row after the ones read ahead
};

// The data of one preparation. The engine opens a query again where it looks ahead (whether a
// master band has rows) and for the counting pass of a report that shows its page total; each
// time the same statement with the same parameters would run on the server again and its rows
// be converted again. Here a query with the same text and the same bound values gets the rows
// that were read first, for the life of one preparation only: the next run reads afresh.
// Only short results are kept, so that memory does not grow with the rows of a long one: an
// opening reads at most kReadAheadValues values at once (a lookup of a few rows whole, so its
// statement is done), and a longer result is handed on as it streams, its rows recorded as the
// run reads them and kept when it reads them to the end within kMaxKeptValues values, so an
// opening left early (one only to learn whether a detail has rows) costs what the run read of it;
// a result of more runs again when it is opened again. The kept results together hold at most
// kMaxKeptTotal values and kMaxKeptReads results, the oldest going first. A read is
// found through a hash of its text and values, so a detail query opened for each of a long
// master's rows costs the same at the last row as at the first.
class OnePreparationQueries : public DataProvider {
public:
    static constexpr qsizetype kReadAheadValues = 1000;
    static constexpr qsizetype kMaxKeptValues = 50000;
    static constexpr qsizetype kMaxKeptTotal = 400000;
    static constexpr size_t kMaxKeptReads = 4096;

    explicit OnePreparationQueries(DataProvider& inner) : inner_(inner) {}

    std::unique_ptr<ReportDataset> openQuery(const Query& query, const QList<BoundParam>& params) override {
        const QString sql = query.sql();
        const size_t key = keyOf(sql, params);
        for (const qint64 id : index_.values(key)) {
            const Read& r = reads_[size_t(id - firstId_)];
            if (r.sql == sql && sameParams(r.params, params)) return std::make_unique<MemoryDataset>(r.fields, r.rows);
        }
        std::unique_ptr<ReportDataset> ds = inner_.openQuery(query, params);
        Read r{sql, params, ds->fields(), {}, 0, key};
        const qsizetype n = r.fields.size();
        for (ds->first(); !ds->eof(); ds->next()) {
            if (r.values + n > kReadAheadValues) {
                Read head{sql, params, r.fields, {}, 0, key};
                auto keepRead = [this, head = std::move(head)](QList<QVariantList> rows, qsizetype values) mutable {
                    head.rows = std::move(rows);
                    head.values = values;
                    keep(std::move(head));
                };
                return std::make_unique<ReadAheadDataset>(std::move(ds), std::move(r.fields), std::move(r.rows), r.values, kMaxKeptValues,
                                                          std::move(keepRead));
            }
            r.rows << rowOf(*ds, n);
            r.values += qMax<qsizetype>(n, 1);
        }
        keep(std::move(r));
        return std::make_unique<MemoryDataset>(reads_.back().fields, reads_.back().rows);
    }
    ReportDataset* dataset(const QString& userName) override { return inner_.dataset(userName); }

private:
    struct Read {
        QString sql;
        QList<BoundParam> params;
        QList<FieldInfo> fields;
        QList<QVariantList> rows;
        qsizetype values = 0;
        size_t key = 0;
    };
    // Equal texts with equal values give equal keys (values that compare equal in other forms,
    // 0 and -0, may not: they are read again).
    static size_t keyOf(const QString& sql, const QList<BoundParam>& params) {
        size_t h = qHash(sql);
        for (const BoundParam& p : params) h = qHashMulti(h, p.name, p.dataType, p.value.typeId(), p.value.toString());
        return h;
    }
    static QVariantList rowOf(const ReportDataset& ds, qsizetype n) {
        QVariantList row;
        row.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            QVariant v;
            ds.valueAt(int(i), v);
            row << v;
        }
        return row;
    }
    void keep(Read r) {
        kept_ += r.values;
        index_.insert(r.key, firstId_ + qint64(reads_.size()));
        reads_.push_back(std::move(r));
        while ((kept_ > kMaxKeptTotal || reads_.size() > kMaxKeptReads) && reads_.size() > 1) {
            kept_ -= reads_.front().values;
            index_.remove(reads_.front().key, firstId_);
            reads_.pop_front();
            ++firstId_;
        }
    }
    static bool sameParams(const QList<BoundParam>& a, const QList<BoundParam>& b) {
        if (a.size() != b.size()) return false;
        for (int i = 0; i < a.size(); ++i)
            if (a[i].name != b[i].name || a[i].dataType != b[i].dataType ||
                a[i].value.metaType() != b[i].value.metaType() || a[i].value != b[i].value)
                return false;
        return true;
    }
    DataProvider& inner_;
    std::deque<Read> reads_;
    QMultiHash<size_t, qint64> index_;   // key -> the read's number (reads_[number - firstId_])
    qint64 firstId_ = 0;                 // the number of reads_.front()
    qsizetype kept_ = 0;                 // values in reads_
};

}  // namespace

Report::Report() = default;
// A preview writes its exports through the report, so it does not outlive it.
Report::~Report() {
    for (const QPointer<PreviewWindow>& w : windows_) delete w.data();
}

void Report::clear() {
    layout_.clear();
    fileName_.clear();
    joinWarnings_.clear();
    prepared_ = PreparedReport();
    clearErrors();
}

void Report::loadFromFile(const QString& path) {
    prepared_ = PreparedReport();
    joinWarnings_.clear();
    layout_.loadFromFile(path);
    fileName_ = path;
    joinParents();
}

void Report::loadFromBytes(const QByteArray& bytes, const QString& fileName) {
    prepared_ = PreparedReport();
    joinWarnings_.clear();
    layout_.loadFromBytes(bytes);
    fileName_ = fileName;
    joinParents();
}

void Report::joinParents() {
    joinWarnings_ = joinParentLayouts(layout_, fileName_, storedLayouts_);
}

void Report::addFunction(const QString& declaration, const QString& category, const QString&) {
    // "function Name(a: T; b, c: T): T" or "procedure Name(...)"; the parameter count sets the arity.
    static const QRegularExpression decl(QStringLiteral("^\\s*(?:function|procedure)\\s+([A-Za-z_]\\w*)\\s*(?:\\(([^)]*)\\))?"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = decl.match(declaration);
    if (!m.hasMatch()) throw EExpressionError(QStringLiteral("Cannot read the function declaration \"%1\"").arg(declaration));
    const QString name = m.captured(1);
    QStringList parameters;
    for (const QString& group : m.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString names = group.section(QLatin1Char(':'), 0, 0).trimmed();
        for (const QString& p : names.split(QLatin1Char(','), Qt::SkipEmptyParts)) parameters << p.trimmed();
    }
    const int count = int(parameters.size());
    functions_.add(name, count, count, [this, name](const QList<Value>& args, ExprContext&) {
        return onUserFunction_ ? onUserFunction_(name, args) : Value();
    });
    // The expression editor lists it under its category with its parameters' names.
    functions_.describe(name, category, u'(' + parameters.join(QStringLiteral(", ")) + u')');
}

bool Report::prepareReport() {
    NoData none;
    OnePreparationQueries queries(provider_ ? *provider_ : static_cast<DataProvider&>(none));
    ReportEngine engine(layout_, queries);
    engine.setFunctions(&functions_);
    for (auto it = variables_.constBegin(); it != variables_.constEnd(); ++it) engine.setVariable(it.key(), it.value());
    const bool ok = engine.prepare();
    prepared_ = engine.takeReport();
    errors_ << engine.errors();
    warnings_ << joinWarnings_ << engine.warnings();
    return ok;
}

QString Report::errorsText() const {
    QString out;
    for (const QString& e : errors_) out += e + QStringLiteral("\r\n");
    return out;
}

void Report::clearErrors() {
    errors_.clear();
    warnings_.clear();
}

PreviewWindow* Report::showReport(QWidget* parent) {
    cancelled_ = false;
    if (onPreview_) onPreview_();
    bool prepared = false;
    {
        ProgressRun progress(parent, ProgressRun::Work::Preparing, showProgress_);
        const qsizetype before = errors_.size();
        prepared = prepareReport();
        cancelled_ = !prepared && progress.cancelled();
        // The user's own choice: no error to tell.
        if (cancelled_) errors_.erase(errors_.begin() + before, errors_.end());
    }
    if (cancelled_) return nullptr;
    if (!prepared) {
        if (!silent_ && qobject_cast<QApplication*>(QCoreApplication::instance()))
            showErrorBox(parent, QStringLiteral("Report"), errors_.join(QLatin1Char('\n')), trace_,
                         QStringLiteral("The report could not be prepared"));
        return nullptr;
    }
    return showPreparedReport(parent);
}

PreviewWindow* Report::showPreparedReport(QWidget* parent) {
    PreviewOptions options;
    options.showMessages = !silent_;
    options.showProgress = showProgress_;
    options.exportFolder = exportFolder_;
    options.reportName = caption_.isEmpty() ? layout_.reportOptions().name : caption_;
    options.trace = trace_;
    options.write = [this](const OutputFormat& format, const ExportOptions& o) { exportTo(format, o); };
    options.placement = placement_;
    options.warnings = warnings_;
    auto* window = new PreviewWindow(prepared_, options, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setReportName(options.reportName);
    std::erase_if(windows_, [](const QPointer<PreviewWindow>& w) { return w.isNull(); });
    windows_.emplace_back(window);
    window->show();
    return window;
}

void Report::ensurePrepared() {
    if (!prepared_.pages.empty()) return;
    if (!prepareReport())
        throw EInOutError(errorsText().trimmed());
}

bool Report::print(const PrintOptions& options, QWidget* parent) {
    // Preparation and printing: one run.
    ProgressRun progress(parent, ProgressRun::Work::Printing, showProgress_ && options.showDialog,
                         qint64(prepared_.pages.size()));
    ensurePrepared();
    return printReport(prepared_, options, parent);
}

void Report::exportPdf(const QString& fileName, const PdfOptions& options) {
    ExportOptions o;
    o.fileName = fileName;
    o.pdf = options;
    exportTo(*findOutputFormat(u"pdf"), o);
}

void Report::exportTo(const OutputFormat& format, const ExportOptions& options) {
    const RunBudget::Scope budget;   // preparation and writing: one run
    checkExportTarget(options);         // a file that cannot be written ends the run before it prepares
    ensurePrepared();
    try {
        format.write(prepared_, options);
    } catch (const std::bad_alloc&) {
        // Memory the budget did not see coming (the system's limit is lower than the budget).
        throw ERunBudget(QStringLiteral("the run could not get the memory it needed while writing and was stopped"));
    }
}

}  // namespace rpt

namespace rpt {

bool Report::designReport(QWidget* parent) { return designReport(parent, DesignDefaults()); }

bool Report::designReport(QWidget* parent, const DesignDefaults& defaults) {
    DesignerWindow designer(*this, defaults, parent);
    designer.exec();
    return designer.savedOnce();
}

}  // namespace rpt
