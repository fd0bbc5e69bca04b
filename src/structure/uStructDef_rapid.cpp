// TStructDef: loading a stored transaction straight into the value store, one statement per
// table, and saving it back: every row edited or appended through SaveXDS, its statement
// appended to QueryStrList for the host to run (nothing is posted here). Child transactions are
// tied to their parent by a map name and the parent's record id.
//
// A failed load restores the field order and clears Loading before the error leaves; a failed
// save drops the statements it had appended, so that a host never runs half a transaction.
#include "uStructDef.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "sql/SqlTypes.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uXDS.h"

bool StructDefSetStatement(TXDS& ds, const QString& text);   // uStructDef_load.cpp
QString StructDefRecordIdEntry(int width, int frameNo, int rowNo, const QString& idText,
                               const QString& table);   // uStructDef_values.cpp

namespace {

// Record ids travel as doubles, and this is their one text form here. It is the form plainNumber
// tests for, which is why an id column it accepts can stand as id text without a conversion.
QString idText(double v) { return FloatToStr(v); }

// No connection counts as not Access. The switch names the dialects without a default, and the
// return after it answers for a value outside those listed.
bool isAccess(const TConnection* c) {
    if (!c) return false;
    switch (DialectFromDbType(c->DbType)) {
    case SqlDialect::Access:
        return true;
    case SqlDialect::PostgreSql:
    case SqlDialect::MySql:
    case SqlDialect::MsSql:
    case SqlDialect::Oracle:
        return false;
    }
    return false;
}

// Whether s is written exactly as FloatToStr writes the number StrToFloat reads from it, that
// number into v: an optional minus, whole digits without leading zeros ("0" alone before a
// point), and a fraction after the default decimal separator that does not end in 0; no blanks,
// plus sign or exponent, and not "-0". With up to 15 significant digits a double gives those
// digits back, and with up to 15 whole digits and at most three zeros between the point and the
// first significant digit FloatToStr writes no exponent. A column's number in that form needs no
// conversion: converting it would give the same text.
bool plainNumber(const QString& s, double& v) {
    // Powers of ten a double holds exactly: a whole number below 2^53 divided by one of them is
    // the double nearest the decimal, as a conversion of the text would give it.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const qsizetype n = s.size();
    // The longest text that can pass has 21 characters: minus, "0", the point, three zeros and 15
    // digits. The limit of 24 therefore turns away nothing acceptable, and it keeps fraction at 22
    // or less, the last index of kPow10.
    if (n == 0 || n > 24) return false;
    const char16_t* c = reinterpret_cast<const char16_t*>(s.constData());
    const char16_t ds = FormatSettings.DecimalSeparator.unicode();
    const auto digit = [](char16_t ch) { return ch >= u'0' && ch <= u'9'; };
    qsizetype i = 0;
    const bool negative = c[0] == u'-';
    if (negative) ++i;
    const qsizetype wholeFrom = i;
    uint64_t mantissa = 0;   // the digits without the point; beyond 15 significant ones it is not used
    while (i < n && digit(c[i])) mantissa = mantissa * 10 + (c[i++] - u'0');
    const qsizetype whole = i - wholeFrom;
    // No whole digit refuses ".5" and a lone minus. The upper limit also discards a mantissa that
    // may have wrapped round in the loop above.
    if (whole == 0 || whole > 15) return false;
    const bool zeroWhole = c[wholeFrom] == u'0';
    if (zeroWhole && whole > 1) return false;   // leading zero
    // A lone "0" before the point is not a significant digit. For "0.025" the count starts at 0
    // and ends at 2, while for "12.003" it starts at 2 and ends at 5, since zeros after a
    // significant digit count too.
    int significant = zeroWhole ? 0 : int(whole);
    int fraction = 0;
    if (i < n) {
        if (c[i] != ds) return false;
        ++i;
        int leadingZeros = 0;
        while (i < n && digit(c[i])) {
            if (significant == 0 && c[i] == u'0') ++leadingZeros;
            else ++significant;
            mantissa = mantissa * 10 + (c[i++] - u'0');
            ++fraction;
        }
        // Three forms FloatToStr would not write: something behind the digits, as in "1.2e5" or
        // "1.2 "; a point with nothing after it, as in "5."; and a closing zero, as in "1.50".
        if (i < n || fraction == 0 || c[n - 1] == u'0') return false;
        if (zeroWhole && leadingZeros > 3) return false;
    } else if (zeroWhole && negative) {
        return false;   // "-0"
    }
    if (significant > 15) return false;
    // "-0.025" arrives here as mantissa 25 with fraction 3: 25 / 1000 gives 0.025, and the sign is
    // put back after it. With at most 15 significant digits the mantissa is below 2^53, so the
    // division is the only step that rounds.
    const double magnitude = double(mantissa) / kPow10[fraction];
    v = negative ? -magnitude : magnitude;
    return true;
}

// a followed by b, made at its final size in one allocation.
QString joined(QStringView a, QStringView b) {
    QString s(a.size() + b.size(), Qt::Uninitialized);
    // The characters start out unset, and the two copies together must fill all a.size() +
    // b.size() of them.
    QChar* out = s.data();
    std::copy(a.begin(), a.end(), out);
    std::copy(b.begin(), b.end(), out + a.size());
    return s;
}

}  // namespace

// ---- system columns ----

QString TStructDef::SystemColumnProbe(const QString& companyPrefix, const QString& table) {
    // Prefix and table are checked together, point included, before either becomes part of the
    // statement text.
    RequireIdentifier(companyPrefix + table, QStringLiteral("table"));
    // The probe is opened for its columns, not for a row. Prefix "acme." and table "orders" give
    // "select * from acme.orders where ordersid=0".
    return QStringLiteral("select * from ") + companyPrefix + table + QStringLiteral(" where ") + table +
           QStringLiteral("id=0");
}

// Only the presence of a field counts, so an answer without rows serves as well.
// CheckSystemColumns turns the result into the Is...Defined flags, which decide the system columns
// LoadIntoDataSet selects and SaveRow submits.
TStructDef::TProbedColumns TStructDef::ReadSystemColumns(TXDS& openedProbe) {
    const auto has = [&](const char* name) { return openedProbe.findfield(QLatin1String(name)) != nullptr; };
    TProbedColumns c;
    c.CreatedOn = has("CreatedOn");
    c.ModifiedOn = has("ModifiedOn");
    c.UserName = has("UserName");
    c.SiteNo = has("SiteNo");
    c.Cancel = has("Cancel");
    c.TransId = has("transid");
    c.MapName = has("MapName");
    c.AppDesc = has("App_Desc");
    return c;
}

// Accepts the several ways a flag may be stored: "T", "true", "yes", "1" and "-1" mean cancelled;
// blank, "F", "N" and "0" do not. Only the first letter is looked at before the text is tried as a
// number.
bool TStructDef::IsCancelledValue(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    const QChar c = t.at(0).toUpper();
    if (c == u'T' || c == u'Y') return true;
    bool number = false;
    const double v = t.toDouble(&number);
    return number && v != 0;
}

int TStructDef::ParentControlValue(TXDS& loaded) {
    const TXField* pc = loaded.findfield(QStringLiteral("mvr_parentcontrol"));
    if (!pc) return 0;
    bool number = false;
    const double v = pc->AsString().trimmed().toDouble(&number);
    // The range test comes before the cast because converting a double that does not fit an int is
    // undefined in C++. "12.7" gives 12; text that is no number, an infinity or 3000000000 gives
    // 0, the same as a missing column.
    return number && std::isfinite(v) && std::fabs(v) < 2147483648.0 ? int(v) : 0;
}

// Has to run before a load or a save: both put companyname before table names and follow the
// column flags set here.
void TStructDef::CheckSystemColumns() {
    // The prefix carries its own point, so it can be written straight before a table name, and an
    // empty schema leaves the bare name.
    companyname = SchemaName.isEmpty() ? QString() : SchemaName + u'.';
    TXDSPtr probe(mvprovider->dbm->GetXDS(nullptr));
    StructDefSetStatement(*probe, SystemColumnProbe(companyname, PrimaryTable));
    probe->open();
    const TProbedColumns has = ReadSystemColumns(*probe);
    IsCreatedOnDefined = has.CreatedOn;
    IsModifiedOnDefined = has.ModifiedOn;
    IsUserNameDefined = has.UserName;
    IsSiteNoDefined = has.SiteNo;
    IsCancelDefined = has.Cancel;
    IsTransIdDefined = has.TransId;
    IsMapNameDefined = has.MapName;
    IsAppDescDefined = has.AppDesc;
}

// ---- loading ----

// One row of a grid table being loaded: its record id, and its "<row>=" prefix with the list
// entries of that record id and of a zero id, made once for all fields of the row.
struct TStructDef::LoadedRow {
    double id = 0;
    // An int takes at most 11 characters with its sign, and the "=" makes 12, so 16 are enough.
    // The text is not terminated; prefixSize alone says where it ends.
    char16_t prefixChars[16];
    qsizetype prefixSize = 0;
    QString recIdEntry, zeroIdEntry;

    // Row 12 with record id text "305" gives the prefix "12=", the record id entry "12=305" and
    // the zero entry "12=0".
    LoadedRow(int rowNo, double rowId, QStringView rowIdText) : id(rowId) {
        char digits[16];
        prefixSize = std::to_chars(digits, digits + sizeof(digits), rowNo).ptr - digits;
        std::copy(digits, digits + prefixSize, prefixChars);
        prefixChars[prefixSize++] = u'=';
        recIdEntry = joined(prefix(), rowIdText);
        zeroIdEntry = joined(prefix(), u"0");
    }
    // The view points into this object and is valid only as long as the row is; joined copies the
    // characters out of it.
    QStringView prefix() const { return QStringView(prefixChars, prefixSize); }
};

void TStructDef::RapidLoadTrans(double RecordId) {
    // Whatever way the load ends, the model is left usable: fields in frame order (StartIndex and
    // the table list rely on it), Loading off, the load datasets closed.
    struct Restore {
        TStructDef& s;
        ~Restore() {
            // loadTransaction clears Loading as its last step, so after a complete load there is
            // nothing left to do here. Only a load that broke off is put in order.
            if (!s.Loading) return;
            s.SortFields(&TStructDef::CompareFieldsByFrame);
            s.Loading = false;
            // An exception leaving a destructor during unwinding would end the program. A dataset
            // that fails to close is passed over so that the error which stopped the load still
            // reaches the caller.
            try {
                if (s.DQLoad) s.DQLoad->close();
                if (s.DQLoadQualified) s.DQLoadQualified->close();
            } catch (const std::exception&) {
            }
        }
    } restore{*this};
    loadTransaction(RecordId);
}

// Works in passes: the fields are sorted so that those of one table lie together, each run of them
// is read with one statement and its rows are spread over the fields, then the remaining record id
// entries and the fields without a table are filled from what was loaded. DQLoad holds one run's
// answer at a time.
void TStructDef::loadTransaction(double RecordId) {
    trace(QStringLiteral(">>Loading transaction ") + Transid + QStringLiteral(" record ") + idText(RecordId));
    ClearList();
    RowCountList.Clear();
    ParentControl = 0;
    // One count per frame, found at FrameNo - 1. The counts are kept as text and raised while rows
    // are read.
    for (size_t i = 0; i < frames.size(); ++i) RowCountList.Add(QStringLiteral("0"));
    // Both ids start as the id asked for. For a child that is the parent's id: PrimaryTableId
    // keeps it for the search by SourceId, while Recid is replaced once the child's own row has
    // been read.
    PrimaryTableId = Recid = RecordId;
    TableName.clear();
    FirstTableName.clear();
    RecordIdList.Clear();
    EntryDocLoaded = Cancelled = CancelledTrans = Deleted = false;
    CancelRemarks.clear();
    Loading = true;
    // The loop below treats neighbours with the same Tablename as one run, and countsRows expects
    // the fields of a frame side by side. In another order a table would be read in several
    // pieces.
    SortFields(&TStructDef::CompareFieldsByFrameTable);

    QList<TXFieldValue> row;
    const int n = int(flds.size());
    // The loop has no step of its own: each path through the body must move i on, by one for a
    // skipped field or to the end of the run.
    for (int i = 0; i < n;) {
        const TFld& start = *flds[i];
        // A field without a table, or of type "i", has no column to read. Type "i" also ends a
        // run, here as in LoadStatement; the two tests have to agree, because every field of the
        // run is looked up in the answer by name.
        if (start.Tablename.isEmpty() || start.DataType == u"i") {
            ++i;
            continue;
        }
        TableName = start.Tablename;
        if (FirstTableName.isEmpty()) FirstTableName = TableName;
        MasterTableName = PrimaryTable;
        LoadIntoDataSet(i);
        int end = i;
        while (end < n && flds[end]->Tablename == TableName && flds[end]->DataType != u"i") ++end;

        TXDS& q = *DQLoad;
        const bool rows = !q.CDS->IsEmpty();
        if (rows) EntryDocLoaded = true;
        if (TableName == FirstTableName) {
            // A child's first table is found through its parent, so its own record id is known
            // only now. The statements for the later tables are built with Recid; left as it was,
            // they would search with the parent's id.
            if (ChildTrans && rows) Recid = StrToFloatDef(q.fieldbyname(TableName + QStringLiteral("Id"))->AsString(), 0);
            const TXField* src = q.findfield(QStringLiteral("SourceId"));
            ChildDoc = src && rows && StrToFloatDef(src->AsString(), 0) > 0 ? QStringLiteral("T") : QStringLiteral("F");
        }
        if (!rows) {
            for (int k = i; k < end; ++k) {
                const int fi = flds[k]->FrameNo - 1;
                while (RowCountList.Count() <= fi) RowCountList.Add(QStringLiteral("0"));
                // Only a negative count is set to 0. A positive one may come from another table of
                // the same frame and has to stay.
                if (RowCountList[fi].toInt() < 0) RowCountList.SetString(fi, QStringLiteral("0"));
            }
            i = end;
            continue;
        }
        // Column positions by name, looked up once per statement, with what each field does
        // with its column.
        q.GetFields(row);
        // Names are compared without regard to case, and the first match wins. A missing column
        // ends the load before a row of this statement has been stored.
        const auto column = [&row](const QString& name) {
            for (int c = 0; c < row.size(); ++c)
                if (row[c].name.compare(name, Qt::CaseInsensitive) == 0) return c;
            return -1;
        };
        const int idCol = column(TableName + QStringLiteral("id"));
        if (idCol < 0) throw EDatabaseError(QStringLiteral("Field '%1id' not found").arg(TableName));
        // How a column is read is settled once per field. SourceKey is tested first, so a source
        // key of type "n" is still treated as an id to look up, not as a number to show.
        enum class Reading { Text, Number, SourceKey };
        struct Loaded {
            pFld f;
            int col;
            Reading reading;
            // The first field of its frame in this table's run (fields are sorted by frame):
            // the frame's row count follows this one, the later ones would leave it as it is.
            bool countsRows;
            int rowCount;   // the frame's row count, once read from RowCountList
            bool raised;    // rowCount has grown since: RowCountList is to be told
        };
        std::vector<Loaded> loads;
        loads.reserve(size_t(end - i));
        for (int k = i; k < end; ++k) {
            const pFld f = flds[k].get();
            const int c = column(f->FieldName);
            if (c < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(f->FieldName));
            const Reading reading = f->SourceKey            ? Reading::SourceKey
                                    : f->DataType == u"n" ? Reading::Number
                                                          : Reading::Text;
            const bool counts = k == i || flds[k - 1]->FrameNo != f->FrameNo;
            loads.push_back({f, c, reading, counts, -1, false});
        }
        // The row counts reached go to RowCountList when the rows end, or when a row fails:
        // nothing reads them in between.
        const auto writeRowCounts = [&] {
            for (Loaded& l : loads)
                if (l.raised) {
                    RowCountList.SetString(l.f->FrameNo - 1, QString::number(l.rowCount));
                    l.raised = false;
                }
        };
        // A run may reach over neighbouring frames that share a table. Its record id entries then
        // carry the frame of its first field, while the row counts are kept for each frame.
        const int frameNo = flds[i]->FrameNo;
        const int idWidth = gf().MaxRecid > 0 ? gf().MaxRecid : 15;
        const bool tracing = tracingOn();   // a long grid composes no line that goes nowhere
        try {
            // Rows are numbered by their position in the answer, not by the stored row column.
            // Since LoadStatement sorts by that column, stored rows 1, 2 and 4 become rows 1, 2
            // and 3.
            for (int rowNo = 1; !q.eof(); q.next(), ++rowNo) {
                q.GetFields(row);
                const QString& idColumn = row[idCol].value;
                double rowId = 0;
                QString rowIdText;
                // With a point as separator, "305" is kept as it came, while "305.0" is converted
                // and becomes "305". Text that is no number yields 0. Either way rowId and
                // rowIdText name the same id.
                if (plainNumber(idColumn, rowId)) {
                    rowIdText = idColumn;
                } else {
                    rowId = StrToFloatDef(idColumn, 0);
                    rowIdText = idText(rowId);
                }
                // The row's list entries every grid field shares.
                const LoadedRow loaded(rowNo, rowId, rowIdText);
                RecordIdList.Add(StructDefRecordIdEntry(idWidth, frameNo, rowNo, rowIdText, TableName));
                if (tracing)
                    trace(QStringLiteral("Loading from ") + rowIdText + QStringLiteral(" into frame ") +
                          QString::number(frameNo) + QStringLiteral(", row ") + QString::number(rowNo));
                for (Loaded& l : loads) {
                    const pFld f = l.f;
                    // A frame's count only grows. If an earlier table brought the frame to 5 rows,
                    // a table with 3 rows leaves it at 5. The -1 set at the start makes the first
                    // row fetch the count from RowCountList; after that the local copy is used.
                    if (l.countsRows && l.rowCount < rowNo) {
                        if (l.rowCount < 0) {
                            const int fi = f->FrameNo - 1;
                            while (RowCountList.Count() <= fi) RowCountList.Add(QStringLiteral("0"));
                            l.rowCount = RowCountList[fi].toInt();
                        }
                        if (l.rowCount < rowNo) {
                            l.rowCount = rowNo;
                            l.raised = true;
                        }
                    }
                    const QString& text = row[l.col].value;
                    QString value;
                    double id = 0;
                    switch (l.reading) {
                    case Reading::SourceKey:
                        id = StrToFloatDef(text, 0);
                        // The column of a source key holds an id, and the text to show is fetched
                        // from the source table, with one lookup per row and field. The lookup may
                        // read the field named by CField, so that field has to be loaded already
                        // to be found.
                        value = GetValueFromTable(f, rowNo, text);
                        break;
                    case Reading::Number: {
                        // A number in the form FloatToStr writes is kept as it came.
                        double number = 0;
                        // An empty column counts as 0. Other text goes through StrToFloat, which
                        // has no default to fall back on, unlike the StrToFloatDef used for ids.
                        if (plainNumber(text, number)) value = text;
                        else value = FloatToStr(text.isEmpty() ? 0 : StrToFloat(text));
                        break;
                    }
                    case Reading::Text:
                        value = text;
                        break;
                    }
                    if (tracing) {
                        trace(f->FieldName + QStringLiteral(" = ") + f->TracedValue(value));
                        if (id > 0) trace(QStringLiteral("IdValue = ") + idText(id));
                    }
                    if (f->AsGrid && f->FieldValList().Count() == rowNo - 1) {
                        // The lists were emptied at the start and this loop adds a field's rows in
                        // order, so they hold exactly rows 1..Count: the new row needs no search.
                        appendLoadedRow(f, loaded, value, id);
                    } else {
                        // Fields outside a grid, and grid fields whose list does not end at the
                        // previous row, take the general route. Text and id are passed twice, as
                        // current and as old value, just as appendLoadedRow sets both.
                        SetFieldValue(f, rowNo, value, value, id, id, rowId);
                    }
                }
            }
        } catch (...) {
            writeRowCounts();
            throw;
        }
        writeRowCounts();
        i = end;
    }

    for (const auto& frame : frames) {
        if (GetParentDocId(frame->FrameNo, 1) != 0) continue;
        double id = GetRecId(frame->FrameNo, 1);
        // A frame whose first row has no record id of its own falls back on the id known for its
        // table.
        if (id == 0) id = GetTableId(frame->TableName);
        RecordIdList.Add(RecordIdEntry(frame->FrameNo, 1, id, frame->TableName));
    }
    SortFields(&TStructDef::CompareFieldsByFrame);
    trace(QStringLiteral("Loading no-save fields"));
    // Comes after all tables because it needs the final row counts, and because the "old" fields
    // copy values that must already be loaded.
    LoadNoSaveFields();
    DQLoad->close();
    DQLoadQualified->close();
    LastSavedRecordid = Recid;
    PrimaryTableId = Recid;
    // Stays the last step: Restore takes Loading still being set as the sign that the load broke
    // off.
    Loading = false;
}

void TStructDef::appendLoadedRow(pFld f, const LoadedRow& row, const QString& value, double id) {
    // What SetFieldValue does for a row the grid field does not hold yet, while Loading is set.
    f->FieldValue() = f->OldFieldValue() = value;
    // Current and old values start out equal. The single values are overwritten with each row, so
    // after the load they show the last one; the lists keep them all.
    f->IDValue() = f->OldIDValue() = id;
    f->RecId() = row.id;
    f->ValueSubmitted() = true;
    const QString entry = joined(row.prefix(), value);
    // Most rows without a source id share the entry made once for the row; only a real id is
    // turned into text.
    const QString idv = id == 0 ? row.zeroIdEntry : joined(row.prefix(), idText(id));
    // Each list gets exactly one entry per row, in the same order. saveRows depends on it: it
    // finds a row's position in FieldValList and reads RecIDList at that position. Row 2 with
    // value "Blue", no source id and record 305 adds "2=Blue", "2=0" and "2=305".
    f->FieldValList().Add(entry);
    f->OldFieldValList().Add(entry);
    f->IDValList().Add(idv);
    f->OldIDValList().Add(idv);
    f->RecIDList().Add(row.recIdEntry);
    const pfrm frame = FrameAt(f->FrameNo);
    if (frame->Rowcount < f->FieldValList().Count()) frame->Rowcount = f->FieldValList().Count();
}

// Chooses how rows are tied to the transaction. Normally the table is searched by the first
// table's id, as in "where a.ordersid = 305". If the first table is not the primary one, the
// primary table is joined in as b. A child's first table is searched by its parent's id and the
// map name.
QString TStructDef::LoadFromWhere(const TLoadSource& s) {
    const QString aliased = s.access ? s.schema.toUpper() + u'"' + s.table.toUpper() + QStringLiteral("\" as a")
                                     : (s.schema + s.table).toUpper() + QStringLiteral(" a");
    // With table items, primary table orders, no schema and recid 305 the result is " from ITEMS
    // a, ORDERS b where b.ordersid = 305 and a.ordersid = b.ordersid", apart from the case of the
    // joined name, which follows lowerNames.
    if (!s.primaryTable.isEmpty() && s.primaryTable != s.firstTable) {
        const QString& M = s.primaryTable;
        const QString joined = s.lowerNames ? (s.schema + M).toLower() : (s.schema + M).toUpper();
        return QStringLiteral(" from ") + aliased + QStringLiteral(", ") + joined +
               QStringLiteral(" b where b.") + M + QStringLiteral("id = ") + idText(s.recid) + QStringLiteral(" and a.") + M +
               QStringLiteral("id = b.") + M + QStringLiteral("id");
    }
    // The child's own id is not known yet, so it is found by what SaveRow stored in it: sourceid
    // and mapname. The map name is text and goes through QuotedStr; the ids are numbers and need
    // no quotes.
    if (s.childFirst)
        return QStringLiteral(" from ") + aliased + QStringLiteral(" where a.SourceId = ") + idText(s.primaryId) +
               QStringLiteral(" and a.mapname = ") + QuotedStr(s.mapName);
    return QStringLiteral(" from ") + aliased + QStringLiteral(" where a.") + s.firstTable + QStringLiteral("id = ") +
           idText(s.recid);
}

// Adds the run's columns to the given head, then source, condition and order. For a grid field
// itemname of table orderitem, the head "Select a.orderitemid" grows by ", a.itemname" and
// ",a.orderitemrow", and the statement ends in " Order by orderitemrow".
QString TStructDef::LoadStatement(int index, QString select, const QString& order, bool castText,
                                  const TLoadSource& source) const {
    const QString& T = source.table;
    int last = index;
    for (int k = index; k < int(flds.size()) && flds[k]->Tablename == T && flds[k]->DataType != u"i"; ++k) {
        const TFld& f = *flds[k];
        // The cast column keeps its own name through the "as", since loadTransaction finds columns
        // by name.
        if (castText && f.DataType == u"t")
            select += QStringLiteral(", cast(a.") + f.FieldName + QStringLiteral(" as text) as ") + f.FieldName;
        else
            select += QStringLiteral(", a.") + f.FieldName;
        last = k;
    }
    const QString rowColumn = T.toLower() + QStringLiteral("row");
    // last is the index of a field only if index is, hence the first test. The row column is added
    // for a grid table other than the primary one, unless the select already has it, for instance
    // because it is itself a field of the transaction.
    if (index < int(flds.size()) && flds[last]->AsGrid && !select.toLower().contains(rowColumn) &&
        T.compare(source.primaryTable, Qt::CaseInsensitive) != 0)
        select += QStringLiteral(",a.") + T + QStringLiteral("row");
    QString ordered = order;
    // Applies also when the row column came in as an ordinary field. Without this order the
    // numbering by position in loadTransaction would depend on how the database happens to return
    // the rows.
    if (select.toLower().contains(rowColumn))
        ordered = order.isEmpty() ? QStringLiteral(" Order by ") + rowColumn : order + QStringLiteral(", ") + rowColumn;
    return select + LoadFromWhere(source) + ordered;
}

// Works from its arguments alone and completes the source with what follows from them. The head is
// built before s is moved into the result, because it reads s.table.
TStructDef::TLoadStart TStructDef::LoadStart(TLoadSource s, bool childTrans, const TConnection* connection,
                                              const TXDS* load, const TSystemColumns& has) {
    s.access = connection && connection->Dialect() == TDbDialect::Access;
    s.childFirst = childTrans && s.table == s.firstTable;
    s.lowerNames = load && load->LowersTableNames();
    QString head = s.table == s.firstTable ? FirstTableSelect(s.table, has) : QStringLiteral("Select a.") + s.table + QStringLiteral("id");
    return {std::move(head), std::move(s)};
}

// The first table also brings the system columns. LoadIntoDataSet reads them back under the same
// flags, so a column added to one needs the same condition in the other. SourceId is selected and
// read without a flag.
QString TStructDef::FirstTableSelect(const QString& table, const TSystemColumns& has) {
    QString select = QStringLiteral("Select a.") + table + QStringLiteral("id, a.SourceId ");
    if (has.MapName) select += QStringLiteral(", a.mapname ");
    if (has.Cancel) select += QStringLiteral(", a.cancel, a.cancelremarks ");
    if (has.Approval) select += QStringLiteral(", a.Approval, a.ApprovalStatus, a.MaxApproved");
    if (has.CreatedOn) select += QStringLiteral(", a.CreatedOn, a.CreatedBy ");
    if (has.ModifiedOn) select += QStringLiteral(", a.ModifiedOn ");
    if (has.UserName) select += QStringLiteral(", a.UserName ");
    if (has.SiteNo) select += QStringLiteral(", a.SiteNo ");
    return select;
}

// Opens DQLoad for the run that starts at Index and, for the first table, takes over the
// transaction's header values. TableName, FirstTableName and MasterTableName must be set
// beforehand; the caller then reads the rows from DQLoad.
void TStructDef::LoadIntoDataSet(int Index) {
    const QString& T = TableName;
    const QString& F = FirstTableName;
    const QString& M = MasterTableName;
    const TConnection* con = mvprovider->dbm->Connection;
    const TLoadStart start = LoadStart({.schema = companyname,
                                        .table = T,
                                        .firstTable = F,
                                        .primaryTable = M,
                                        .recid = Recid,
                                        .primaryId = PrimaryTableId,
                                        .mapName = MapName},
                                       ChildTrans, con, DQLoad.get(),
                                       {.MapName = IsMapNameDefined,
                                        .Cancel = IsCancelDefined,
                                        .CreatedOn = IsCreatedOnDefined,
                                        .ModifiedOn = IsModifiedOnDefined,
                                        .UserName = IsUserNameDefined,
                                        .SiteNo = IsSiteNoDefined});
    const QString statement = LoadStatement(Index, start.head, QString(), con && con->CastsText(), start.source);

    TXDS& q = *DQLoad;
    try {
        q.close();
        StructDefSetStatement(q, statement);
        q.open();
    } catch (const Exception& e) {
        // The database's own message goes to the log; the error passed on carries the statement
        // instead.
        logError(QStringLiteral("LoadIntoDataSet"), e.Message());
        throw EDatabaseError(QStringLiteral("Unable to load. SQL : ") + statement);
    }
    const bool empty = q.CDS->IsEmpty();
    if (T == F && !empty) {
        const auto text = [&q](const char* name) { return q.fieldbyname(QString::fromLatin1(name))->AsString(); };
        if (IsCancelDefined) {
            Cancelled = IsCancelledValue(text("cancel"));
            CancelRemarks = text("cancelremarks");
            CancelledTrans = Cancelled;
        }
        // From here on the stored map name replaces the one the load was started with.
        if (IsMapNameDefined) MapName = text("MapName");
        SourceId = StrToFloatDef(text("Sourceid"), 0);
        if (IsCreatedOnDefined) {
            CreatedOn = text("CreatedOn");
            CreatedBy = text("CreatedBy");
        }
        if (IsUserNameDefined) SUserName = text("UserName");
        if (IsSiteNoDefined) SSiteNo = text("SiteNo");
        if (IsModifiedOnDefined) SModifiedOn = text("ModifiedOn");
    }
    // The first table that yields a value other than 0 decides; later tables are asked only while
    // it is still 0.
    if (ParentControl == 0 && !empty) ParentControl = ParentControlValue(q);
    // An ordinary load must find its primary row. For a child, no row only means that none is
    // stored for this parent, and the load goes on with EntryDocLoaded still false.
    if (T.compare(PrimaryTable, Qt::CaseInsensitive) == 0 && empty && !ChildTrans)
        throw EDatabaseError(QStringLiteral("Data stored in ") + T + QStringLiteral(" is improper. Cannot load transaction"));
}

// Turns the id of a source key into the text it stands for. SourceField "custname", Sourcetable
// "customer" and id "42" give "Select CUSTNAME from CUSTOMER Where CUSTOMERid = 42".
QString TStructDef::GetValueFromTable(pFld f, int RowNo, const QString& idColumnText) {
    // DQLoad cannot be used here: the caller is in the middle of its rows.
    DQLoadQualified->close();
    DQLoadQualified->SetClientDatasetMode(true);
    const QString col = f->SourceField.toUpper();
    const QString src = f->Sourcetable.toUpper();
    // The id column is named after the bare table, so a source "main.customer" is still searched
    // by CUSTOMERid.
    const QString tbl = src.contains(u'.') ? src.mid(src.indexOf(u'.') + 1) : src;
    QString schema;
    if (!f->CField.isEmpty()) {
        schema = GetFieldValue(f->CField, RowNo);
        // The schema field may stand in the same grid or in a frame with a single row; if this row
        // has no value, the one of row 1 is taken.
        if (schema.isEmpty()) schema = GetFieldValue(f->CField, 1);
        schema = schema.trimmed();
    }
    QString from = schema.isEmpty() ? src : schema + u'.' + src;
    if (isAccess(mvprovider->dbm->Connection)) from = u'"' + from + u'"';
    const QString id = idColumnText.trimmed();
    // Composed ahead of the checks so that the log and the error can show it; it is handed on only
    // after they have passed.
    const QString statement = QStringLiteral("Select ") + col + QStringLiteral(" from ") + from + QStringLiteral(" Where ") +
                              tbl + QStringLiteral("id = ") + id;
    // A row without a source id has no source value.
    if (id.isEmpty()) return QString();
    // The schema is a value of the transaction and the id a column's text: neither may carry SQL.
    double number = 0;
    if ((!schema.isEmpty() && !IsIdentifier(schema, IdentifierForm::Simple)) || !TryStrToFloat(id, number)) {
        logError(QStringLiteral("GetValueFromTable"), QStringLiteral("Refused source lookup: ") + statement);
        throw EDatabaseError(QStringLiteral("Unable to load. SQL : ") + statement);
    }
    DQLoadQualified->CDS->CommandText = statement;
    TXmlDoc answer;
    try {
        answer = mvprovider->GetOneRecord(statement, QString(), QString());
    } catch (const Exception& e) {
        logError(QStringLiteral("GetValueFromTable"), e.Message());
        throw EDatabaseError(QStringLiteral("Unable to load. SQL : ") + statement);
    }
    // The first child of the root is the record and that record's first child the selected column.
    // An id with no matching row gives an empty text, not an error.
    const XmlNode first = answer ? answer->DocumentElement().Child(0) : XmlNode();
    return first && first.Child(0) ? first.Child(0).TextOrEmpty() : QString();
}

void TStructDef::LoadNoSaveFields() {
    // By index: a by-name lookup may create fields on demand.
    for (size_t i = 0; i < flds.size(); ++i) {
        // f points to the field itself, not to a slot of the vector, so it stays valid if a lookup
        // adds fields and the vector moves. The loop also reads the size anew each time, so added
        // fields are visited too.
        const pFld f = flds[i].get();
        if (!f->Tablename.trimmed().isEmpty()) continue;
        const int rows = f->FrameNo >= 1 && f->FrameNo <= RowCountList.Count() ? RowCountList[f->FrameNo - 1].toInt() : 0;
        for (int r = 1; r <= rows; ++r) {
            QString value;
            // A field "oldPrice" takes the value of "Price" row by row. Other fields without a
            // table are set to empty text in every row of their frame.
            if (f->FieldName.left(3).compare(QStringLiteral("old"), Qt::CaseInsensitive) == 0) {
                value = GetFieldValue(f->FieldName.mid(3), r);
                trace(f->FieldName + QStringLiteral(" row = ") + QString::number(r) + QStringLiteral(" Value = ") +
                      f->TracedValue(value));
            }
            SetFieldValue(f, r, value, value, 0, 0, 0);
        }
    }
}

// ---- saving ----

void TStructDef::RapidSaveRow() {
    // A failed save takes back the statements it appended: the host must not run half of them.
    const int before = QueryStrList.Count();
    // Only entries added by this call are removed: with three statements in the list and two added
    // before the failure, the first three stay. Ids and field values changed on the way are not
    // taken back.
    try {
        saveRows();
    } catch (...) {
        while (QueryStrList.Count() > before) QueryStrList.Delete(QueryStrList.Count() - 1);
        throw;
    }
}

// Plain tables and grids end their rows differently. A plain table has one row, which may be
// spread over several consecutive list entries, so its statement is made when the table changes or
// the list ends. A grid makes one statement per row at once. written tells whether SaveRow has
// already begun the current row.
void TStructDef::saveRows() {
    trace(QStringLiteral("RapidSaveRow starts"));
    RecordIdList.Clear();
    QString prev;
    bool prevGrid = false, written = false;
    TXDS& x = *SaveXDS;
    // Two field values are placeholders for ids known only when the child is stored. The result is
    // a pointer so that null can mean "no placeholder" while an id of 0 remains a valid answer.
    // The match is exact, case included.
    const auto special = [this](const QString& v) -> const double* {
        if (v == u"primaryrecordid") return &SourcePrimaryId;
        if (v == u"sourcerecordid") return &SourceId;
        return nullptr;
    };
    for (int e = 0; e < TableList.Count(); ++e) {
        const QString name = TableList.Names(e);
        const QStringList parts = TableList.ValueFromIndex(e).split(u',');
        // An entry "orderitem=G,2,7,11" means a grid on frame 2 with the fields flds[7] to
        // flds[11]. The positions hold only while the fields are in frame order.
        if (parts.size() < 4) throw Exception(QStringLiteral("Improper table list entry ") + TableList[e]);
        const bool grid = parts[0] == u"G";
        const int frameNo = parts[1].toInt(), first = parts[2].toInt(), last = parts[3].toInt();
        trace(QStringLiteral("CurTableName =") + name);
        if (name != prev) {
            // The previous table's row has to be turned into its statement before SaveRow begins
            // another one on the same SaveXDS.
            if (!prev.isEmpty() && !prevGrid) GenerateInsertQuery(prev);
            if (!grid) written = false;
        }
        if (first < 0 || last >= int(flds.size())) {
            // A range whose first lies beyond its last is empty and passes, since the loops below
            // then do nothing; a real range outside the fields is an error.
            if (first <= last) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(last));
        }
        if (!grid) {
            for (int k = qMax(first, 0); k <= last; ++k) {
                const pFld f = flds[k].get();
                if (!f->SaveValue || f->DataType == u"i") continue;
                if (!written) {
                    // The row is begun by its first field that is to be saved, and that field's
                    // record id decides between editing and appending.
                    SaveRow(name, 1, frameNo, f->RecId());
                    written = true;
                }
                if (const double* id = special(f->FieldValue())) {
                    x.Submit(f->FieldName, idText(*id), QStringLiteral("n"));
                    // The id also replaces the placeholder in the field, so the model holds what
                    // was submitted. A source key keeps its text and takes the id in IDValue.
                    if (f->SourceKey) f->IDValue() = *id;
                    else f->FieldValue() = idText(*id);
                } else if (f->SourceKey) {
                    x.Submit(f->FieldName, idText(f->IDValue()), QStringLiteral("n"));
                } else if (f->DataType == u"n" && f->FieldValue().isEmpty()) {
                    x.Submit(f->FieldName, QStringLiteral("0"), QStringLiteral("n"));
                } else {
                    x.Submit(f->FieldName, f->FieldValue(), f->DataType.left(1));
                }
            }
        } else {
            const int count = GetRowCount(frameNo);
            trace(QStringLiteral("Frame no.=") + QString::number(frameNo) + QStringLiteral(" Rowcount=") +
                  QString::number(count));
            for (int r = 1; r <= count; ++r) {
                trace(QStringLiteral("Submitting value for rowno. ") + QString::number(r));
                written = false;
                for (int k = qMax(first, 0); k <= last; ++k) {
                    const pFld f = flds[k].get();
                    if (!f->SaveValue) continue;
                    const QString row = QString::number(r);
                    if (!written) {
                        double recid = 0;
                        // Rows within RecIDList have an entry for their record id; a row beyond it
                        // is new. With three loaded rows, row 4 keeps recid 0 and is appended.
                        if (r <= f->RecIDList().Count()) {
                            const int p = f->FieldValList().IndexOfName(row);
                            // Without the row's own entry there is no telling which stored row
                            // it is: guessing could overwrite or duplicate a row.
                            if (p < 0 || p >= f->RecIDList().Count())
                                throw Exception(QStringLiteral("Row %1 of %2 has no value of %3: its record id is unknown")
                                                    .arg(r)
                                                    .arg(name, f->FieldName));
                            const QString idv = f->RecIDList().ValueFromIndex(p);
                            recid = idv.trimmed().isEmpty() ? 0 : StrToFloat(idv);
                        }
                        SaveRow(name, r, frameNo, recid);
                        // The row number is stored with the row because LoadStatement sorts by
                        // this column on the next load.
                        x.Submit(name + QStringLiteral("row"), row, QStringLiteral("n"));
                        written = true;
                    }
                    const int p = f->FieldValList().IndexOfName(row);
                    const QString value = p < 0 ? QString() : f->FieldValList().ValueFromIndex(p);
                    if (f->SourceKey) {
                        if (p < 0) {
                            x.Submit(f->FieldName, QStringLiteral("0"), QStringLiteral("n"));
                        } else if (const double* id = special(value)) {
                            x.Submit(f->FieldName, idText(*id), QStringLiteral("n"));
                            const int ip = f->IDValList().IndexOfName(row);
                            if (ip >= 0) f->IDValList().SetString(ip, row + u'=' + idText(*id));
                        } else {
                            const int ip = f->IDValList().IndexOfName(row);
                            // A source key stores its id, never the text shown for it; a row
                            // without an id entry stores 0.
                            x.Submit(f->FieldName, ip < 0 ? QStringLiteral("0") : f->IDValList().ValueFromIndex(ip),
                                     QStringLiteral("n"));
                        }
                    } else if (p >= 0 && special(value)) {
                        const QString id = idText(*special(value));
                        x.Submit(f->FieldName, id, QStringLiteral("n"));
                        f->FieldValList().SetString(p, row + u'=' + id);
                    } else if (p < 0) {
                        // A row this field has no entry for still gets a value: 0 for a number,
                        // empty text otherwise. A field without a type is submitted as "c".
                        x.Submit(f->FieldName, f->DataType == u"n" ? QStringLiteral("0") : QString(),
                                 f->DataType.isEmpty() ? QStringLiteral("c") : f->DataType.left(1));
                    } else {
                        x.Submit(f->FieldName, value, f->DataType.isEmpty() ? QStringLiteral("c") : f->DataType.left(1));
                    }
                }
                GenerateInsertQuery(name);
            }
        }
        prev = name;
        prevGrid = grid;
    }
    // The loop finishes a plain table only when the next one comes, so the last one is still open
    // here.
    if (!prev.isEmpty() && !prevGrid) GenerateInsertQuery(prev);
    // Runs while RapidSaveRow still guards the list: if it throws, the statements of all rows are
    // taken back as well.
    if (SubmitMDMap) SubmitMDMap();
    trace(QStringLiteral("RapidSaveRow ends"));
}

// Uses the database server's clock, so that stamps from different machines compare. timezone_diff
// is added in days, so 0.5 moves the time on by twelve hours.
QString TStructDef::timeStamp() {
    TDateTime dt = mvprovider->dbm->GetServerDateTime();
    if (timezone_diff != 0) dt += timezone_diff;
    return DateTimeToStr(dt);
}

// Begins one row in SaveXDS: an edit by "<table>id=<recid>" for a known record, an append for
// recid 0. The caller adds the field values afterwards and then calls GenerateInsertQuery. For the
// primary table the system columns are submitted here too.
void TStructDef::SaveRow(const QString& tname, int row, int frameno, double recid) {
    trace(QStringLiteral("SaveRow begins"));
    TXDS& x = *SaveXDS;
    const bool primary = tname.compare(PrimaryTable, Qt::CaseInsensitive) == 0;
    if (recid != 0) {
        x.Edit(companyname + tname, tname + QStringLiteral("id=") + idText(recid));
        NewRecid = recid;
        if (primary) NewTrans = false;
    } else {
        // AppendRecord draws a new id only while NewRecid is 0; without this reset the row would
        // take the id of the one saved before it.
        NewRecid = 0;
        AppendRecord(tname);
        if (primary) NewTrans = true;
    }
    if (primary) {
        // AppendRecord writes PrimaryTableId into each new row of the other tables, so the primary
        // table has to come before them in TableList.
        PrimaryTableId = Recid = LastSavedRecordid = NewRecid;
        TGeneralFunctions& g = gf();
        // The creation columns are written once, with the new record; an edit leaves them as
        // stored.
        if (NewTrans && IsCreatedOnDefined) {
            x.Submit(QStringLiteral("createdby"), g.username, QStringLiteral("c"));
            x.Submit(QStringLiteral("createdon"), timeStamp(), QStringLiteral("d"));
        }
        if (IsUserNameDefined) x.Submit(QStringLiteral("username"), g.username, QStringLiteral("c"));
        // Every save writes "F", so saving a cancelled transaction marks it as not cancelled.
        if (IsCancelDefined) x.Submit(QStringLiteral("cancel"), QStringLiteral("F"), QStringLiteral("c"));
        if (IsModifiedOnDefined) {
            SModifiedOn = timeStamp();
            x.Submit(QStringLiteral("modifiedon"), SModifiedOn, QStringLiteral("d"));
        }
        if (IsMapNameDefined) x.Submit(QStringLiteral("mapname"), MapName, QStringLiteral("c"));
        // Together with mapname this is the link by which LoadFromWhere finds a child again.
        x.Submit(QStringLiteral("sourceid"), idText(SourceId), QStringLiteral("n"));
        if (IsAppDescDefined && !HasWorkFlow) {
            x.Submit(QStringLiteral("app_desc"), QStringLiteral("1"), QStringLiteral("c"));
            x.Submit(QStringLiteral("app_level"), QStringLiteral("1"), QStringLiteral("c"));
        }
        if (IsSiteNoDefined) {
            const int at = GetFieldIndex(QStringLiteral("Siteno"));
            // A Siteno field in the transaction takes precedence over the site number of the
            // session.
            const QString site = at >= 0 ? flds[at]->FieldValue() : QString::number(g.SiteNo);
            trace(QStringLiteral("SiteNo ") + site);
            SSiteNo = site;
            x.Submit(QStringLiteral("siteno"), site, QStringLiteral("n"));
        }
    }
    RecordIdList.Add(RecordIdEntry(frameno, row, NewRecid, tname));
    trace(QStringLiteral("SaveRow ends"));
}

void TStructDef::AppendRecord(const QString& tname) {
    TXDS& x = *SaveXDS;
    x.Append(companyname + tname);
    if (NewRecid == 0) NewRecid = mvprovider->dbm->Gen_id(mvprovider->dbm->Connection);
    x.Submit(tname + QStringLiteral("id"), idText(NewRecid), QStringLiteral("n"));
    trace(QStringLiteral("RecordId = ") + idText(NewRecid));
    // A row outside the primary table carries the primary id, the column by which LoadFromWhere
    // finds it again.
    if (tname.compare(PrimaryTable, Qt::CaseInsensitive) != 0)
        x.Submit(PrimaryTable + QStringLiteral("id"), idText(PrimaryTableId), QStringLiteral("n"));
}

void TStructDef::GenerateInsertQuery(const QString& tname) {
    trace(QStringLiteral("Generating script for tablename ") + tname);
    // The statement names the table as the row was edited or appended: with its schema.
    QueryStrList.Add(SaveXDS->GenerateInsertQuery(companyname + tname));
}

// ---- child transactions ----

void TStructDef::RapidStoreChildTrans(const QString& pMapName, double pSourceId, double pSrcPrimaryId) {
    MapName = pMapName;
    SourceId = PublicSourceId = pSourceId;
    SourcePrimaryId = pSrcPrimaryId;
    // The link is cleared however the save ends. SaveRow writes MapName and SourceId with every
    // primary row, so values left behind would tie the next ordinary transaction to this parent.
    struct Reset {
        TStructDef& s;
        ~Reset() {
            s.MapName.clear();
            s.SourceId = s.SourcePrimaryId = s.MapParentRecordId = s.PublicSourceId = 0;
        }
    } reset{*this};
    RapidSaveRow();
}

void TStructDef::RapidLoadChildTrans(const QString& pMapName, double pSourceId) {
    MapName = pMapName;
    SourceId = PublicSourceId = pSourceId;
    struct Reset {
        TStructDef& s;
        ~Reset() {
            s.MapName.clear();
            s.SourceId = s.MapParentRecordId = 0;
            s.ChildDoc = QStringLiteral("F");
        }
    } reset{*this};
    // The id passed is the parent's, not the child's. With ChildTrans set, the first table is
    // searched by it as SourceId, and Recid becomes the child's own id once its row is found.
    RapidLoadTrans(pSourceId);
}
