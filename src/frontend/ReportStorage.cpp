#include "ReportStorage.h"

#include <QFile>
#include <algorithm>
#include <numeric>
#include <vector>
#include <optional>

#include "AtomicSave.h"
#include "PlainFileName.h"
#include "budget/RunBudget.h"
#include "sql/SqlQuery.h"
#include "uCompress.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

namespace {

int g_datasetSerial = 0;

void removeIfExists(const QString& file)
{
    if (QFile::exists(file)) QFile::remove(file);
}

// Captions name working files; one that could reach another folder is refused.
void requireFileCaption(const QString& caption)
{
    if (!IsPlainFileName(caption))
        throw EReportStorageError(QStringLiteral("The report name '%1' cannot be used: it must not lead into another folder.").arg(caption));
}

}  // namespace

TReportStorage::TReportStorage(pConnection c, TGeneralFunctions* gf, TDBManager* dbm) : conn_(c), gf_(gf), dbm_(dbm) {}

std::unique_ptr<TXDS> TReportStorage::newDataset()
{
    return std::make_unique<TXDS>(QStringLiteral("xds") + QString::number(++g_datasetSerial), nullptr, conn_, gf_);
}

SqlConnection& TReportStorage::sql() const
{
    if (!conn_ || (!conn_->dbx && !conn_->ado))
        throw EDatabaseError(QStringLiteral(
            "Database connection not established. Please varify connection parameters and DB connectivity"));
    return conn_->dbx ? *conn_->dbx : *conn_->ado;
}

bool TReportStorage::below9x() const { return gf_ && gf_->bIsBelow9x; }

QString TReportStorage::lowerFunction() const
{
    return gf_ && !gf_->SQLLower.isEmpty() ? gf_->SQLLower : QStringLiteral("lower");
}

QString TReportStorage::DesignerCopyPath(const QString& caption) const
{
    requireFileCaption(caption);
    return fastpath + caption + QStringLiteral(".fr3");
}

// ---- statements on molvarreports ----

void TReportStorage::InsertReportRow(const QString& caption)
{
    auto x = newDataset();
    x->SetSqlText(QStringLiteral("insert into molvarreports(caption) values(:caption)"));
    x->parambyname(QStringLiteral("caption"))->SetAsString(caption);
    x->execsql();
}

void TReportStorage::DeleteReportRow(const QString& caption)
{
    auto x = newDataset();
    x->SetSqlText(QStringLiteral("delete from molvarreports where(caption)=(:caption)"));
    x->parambyname(QStringLiteral("caption"))->SetAsString(caption);
    x->execsql();
}

void TReportStorage::TouchReportRow(const QString& caption)
{
    if (!conn_) return;
    QString statement;
    switch (DialectFromDbType(conn_->DbType)) {   // MariaDB takes MySQL's statements
    case SqlDialect::Oracle:
        statement = QStringLiteral("update molvarreports set (caption)=(:caption)where (caption)=(:caption)");
        break;
    case SqlDialect::MsSql:
        statement = QStringLiteral("update molvarreports set caption=:caption where caption=:caption");
        break;
    case SqlDialect::MySql:
    case SqlDialect::PostgreSql:
        statement = QStringLiteral("update molvarreports set caption = :caption where caption = :caption");
        break;
    case SqlDialect::Access:
        return;
    }
    auto x = newDataset();
    x->SetSqlText(statement);
    x->parambyname(QStringLiteral("caption"))->SetAsString(caption);
    x->execsql();
}

void TReportStorage::PurgePlaceholders()
{
    auto x = newDataset();
    x->SetSqlText(QStringLiteral("delete from molvarreports where blobno is null"));
    x->execsql();
}

bool TReportStorage::ReportExists(const QString& caption)
{
    auto x = newDataset();
    x->SetSqlText(QStringLiteral(
        "select distinct caption from molvarreports where caption is not null and blobno is not null"));
    x->open();
    for (; !x->eof(); x->next())
        if (x->fieldbyname(QStringLiteral("caption"))->AsString() == caption) return true;
    return false;
}

bool TReportStorage::ListReports(const QString& transid, QStringList& captions)
{
    const QString t = transid.trimmed().toLower();
    if (!below9x() && t.isEmpty()) return false;
    auto x = newDataset();
    if (below9x()) {
        x->SetSqlText(QStringLiteral("select distinct caption from molvarreports where caption is not null "
                                     "and blobno is not null order by caption"));
    } else {
        x->SetSqlText(QStringLiteral("select caption from rivletlink where ") + lowerFunction() +
                      QStringLiteral("(transid) = :transid order by caption "));
        x->parambyname(QStringLiteral("transid"))->SetAsString(t);
    }
    x->open();
    captions.clear();
    for (; !x->eof(); x->next()) captions << x->fieldbyname(QStringLiteral("caption"))->AsString();
    return true;
}

QString TReportStorage::GetOutputFormat(const QString& transid, const QString& caption)
{
    if (below9x() || transid.trimmed().isEmpty()) return QString();
    try {
        auto x = newDataset();
        // Table names stay in lower case in every statement: MySQL and MariaDB on Linux tell
        // "Rivletlink" and "rivletlink" apart.
        x->SetSqlText(QStringLiteral("Select TRANSID,CAPTION,OUTPUT,EFONT From rivletlink where ") + lowerFunction() +
                      QStringLiteral("(transid) =:transid and ") + lowerFunction() + QStringLiteral("(caption) =:caption"));
        x->parambyname(QStringLiteral("transid"))->SetAsString(transid.trimmed().toLower());
        x->parambyname(QStringLiteral("caption"))->SetAsString(caption.trimmed().toLower());
        x->open();
        if (!x->isempty()) return x->fieldbyname(QStringLiteral("output"))->AsString().toLower();
    } catch (const Exception& e) {
        if (WriteTrace) WriteTrace(QStringLiteral("GetOutputFormat ") + e.Message());
    }
    return QString();
}

void TReportStorage::InsertReportLink(const QString& caption, const QString& transid, const QString& output)
{
    if (below9x()) return;
    auto x = newDataset();
    x->SetSqlText(QStringLiteral("insert into rivletlink(caption,transid,output) values(:caption,:transid,:output)"));
    x->parambyname(QStringLiteral("caption"))->SetAsString(caption);
    x->parambyname(QStringLiteral("transid"))->SetAsString(transid);
    x->parambyname(QStringLiteral("output"))->SetAsString(output.isEmpty() ? QStringLiteral("pdf") : output);
    x->execsql();
}

void TReportStorage::DeleteReportLink(const QString& caption)
{
    if (below9x()) return;
    auto x = newDataset();
    x->SetSqlText(QStringLiteral("delete from rivletlink where(caption)=(:caption)"));
    x->parambyname(QStringLiteral("caption"))->SetAsString(caption);
    x->execsql();
}

void TReportStorage::CheckDuplicateReport(const QString& caption, const QStringList& listed)
{
    const QString quoted = u'\'' + caption + u'\'';
    for (const QString& l : listed)
        if (l.compare(caption, Qt::CaseInsensitive) == 0)
            throw EReportStorageError(QStringLiteral(" Report name ") + quoted + QStringLiteral(" already exists."));
    auto x = newDataset();
    x->SetSqlText(QStringLiteral("Select distinct Caption from molvarreports order by caption"));
    x->open();
    for (; !x->eof(); x->next())
        if (x->fieldbyname(QStringLiteral("caption"))->AsString().toLower() == caption)
            throw EReportStorageError(QStringLiteral(" Report name ") + quoted +
                                      QStringLiteral(" already exists in other transaction.Please try with different name."));
}

// ---- large objects ----

namespace {

// The statement that measures a report's stored pieces before any of them is read: how many
// there are and the bytes they hold together. Access has no function that gives a binary
// value's length in bytes: there the pieces are measured as they are read.
QString storedSizeStatement(SqlDialect dialect)
{
    QString length;
    switch (dialect) {   // MariaDB takes MySQL's statements
    case SqlDialect::PostgreSql:
    case SqlDialect::MySql:
        length = QStringLiteral("octet_length(design)");
        break;
    case SqlDialect::MsSql:
        length = QStringLiteral("cast(datalength(design) as bigint)");
        break;
    case SqlDialect::Oracle:
        length = QStringLiteral("dbms_lob.getlength(design)");
        break;
    case SqlDialect::Access:
        return QString();
    }
    return QStringLiteral("select count(*) as n, sum(") + length +
           QStringLiteral(") as bytes from molvarreports where caption = :caption and blobno is not null");
}

// A piece of the design as the driver gives it: bytes on a connected session, text from the
// thin-client service.
QByteArray pieceBytes(const QVariant& v)
{
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

}  // namespace

EReportStorageError TReportStorage::tooLarge(const QString& caption, qint64 bytes)
{
    return EReportStorageError(QStringLiteral("The stored layout of report '%1' is too large: it takes %2 bytes in the database, more "
                                              "than the %3 bytes a stored layout may take")
                                   .arg(caption)
                                   .arg(bytes)
                                   .arg(kMaxStoredLayoutBytes));
}

EReportStorageError TReportStorage::tooManyPieces(const QString& caption, qint64 pieces)
{
    return EReportStorageError(QStringLiteral("The stored layout of report '%1' is too large: it is stored in %2 pieces, more than the "
                                              "%3 a stored layout may take")
                                   .arg(caption)
                                   .arg(pieces)
                                   .arg(kMaxStoredPieces));
}

std::optional<TReportStorage::StoredSize> TReportStorage::storedSize(const QString& caption)
{
    const QString statement = storedSizeStatement(conn_ ? DialectFromDbType(conn_->DbType) : SqlDialect::PostgreSql);
    if (statement.isEmpty()) return StoredSize{};
    auto x = newDataset();
    x->SetSqlText(statement);
    x->parambyname(QStringLiteral("caption"))->SetAsString(caption);
    x->open();
    const qint64 pieces = x->isempty() ? 0 : x->fieldbyname(QStringLiteral("n"))->AsString().toLongLong();
    if (pieces == 0) return std::nullopt;
    // A sum may come as a decimal text ("123" or "123.0"), or empty when every design is null.
    const QString total = x->fieldbyname(QStringLiteral("bytes"))->AsString().trimmed();
    bool whole = false;
    const qint64 bytes = total.toLongLong(&whole);
    return StoredSize{pieces, whole ? bytes : qint64(total.toDouble())};
}

namespace {

// The pieces of a stored layout as they come, joined in blobno order at the end: the server
// sends each as it finds it, instead of sorting them all before it sends the first.
class PieceJoin {
public:
    void add(qint64 blobno, const QByteArray& piece)
    {
        at_.push_back({blobno, bytes_.size()});
        bytes_ += piece;
    }
    qint64 pieces() const { return qint64(at_.size()); }
    qint64 bytes() const { return bytes_.size(); }
    QByteArray take()
    {
        std::vector<size_t> order(at_.size());
        std::iota(order.begin(), order.end(), size_t(0));
        const auto before = [this](size_t a, size_t b) { return at_[a].blobno < at_[b].blobno; };
        if (std::is_sorted(order.begin(), order.end(), before)) return std::move(bytes_);
        std::stable_sort(order.begin(), order.end(), before);
        QByteArray joined;
        joined.reserve(bytes_.size());
        for (size_t i : order) {
            const qint64 end = i + 1 < at_.size() ? at_[i + 1].offset : bytes_.size();
            joined += QByteArrayView(bytes_).sliced(at_[i].offset, end - at_[i].offset);
        }
        return joined;
    }

private:
    struct Piece {
        qint64 blobno;
        qint64 offset;
    };
    std::vector<Piece> at_;
    QByteArray bytes_;
};

}  // namespace

std::optional<QByteArray> TReportStorage::ReadBlob(const QString& caption)
{
    // The pieces are measured at the server first: a stored layout over the limit is refused
    // before any of its bytes is read. The rows are then read one at a time, each bounded as a
    // report's rows are, and what they join to is measured again as it grows (the rows may
    // have changed since they were measured).
    const QString select = QStringLiteral("select blobno, design from molvarreports where caption = :caption and blobno is not null");
    PieceJoin pieces;
    const auto join = [&](const QVariant& blobno, const QVariant& piece) {
        pieces.add(blobno.toLongLong(), pieceBytes(piece));
        if (pieces.bytes() > kMaxStoredLayoutBytes) throw tooLarge(caption, pieces.bytes());
        if (pieces.pieces() > kMaxStoredPieces) throw tooManyPieces(caption, pieces.pieces());
    };
    try {
        const std::optional<StoredSize> size = storedSize(caption);
        if (!size) return std::nullopt;
        if (size->bytes > kMaxStoredLayoutBytes) throw tooLarge(caption, size->bytes);
        if (size->pieces > kMaxStoredPieces) throw tooManyPieces(caption, size->pieces);
        auto x = newDataset();
        x->SetSqlText(select);
        x->parambyname(QStringLiteral("caption"))->SetAsString(caption);
        if (std::unique_ptr<SqlRowCursor> cursor = x->OpenCursor()) {
            // A stop request is heard between the rows (and cancels the statement at the
            // server, PostgreSQL, MySQL, MariaDB, while a row is awaited).
            QVariantList row;
            while (cursor->Next(row)) {
                rpt::RunBudget::throwIfStopRequested();
                join(row.value(0), row.value(1));
            }
        } else {
            // The thin-client and local-database sessions: the service's answer comes whole,
            // through the facade's client dataset.
            x = newDataset();
            x->SetClientDatasetMode(true);
            x->CDS->CommandText = select;
            x->CDS->Params().Reshape({QStringLiteral("caption")});
            x->AssignParam(0, caption, QStringLiteral("c"));
            x->open();
            for (x->CDS->First(); !x->CDS->Eof(); x->CDS->Next())
                join(x->CDS->FieldByName(QStringLiteral("blobno")).Value(), x->CDS->FieldByName(QStringLiteral("design")).Value());
        }
    } catch (const EReportStorageError&) {
        throw;
    } catch (const Exception&) {
        // A statement cancelled by a stop request fails with the server's words: the stop's own
        // go instead.
        rpt::RunBudget::throwIfStopRequested();
        throw;
    }
    if (pieces.pieces() == 0) return std::nullopt;
    return pieces.take();
}

void TReportStorage::WriteBlob(const QString& caption, const QByteArray& bytes, bool HugeBlob)
{
    QList<QByteArray> pieces;
    if (HugeBlob || bytes.size() <= kBlobPieceSize) {
        pieces << bytes;
    } else {
        for (qsizetype at = 0; at < bytes.size(); at += kBlobPieceSize) pieces << bytes.mid(at, kBlobPieceSize);
    }
    // The rows change as one unit (TDBManager::RunAsUnit): a failure rolls the unit back, and a
    // session lost on the way fails it with the lost message. Statements without a design run
    // through the facade, which keeps its rules itself. The facade binds no bytes, so a statement
    // that writes a design binds them on a query of its own with the facade's rules applied
    // here: traced before it runs, refused once the unit's session was lost, and its failure
    // checked for a lost session. The session is looked up per statement, as a reconnect may
    // have opened another.
    const auto facade = [this, &caption](const QString& text) {
        auto x = newDataset();
        x->SetSqlText(text);
        x->parambyname(QStringLiteral("caption"))->SetAsString(caption);
        return x;
    };
    const auto writeDesign = [&](const QString& text, const QByteArray& design, int blobno) {
        TXDS::RequireTransactionKept(conn_);
        if (gf_ && gf_->DoDebug && gf_->DoDebug->Msg) gf_->DoDebug->Msg(text);
        SqlQuery q(sql());
        q.SetSQL(text);
        try {
            q.ParamByName(QStringLiteral("caption")).SetString(caption);
            q.ParamByName(QStringLiteral("design")).SetBlob(design);
            if (blobno) q.ParamByName(QStringLiteral("blobno")).SetInteger(blobno);
            q.ExecSQL();
        } catch (const Exception& e) {
            TXDS::RaiseIfTransactionLost(conn_, gf_, e);
            throw;
        }
    };
    const QString insert = QStringLiteral("insert into molvarreports(caption, design, blobno) values(:caption, :design, :blobno)");
    TDBManager::RunAsUnit(dbm_, conn_, [&] {
        auto count = facade(QStringLiteral("select count(*) as n from molvarreports where caption = :caption and blobno = 1"));
        count->open();
        const bool stored = count->fieldbyname(QStringLiteral("n"))->AsInteger() > 0;
        count->close();
        // Pieces above the first and, once a stored row exists, placeholders go; the first piece
        // replaces the design of the stored row, or a new row when the report had none.
        if (stored) {
            facade(QStringLiteral("delete from molvarreports where caption = :caption and (blobno > 1 or blobno is null)"))
                ->execsql();
            writeDesign(QStringLiteral("update molvarreports set design = :design where caption = :caption and blobno = 1"),
                        pieces[0], 0);
        } else {
            facade(QStringLiteral("delete from molvarreports where caption = :caption"))->execsql();
            writeDesign(insert, pieces[0], 1);
        }
        for (int i = 1; i < pieces.size(); ++i) writeDesign(insert, pieces[i], i + 1);
    });
}

// ---- layouts ----

void TReportStorage::SaveReportToDB(const QString& caption)
{
    requireFileCaption(caption);
    const QString source = fastpath + caption + QStringLiteral(".fr3");
    // What could not be read back is not stored.
    const auto requireStorable = [&](const QByteArray& layout) {
        if (layout.size() > kMaxLayoutBytes)
            throw EReportStorageError(QStringLiteral("The report layout '%1' has %2 bytes, more than the %3 bytes a stored layout may hold")
                                          .arg(caption)
                                          .arg(layout.size())
                                          .arg(kMaxLayoutBytes));
    };
    if (below9x()) {
        const QByteArray original = ReadFileBytes(source);
        requireStorable(original);
        WriteBlob(caption, original, false);
        return;
    }
    try {
        const QByteArray original = ReadFileBytes(source);
        requireStorable(original);
        TMemoryStream in(original);
        const QByteArray packed = TCompress().CompressStream(in)->Bytes();
        // The container must give the source back before it replaces the stored one.
        if (packed.size() <= 4)
            throw EReportStorageError(QStringLiteral("Compressing the report layout '%1' gave no data").arg(caption));
        if (TCompress().DecompressBytes(packed, kMaxLayoutBytes) != original)
            throw EReportStorageError(
                QStringLiteral("The compressed report layout '%1' does not restore the layout").arg(caption));
        WriteBlob(caption, packed, true);
    } catch (const Exception& e) {
        throw EReportStorageError(e.Message());
    }
}

namespace {

bool looksLikeLayoutText(const QByteArray& b)
{
    for (const char* start : {"<?xml", "<TfrxReport", "<inherited", "\xEF\xBB\xBF<", "\xFF\xFE<", "\xFE\xFF"})
        if (b.startsWith(start)) return true;
    return false;
}

}  // namespace

QByteArray TReportStorage::ReadStoredLayout(const QString& caption)
{
    removeIfExists(StoredLayoutName(caption));
    // Every failure names the report and what is wrong with its stored layout.
    const auto failure = [&](const QString& what, const QString& detail = QString()) {
        return EReportStorageError(what.arg(caption) + detail);
    };
    std::optional<QByteArray> stored;
    try {
        stored = ReadBlob(caption);
    } catch (const rpt::ERunStopped&) {
        throw;   // told to stop while the layout was read: the stop's own words
    } catch (const EReportStorageError&) {
        throw;   // a layout over the limit: the sentence names the report and its size
    } catch (const Exception& e) {
        throw failure(QStringLiteral("The layout of report '%1' cannot be read from the database: "), e.Message());
    }
    if (!stored) throw failure(QStringLiteral("Report layout '%1' is not stored"));
    if (stored->isEmpty()) throw failure(QStringLiteral("The stored layout of report '%1' is empty"));
    QByteArray layout;
    // A project that stores layouts as they are (isbelow9x) and one that packs them may each hold
    // the other's form (the setting changed since a layout was stored): a packed layout is
    // unpacked by the layout reader, and a plain one is read as it is. The text a plain layout
    // begins with would declare a packed length far over the limit, so the two never mix up.
    if (below9x() || looksLikeLayoutText(*stored)) {
        layout = std::move(*stored);
        if (layout.size() > kMaxLayoutBytes)
            throw failure(QStringLiteral("The stored layout of report '%1' is too large: "),
                          QStringLiteral("it holds %1 bytes, more than the limit of %2 bytes").arg(layout.size()).arg(kMaxLayoutBytes));
    } else {
        try {
            // Inflating hundreds of megabytes takes a while: a stop request or a Cancel is heard
            // between its chunks.
            layout = TCompress().DecompressBytes(*stored, kMaxLayoutBytes, [] {
                rpt::RunBudget::poll();
                rpt::RunBudget::throwIfStopRequested();
            });
        } catch (const EDecompressionLimitError& e) {
            throw failure(QStringLiteral("The stored layout of report '%1' is too large: "), e.Message());
        } catch (const EReadError&) {
            throw failure(QStringLiteral("The stored layout of report '%1' is damaged: its compressed data end before "
                                         "the layout does"));
        } catch (const EDecompressionError& e) {
            throw failure(QStringLiteral("The stored layout of report '%1' is damaged: "), e.Message());
        }
        stored.reset();   // the compressed form is not needed any more
    }
    return layout;
}

QString TReportStorage::StoredLayoutName(const QString& caption) const
{
    requireFileCaption(caption);
    return temppath + caption + QStringLiteral(".fr3");
}
