// Report layouts in the project database: the table molvarreports (caption, design, blobno) holds
// the layout documents, compressed in the row with blobno 1 or, with the local setting isbelow9x,
// uncompressed in pieces of 30000 bytes; the table rivletlink (caption, transid, output) ties a
// report to a form and its output format. Every statement binds its values; a caption is never
// spliced into SQL text, so a name holding quotes reads and writes only its own rows.
//
// Files: "<fastpath><caption>.fr3" is the copy the designer saves; a layout read from the
// database is unpacked in memory and handed over as its bytes, so runs of the same report from
// one start folder never share or leave a working file. Compressed forms are made and read in
// memory. A stored layout unpacks to at most kMaxLayoutBytes, and its pieces are measured at the
// server and refused over kMaxStoredLayoutBytes before any of them is read. Every statement runs
// through the dataset facade, except the ones that bind a design's bytes (see WriteBlob).
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "RtlExceptions.h"
#include "uConnect.h"

class TDBManager;
class TGeneralFunctions;
class TXDS;
class SqlConnection;

RIVLET_DECLARE_EXCEPTION(EReportStorageError, Exception)

class TReportStorage {
public:
    // c: the session's current connection; gf: its settings object (bIsBelow9x, SQLLower, the
    // trace); dbm (optional): the manager whose registered record c is, whose transaction guard
    // then holds a layout's write. None is owned.
    TReportStorage(pConnection c, TGeneralFunctions* gf, TDBManager* dbm = nullptr);

    QString fastpath;   // folder of the designer's copies, ending with "/"
    QString temppath;   // folder of the working files, ending with "/"
    // Receives the trace lines the storage writes (GetOutputFormat's errors).
    std::function<void(const QString&)> WriteTrace;

    // ---- statements on molvarreports ----
    void InsertReportRow(const QString& caption);
    void DeleteReportRow(const QString& caption);
    // Rewrites the caption of the caption's rows with itself (a row-touch before reading); runs
    // nothing on the dialects that have no such statement.
    void TouchReportRow(const QString& caption);
    // Deletes the placeholder rows (blobno null) of every report.
    void PurgePlaceholders();
    // Whether a stored report (a row with a blob number) has exactly this caption.
    bool ReportExists(const QString& caption);
    // All stored captions (isbelow9x), or the captions linked to transid. No value when isbelow9x
    // is off and transid is blank: the caller's list then stays as it is.
    bool ListReports(const QString& transid, QStringList& captions);
    // The stored output format of the caption under transid, lower case; "" when none is stored
    // or the query fails (the failure is traced after "GetOutputFormat ").
    QString GetOutputFormat(const QString& transid, const QString& caption);
    void InsertReportLink(const QString& caption, const QString& transid, const QString& output);
    void DeleteReportLink(const QString& caption);
    // Raises " Report name '<c>' already exists." when listed holds the caption (any case), and
    // " Report name '<c>' already exists in other transaction.Please try with different name."
    // when any stored caption equals it in lower case.
    void CheckDuplicateReport(const QString& caption, const QStringList& listed);

    // ---- layouts ----
    // "<fastpath><caption>.fr3", the designer's copy; raises for a caption that would name a
    // file outside the folder.
    QString DesignerCopyPath(const QString& caption) const;
    // Writes "<fastpath><caption>.fr3" into the database. A layout above kMaxLayoutBytes is
    // refused, and the compressed form is checked (it must be non-empty and inflate back to the
    // source) before anything is written; the rows are changed inside one transaction, so a
    // failure leaves the stored layout as it was; a session lost on the way raises "The database
    // connection was lost and the transaction was rolled back: ..." and the connection is opened
    // again for the next save.
    void SaveReportToDB(const QString& caption);
    // The stored layout's bytes, unpacked in memory; no file is written. A copy
    // "<temppath><caption>.fr3" that earlier versions left there is deleted, so no stale layout
    // stays beside the stored one. Its errors name the report and say what is wrong: not stored,
    // empty, damaged (compressed data cut short, corrupt or longer than they declare), above the
    // size limit, or the database read that failed.
    QByteArray ReadStoredLayout(const QString& caption);
    // "<temppath><caption>.fr3": the name a layout read from the database goes by (no file of
    // that name is written).
    QString StoredLayoutName(const QString& caption) const;

    // The large-object access the operations above use: every design piece of the caption joined
    // in blobno order (no value when no row matches), and bytes stored as the caption's design
    // (HugeBlob: whole into blobno 1; otherwise in pieces of at most 30000 bytes, blobno 1..n).
    // The pieces are measured at the server before they are read: when together they take more
    // than kMaxStoredLayoutBytes, "The stored layout of report '<c>' is too large: it takes <n>
    // bytes in the database, ..." is raised and none of them is read (so too for more than
    // kMaxStoredPieces pieces). They are then read one at a time (on a connected session each
    // row bounded as a report's rows are, see SqlRowCursor); a stop request ends the read with
    // the stop's error (rpt::ERunStopped).
    std::optional<QByteArray> ReadBlob(const QString& caption);
    void WriteBlob(const QString& caption, const QByteArray& bytes, bool HugeBlob);

    // The most a stored layout may hold unpacked: real layouts, pictures included, stay far
    // below; a stored form that declares or inflates to more is refused before it is unpacked
    // further.
    static constexpr qint64 kMaxLayoutBytes = 64 * 1024 * 1024;
    // The most a stored layout may take in the database: a layout at kMaxLayoutBytes in either
    // stored form (compressed data grow by a fraction of a percent at worst, and 4 bytes of
    // length go before them).
    static constexpr qint64 kMaxStoredLayoutBytes = kMaxLayoutBytes + kMaxLayoutBytes / 1000 + 64;
    // The most pieces a stored layout may be split into: pieces of 64 bytes on average, where
    // this program writes pieces of kBlobPieceSize (each piece read costs more than its bytes).
    static constexpr qint64 kMaxStoredPieces = kMaxStoredLayoutBytes / 64;
    static constexpr int kBlobPieceSize = 30000;

private:
    std::unique_ptr<TXDS> newDataset();
    // The caption's pieces and the bytes they take together as the server measures them
    // (none where it cannot: Access); no value when the caption has no piece.
    struct StoredSize {
        qint64 pieces = 0;
        qint64 bytes = 0;
    };
    std::optional<StoredSize> storedSize(const QString& caption);
    static EReportStorageError tooLarge(const QString& caption, qint64 bytes);
    static EReportStorageError tooManyPieces(const QString& caption, qint64 pieces);
    SqlConnection& sql() const;
    bool below9x() const;
    QString lowerFunction() const;

    pConnection conn_;
    TGeneralFunctions* gf_;
    TDBManager* dbm_;
};
