// TDBManager large objects: memo and blob values kept in pieces of at most 30000 bytes in the rows
// of a record numbered by blobno, each piece going through its own temporary file; the single-row
// and stream forms; and the readers that join the pieces again. Conditions are put in parentheses
// before "and blobno..." so that a condition with "or" cannot reach other records' rows.
#include "uDBManager.h"

#include <QFile>
#include <QSet>

#include "RtlStrings.h"
#include "uXDS.h"

namespace {

constexpr int kPieceSize = 30000;
constexpr int kBlockSize = 5000;
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

bool isLargeObject(TFieldType t) {
    switch (t) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo:
        return true;
    default:
        return false;
    }
}

// The date columns travel as dates, all others as text.
QString copyLetter(TFieldType t) {
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp ? QStringLiteral("d") : QStringLiteral("c");
}

// The length of the longest start of bytes that does not end inside a UTF-8 sequence.
int wholeCharacters(const QByteArray& bytes) {
    int i = bytes.size();
    int back = 0;
    while (back < 4 && i - back - 1 >= 0 && (uchar(bytes[i - back - 1]) & 0xC0) == 0x80) ++back;
    if (i - back - 1 < 0) return i;
    const uchar lead = uchar(bytes[i - back - 1]);
    const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence that is complete stays; an incomplete one moves to the next piece.
    return need == back + 1 ? i : i - back - 1;
}

}  // namespace

// ---- helpers ----

QString TDBManager::pieceFileName() {
    const QString serial = gf->GetNumber();
    if (gf->IsService) return gf->StartPath + QStringLiteral("mvr") + serial;
    return gf->StartPath + QStringLiteral("temp/mvr") + serial;
}

int TDBManager::SplitFile(const QString& filename, bool text) {
    blobfiles.clear();
    TFileStream fsource(filename, TFileMode::fmOpenRead);
    if (text) {
        // The byte-order mark of a text file is no part of the value.
        QByteArray head(kUtf8Bom.size(), '\0');
        const int64_t got = fsource.Read(head.data(), head.size());
        if (got != head.size() || head != kUtf8Bom) fsource.SetPosition(0);
    }
    QByteArray carry;
    QByteArray block(kBlockSize, '\0');
    for (;;) {
        // The piece: what the last one left over, then blocks of 5000 bytes up to the limit. A
        // piece that reaches the limit is followed by another one, empty at the end of the file.
        QByteArray piece = carry;
        carry.clear();
        while (piece.size() < kPieceSize) {
            const int64_t want = std::min<int64_t>(kBlockSize, kPieceSize - piece.size());
            const int64_t got = fsource.Read(block.data(), want);
            piece.append(block.constData(), int(got));
            if (got < want) break;
        }
        const bool full = piece.size() >= kPieceSize;
        if (text && full) {
            // A text piece never ends inside a character: the rest starts the next piece.
            const int keep = wholeCharacters(piece);
            carry = piece.mid(keep);
            piece.truncate(keep);
        }
        const QString name = pieceFileName();
        blobfiles << name;
        TFileStream ftarget(name, TFileMode::fmCreate);
        ftarget.WriteBuffer(piece.constData(), piece.size());
        if (!full) break;
    }
    return int(blobfiles.size());
}

void TDBManager::inOwnTransaction(const std::function<void()>& op) { RunAsUnit(this, Connection, op); }

QString TDBManager::memoColumn(const QString& fname) const {
    if (Connection && Connection->CastsText())
        return QStringLiteral("cast(") + fname + QStringLiteral(" as text) as ") + fname;
    return fname;
}

QString TDBManager::cacheName(const QString& kind) const {
    return (gf->IsGetStruct ? QStringLiteral("nolds_") : QString()) + kind;
}

// ---- numbered writes ----

void TDBManager::numberedWrite(const QString& fname, const QString& table, const QString& where,
                               const QString& filename, bool append, bool blob, const QString& deleteTail) {
    const QString W = u'(' + where + u')';
    // Pieces not stored when a write fails go as well: nothing stays in the temporary folder.
    struct PieceFiles {
        const QStringList& names;
        ~PieceFiles() {
            for (const QString& f : names) QFile::remove(f);
        }
    } pieceFiles{blobfiles};
    const int n = SplitFile(filename, !blob);
    std::unique_ptr<TXDS> first(GetXDS()), second(GetXDS()), third(GetXDS());
    const auto writePiece = [&](const QString& condition, const QString& piece) {
        if (blob) {
            third->WriteBlob(fname, table, condition, piece);
        } else {
            // The piece's text whole: trimming or a byte-order mark would change the joined value.
            TMemoryStream bytes;
            bytes.LoadFromFile(piece);
            TStringStream text(QString::fromUtf8(bytes.Bytes()), TTextEncoding::UTF8);
            third->WriteStream(fname, table, condition, text, false);
        }
        QFile::remove(piece);
    };
    inOwnTransaction([&] {
        if (!append) {
            first->SetSqlText(QStringLiteral("delete from ") + table + QStringLiteral(" where ") + W +
                              QStringLiteral(" and blobno>1") + deleteTail);
            first->execsql();
            first->SetSqlText(QStringLiteral("update ") + table + QStringLiteral(" set blobno=1 where ") + W);
            first->execsql();
        }
        second->SetSqlText(QStringLiteral("select * from ") + table + QStringLiteral(" where ") + W +
                           QStringLiteral(" order by blobno"));
        second->open();
        if (second->eof())
            throw EDatabaseError(QStringLiteral("No row of ") + table +
                                 QStringLiteral(" matches the condition; the value was not stored"));
        if (n == 1) {
            writePiece(W + QStringLiteral(" and blobno=1"), blobfiles.first());
            return;
        }
        // Row 1's columns to copy, and the numbers of the rows the record has now: a row is
        // updated when it exists and inserted otherwise, without asking the server once per piece
        // (a row test reads the whole table when nothing indexes the condition).
        struct Copied {
            QString name, value, letter;
        };
        QList<Copied> row1;
        for (const SqlFieldValue& f : second->Fields()) {
            if (isLargeObject(f.dataType) || f.name.compare(fname, Qt::CaseInsensitive) == 0) continue;
            row1.append({f.name, second->fieldbyname(f.name)->AsString(), copyLetter(f.dataType)});
        }
        QSet<QString> existing;
        for (; !second->eof(); second->next()) existing.insert(second->fieldbyname(QStringLiteral("blobno"))->AsString());
        for (int k = 1; k <= n; ++k) {
            for (const Copied& c : row1) first->Submit(c.name, c.value, c.letter);
            first->Submit(QStringLiteral("blobno"), QString::number(k), QStringLiteral("n"));
            const QString condition = W + QStringLiteral(" and blobno=") + QString::number(k);
            if (existing.contains(QString::number(k))) first->update(table, condition);
            else first->insert(table);
            writePiece(condition, blobfiles.at(k - 1));
        }
    });
}

void TDBManager::WriteMemo(const QString& fname, const QString& table, const QString& where, const QString& filename) {
    numberedWrite(fname, table, where, filename, false, false, QString());
}

void TDBManager::WriteMemo(const QString& fname, const QString& table, const QString& where, const QString& filename,
                           bool Append) {
    numberedWrite(fname, table, where, filename, Append, false, QStringLiteral(" "));
}

void TDBManager::WriteBlob(const QString& fname, const QString& table, const QString& where, const QString& filename) {
    numberedWrite(fname, table, where, filename, false, true, QString());
}

void TDBManager::WriteBlob(const QString& fname, const QString& table, const QString& where, const QString& filename,
                           const QString& Append) {
    numberedWrite(fname, table, where, filename, Append.toLower() == u"t", true, QString());
}

void TDBManager::WriteBlob(const QString& fname, const QString& table, const QString& where, const QString& filename,
                           bool) {
    const QString W = u'(' + where + u')';
    std::unique_ptr<TXDS> x(GetXDS());
    inOwnTransaction([&] {
        x->SetSqlText(QStringLiteral("delete from ") + table + QStringLiteral(" where ") + W + QStringLiteral(" and blobno>1"));
        x->execsql();
        x->SetSqlText(QStringLiteral("update ") + table + QStringLiteral(" set blobno=1 where ") + W);
        x->execsql();
        x->WriteBlob(fname, table, W + QStringLiteral(" and blobno=1"), filename);
    });
}

void TDBManager::WriteMemo(const QString& fname, const QString& table, const QString& where, TStringStream& stm,
                           bool isblob) {
    std::unique_ptr<TXDS> x(GetXDS());
    x->SetSqlText(QStringLiteral("select ") + fname + QStringLiteral(" from ") + table + QStringLiteral(" where ") +
                  where + QStringLiteral(" order by blobno"));
    x->open();
    if (x->eof()) return;
    x->WriteStream(fname, table, where, stm, isblob);
}

void TDBManager::WriteCLOB(const QString& Fieldnm, const QString& Tablenm, const QString& Whr, const QString& FieldVal) {
    TStringStream stm(FieldVal, TTextEncoding::UTF8);
    if (stm.Size() == 0) return;
    try {
        std::unique_ptr<TXDS> x(GetXDS());
        x->WriteStream(Fieldnm, Tablenm, Whr, stm, false);
    } catch (const Exception& e) {
        throw Exception(e.Message());
    }
}

// ---- readers ----

void TDBManager::numberedRead(const QString& fname, const QString& table, const QString& where,
                              const QString& filename, bool memo) {
    const QString join = filename + QStringLiteral(".tmp");
    std::unique_ptr<TFileStream> target = std::make_unique<TFileStream>(filename, TFileMode::fmCreate);
    try {
        std::unique_ptr<TXDS> x(GetXDS());
        x->CDSName = cacheName(memo ? QStringLiteral("DBM_ReadMemo_") : QStringLiteral("DBM_ReadBlob_")) + table +
                     u'_' + fname + u'_' + where;
        x->SetSqlText(QStringLiteral("select ") + (memo ? memoColumn(fname) : fname) + QStringLiteral(" from ") + table +
                      QStringLiteral(" where ") + where + QStringLiteral(" order by blobno"));
        x->open();
        for (; !x->eof(); x->next()) {
            // The row's stored bytes as they are: a text piece is neither trimmed nor marked.
            x->ReadBlob(fname, join);
            TFileStream piece(join, TFileMode::fmOpenRead);
            QByteArray bytes(int(std::min<int64_t>(piece.Size(), kPieceSize)), '\0');
            piece.ReadBuffer(bytes.data(), bytes.size());
            target->WriteBuffer(bytes.constData(), bytes.size());
        }
        target.reset();
        QFile::remove(join);
    } catch (const Exception& e) {
        target.reset();
        QFile::remove(join);
        if (!memo) throw;
        // A part of the value is no value: the file goes, and the caller hears of the failure.
        logError(QStringLiteral("ReadMemo"), e.Message());
        QFile::remove(filename);
        throw;
    }
}

void TDBManager::ReadMemo(const QString& fname, const QString& table, const QString& where, const QString& filename) {
    numberedRead(fname, table, where, filename, true);
}

void TDBManager::ReadBlob(const QString& fname, const QString& table, const QString& where, const QString& filename) {
    numberedRead(fname, table, where, filename, false);
}

void TDBManager::ReadBlob(const QString& fname, const QString& table, const QString& where, const QString& filename,
                          bool) {
    if (QFile::exists(filename)) QFile::remove(filename);
    std::unique_ptr<TXDS> x(GetXDS());
    x->CDSName = cacheName(QStringLiteral("DBM_ReadBlob_")) + table + u'_' + fname + u'_' + where;
    x->SetSqlText(QStringLiteral("select ") + fname + QStringLiteral(" from ") + table + QStringLiteral(" where ") +
                  where + QStringLiteral(" order by blobno"));
    x->open();
    for (; !x->eof(); x->next()) x->ReadBlob(fname, filename);
}

void TDBManager::streamRead(const QString& fname, const QString& table, const QString& where, const QString& prmval,
                            const QString& prmtype, bool withParams, TStringStream& stm) {
    if (ForRapidImport && !withParams) {
        stm.SetPosition(0);
    } else {
        stm.SetSize(0);
        stm.SetPosition(0);
    }
    stm.SetEncoding(TTextEncoding::UTF8);
    std::unique_ptr<TXDS> x(GetXDS());
    const QString column = withParams && table == u"tstructs" ? fname : memoColumn(fname);
    x->CDSName = withParams ? cacheName(QStringLiteral("DBM_ReadMemo_")) + table + u'_' + fname
                            : cacheName(QStringLiteral("DBManager_ReadMemo_")) + column + u'_' + table + u'_' + where;
    x->SetSqlText(QStringLiteral("select ") + column + QStringLiteral(" from ") + table + QStringLiteral(" where ") +
                  where + QStringLiteral(" order by blobno"));
    if (withParams) {
        trace(QStringLiteral("Sql : ") + x->SqlText());
        trace(QStringLiteral("Paramval : ") + prmval);
        trace(QStringLiteral("ParamTYpe : ") + prmtype);
        trace(QStringLiteral("Param List : ") + x->GetParamNames()->toQStringList().join(u'\n'));
        const auto letter = [&prmtype](int i) {
            const QString t = prmtype.mid(i, 1).toLower();
            return t == u"c" || t == u"n" ? t : QStringLiteral("d");
        };
        if (!prmval.contains(u',')) {
            x->AssignParam(0, prmval, letter(0));
        } else {
            for (int i = 0;; ++i) {
                const QString v = TGeneralFunctions::GetNthString(prmval, i + 1);
                if (v.isEmpty()) break;
                x->AssignParam(i, v, letter(i));
            }
        }
    }
    x->open();
    for (; !x->eof(); x->next()) {
        TStringStream row(QString(), TTextEncoding::UTF8);
        x->ReadStream(fname, table, row);
        if (row.Size() > 0) stm.WriteBytes(row.Bytes());
    }
}

void TDBManager::ReadMemo(const QString& fname, const QString& table, const QString& where, const QString& prmval,
                          const QString& prmtype, TStringStream& stm) {
    streamRead(fname, table, where, prmval, prmtype, true, stm);
}

void TDBManager::ReadMemo(const QString& fname, const QString& table, const QString& where, TStringStream& stm) {
    streamRead(fname, table, where, QString(), QString(), false, stm);
}
