// Posting queues built from a hand-made definition and written on the dialects no server here runs,
// checked as statement text through the recording connection: where the row lock goes, what an
// inserted target row gets, and the statements a rapid import collects instead of writing. Also
// the queue itself: shared target rows, key changes, control fields, extremes and workflows.
#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>

#include "StoreTestSupport.h"
#include "uMDMap.h"

using namespace Qt::StringLiterals;

namespace {

SqlRowSet rows(const QStringList& columns, const QList<QVariantList>& data, TFieldType numeric = ftFMTBcd) {
    SqlRowSet rs;
    for (const QString& c : columns) rs.columns.append(SqlColumn{c, c == u"item" || c == u"lastdoc" ? ftString : numeric});
    rs.rows = data;
    return rs;
}

// The transaction a posting reads: "field@row" -> {value, old value}, with a data type per field.
struct Source {
    QHash<QString, QPair<QString, QString>> values;
    QHash<QString, QString> types;
    int rows = 0;
    void set(const QString& field, int row, const QString& v, const QString& old = QString()) {
        values[field + u'@' + QString::number(row)] = {v, old};
    }
    void bind(TMDMap& m) {
        m.GetRowCount = [this](int) { return rows; };
        m.GetFieldData = [this](const QString& f, int row, pFieldData d) {
            auto it = values.find(f + u'@' + QString::number(row));
            if (it == values.end()) it = values.find(f + u"@1"_s);   // header fields serve every row
            if (it == values.end()) return;
            d->Value = it->first;
            d->OldValue = it->second;
            d->datatype = types.value(f, u"c"_s);
            d->table = u"sinvdet"_s;
        };
    }
};

class PostingQueue : public structtest::RecordedModel {
protected:
    std::unique_ptr<TStructDef> model;
    TMDMap map;
    Source src;

    void open(const QString& dbType) {
        // The map's datasets and the model belong to the connection being replaced.
        for (TXDSPtr* p : {&map.QUAL, &map.QUA, &map.Upd, &map.w, &map.QTree, &map.QMaxMin, &map.QUS, &map.QLocked})
            p->reset();
        model.reset();
        mv.reset();
        rec = record(dbType);
        mv = std::make_unique<TMvProvider>(rec.dbm.get());
        model = load(storetest::orderForm());
        map.LoadDef(model.get());   // the form has no maps: this binds the model
        src.types = {{u"qty"_s, u"n"_s}, {u"rate"_s, u"n"_s}};
        src.bind(map);
        rec.conn->ClearLog();
    }
    void SetUp() override {
        RecordedModel::SetUp();
        open(u"ms sql"_s);
    }
    // stock keyed by item from frame 2: issued += qty (3 decimals), maxrate keeps the highest
    // rate, lastdoc takes the document number.
    TDef& stockDef(bool append = false) {
        auto d = std::make_unique<TDef>();
        d->Transid = u"sinv"_s;
        d->Table = u"stock"_s;
        d->SourceFrame = 2;
        d->Append = append;
        d->TargetTypes = u"cnnc"_s;
        const char* entries[][3] = {{"@item", "item", "0"}, {"+issued", "qty", "3"}, {">maxrate", "rate", "2"},
                                    {"*lastdoc", "docno", "0"}};
        for (const auto& e : entries) {
            d->target.Add(QLatin1String(e[0]));
            d->source.Add(QLatin1String(e[1]));
            d->decs.Add(QLatin1String(e[2]));
        }
        map.defs.push_back(std::move(d));
        return *map.defs.back();
    }
    void row(int r, const QString& item, const QString& qty, const QString& rate, const QString& oldItem = QString(),
             const QString& oldQty = QString(), const QString& oldRate = QString()) {
        src.set(u"item"_s, r, item, oldItem);
        src.set(u"qty"_s, r, qty, oldQty);
        src.set(u"rate"_s, r, rate, oldRate);
        src.rows = std::max(src.rows, r);
    }
    // A fresh connection of dbType with the appending stock map's updates queued for the rows
    // {item, qty, rate} of document S1.
    void queueStock(const char* dbType, const QList<QStringList>& items) {
        map.defs.clear();
        open(QLatin1String(dbType));
        stockDef(true);
        src.set(u"docno"_s, 1, u"S1"_s);
        for (int r = 0; r < items.size(); ++r) row(r + 1, items[r][0], items[r][1], items[r][2]);
        map.Submit(u"sinv"_s, false);
    }
    const QStringList stockColumns{u"stockid"_s, u"item"_s, u"issued"_s, u"maxrate"_s, u"lastdoc"_s};
    // Recorded statement i with its bound values put in, blanks and double quotes taken out.
    QString written(int i) const {
        QString text = rec.conn->Statements()[i].remove(u'"').simplified();
        for (const SqlParam& p : rec.conn->Log()[i].values)
            text.replace(QRegularExpression(u":"_s + p.Name() + u"\\b"_s), p.Value().toString());
        return text.replace(u"= "_s, u"="_s);
    }
    // "selection: entry=value, ..." of every queued update.
    QStringList queue() const {
        QStringList out;
        for (const auto& d : map.datalist) {
            QStringList entries;
            for (int j = 0; j < d->target.Count(); ++j) entries << d->target[j] + u'=' + d->value[j];
            out << d->SQLString + u": "_s + entries.join(u", "_s);
        }
        return out;
    }
};

TEST_F(PostingQueue, RowsOfOneKeyShareAnUpdateAndEditsPostTheirDifference) {
    stockDef();
    src.set(u"docno"_s, 1, u"S1"_s);
    row(1, u"pen"_s, u"2"_s, u"7"_s);
    row(2, u"pen"_s, u"3"_s, u"3"_s);
    row(3, u"it's"_s, u"1"_s, u"9"_s);
    map.Submit(u"SINV"_s, false);
    EXPECT_EQ(queue(), (QStringList{u"stock where  item='pen': @item=pen, +issued=5.000, >maxrate=7, *lastdoc=S1"_s,
                                    u"stock where  item='it''s': @item=it's, +issued=1.000, >maxrate=9, *lastdoc=S1"_s}));
    map.ClearDataList();

    // Stored rows edited: 5 -> 8 posts 3; a key changed from A to B posts 8 at B and takes 5 back at A.
    src = Source{{}, src.types, 0};
    src.bind(map);
    row(1, u"pen"_s, u"8"_s, u"1"_s, u"pen"_s, u"5"_s, u"1"_s);
    row(2, u"B"_s, u"8"_s, u"1"_s, u"A"_s, u"5"_s, u"1"_s);
    map.Submit(u"sinv"_s, false);
    EXPECT_EQ(queue(), (QStringList{u"stock where  item='pen': @item=pen, +issued=3.000, >maxrate=1, *lastdoc="_s,
                                    u"stock where  item='B': @item=B, +issued=8.000, >maxrate=1, *lastdoc="_s,
                                    u"stock where  item='A': @item=A, +issued=-5.000, >maxrate=~@*1, *lastdoc="_s}));
    EXPECT_TRUE(map.datalist[2]->NoChange);
}

TEST_F(PostingQueue, OnApprovalOnlyTheDefinitionsBoundToTheStepPost) {
    stockDef();   // bound to no step: never posts on approval
    TDef& bound = stockDef();
    bound.Table = u"approved"_s;
    bound.PostOnApprove = true;
    row(1, u"pen"_s, u"8"_s, u"1"_s, u"pen"_s, u"5"_s, u"1"_s);   // a stored row edited: 5 -> 8
    map.HasWorkFlow = false;   // not consulted on approval
    map.WorkFlow = u"reject"_s;
    map.SubmitOnApprove(u"SINV"_s, false);
    EXPECT_TRUE(map.datalist.empty());
    map.WorkFlow = u"approve"_s;
    map.SubmitOnApprove(u"SINV"_s, false);
    // The step posts the whole row: its old values are disregarded.
    EXPECT_EQ(queue(), QStringList{u"approved where  item='pen': @item=pen, +issued=8.000, >maxrate=1, *lastdoc="_s});
    map.ClearDataList();
    // Without SetInitOld only the difference posts; taking back takes the old values.
    map.SetInitOld = false;
    map.SubmitOnApprove(u"sinv"_s, false);
    EXPECT_EQ(queue(), QStringList{u"approved where  item='pen': @item=pen, +issued=3.000, >maxrate=1, *lastdoc="_s});
    map.ClearDataList();
    map.SubmitOnApprove(u"sinv"_s, true);
    ASSERT_EQ(map.datalist.size(), 1u);
    EXPECT_EQ(map.datalist[0]->value[1], u"-5.000");
    map.ClearDataList();
    // A definition bound to both steps posts on either, to none other.
    bound.PostOnReject = true;
    for (const char* step : {"approve", "reject", "Approve", ""}) {
        SCOPED_TRACE(step);
        map.WorkFlow = QLatin1String(step);
        map.SubmitOnApprove(u"sinv"_s, false);
        EXPECT_EQ(map.datalist.size(), QString::fromLatin1(step).startsWith(u'A') || !*step ? 0u : 1u);
        map.ClearDataList();
    }
}

TEST_F(PostingQueue, ExtremesControlFieldsAndWorkflowSteps) {
    TDef& d = stockDef();
    for (int r = 1; r <= 3; ++r) {
        const QString rate = QString::number(QList<int>{7, 3, 9}[r - 1]);
        row(r, u"pen"_s, u"1"_s, rate, u"pen"_s, u"1"_s, rate);
    }
    map.Submit(u"sinv"_s, false);
    ASSERT_EQ(map.datalist.size(), 1u);
    EXPECT_EQ(map.datalist[0]->value[2], u"9");
    map.ClearDataList();
    map.Submit(u"sinv"_s, true);   // taking 7, 3 and 9 back: the highest taken back is marked
    ASSERT_EQ(map.datalist.size(), 1u);
    EXPECT_EQ(map.datalist[0]->value[2], u"~@*9");
    map.ClearDataList();

    // Control field: switched off from another value takes the old values back; from "F" to on
    // posts the full value; staying off posts nothing.
    d.ControlField = u"post"_s;
    src = Source{{}, src.types, 0};
    src.bind(map);
    struct Case {
        const char* now;
        const char* before;
        const char* issued;   // empty: nothing queued
    } cases[] = {{"f", "t", "-5.000"}, {"t", "F", "8.000"}, {"F", "f", ""}, {"t", "t", "3.000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now + std::string("<-") + c.before);
        row(1, u"pen"_s, u"8"_s, u"1"_s, u"pen"_s, u"5"_s, u"1"_s);
        src.set(u"post"_s, 1, QLatin1String(c.now), QLatin1String(c.before));
        map.Submit(u"sinv"_s, false);
        EXPECT_EQ(map.datalist.empty() ? QString() : map.datalist[0]->value[1], QLatin1String(c.issued));
        map.ClearDataList();
    }

    // Bound to approval: posts on that step only, with the full values.
    d.ControlField.clear();
    d.PostOnApprove = true;
    map.HasWorkFlow = true;
    map.WorkFlow = u"reject"_s;
    map.Submit(u"sinv"_s, false);
    EXPECT_TRUE(map.datalist.empty());
    map.WorkFlow = u"approve"_s;
    map.Submit(u"sinv"_s, false);
    ASSERT_EQ(map.datalist.size(), 1u);
    EXPECT_EQ(map.datalist[0]->value[1], u"8.000");
    map.ClearDataList();

    // A removed row of another frame queues nothing.
    map.DeleteRow(u"sinv"_s, 1, 1);
    EXPECT_TRUE(map.datalist.empty());
}

TEST_F(PostingQueue, WritesLockTheTargetRowPerDialectAndInsertWithZeroes) {
    struct Case {
        const char* dbType;
        const char* lockedRead;
        QString twelve, one;   // the amounts as written into the text, or as bound numbers
    } cases[] = {
        {"ms sql", "SELECT * FROM stock with(holdlock,rowlock)  where  item='pen'", u"12.000"_s, u"1.000"_s},
        {"oracle", "SELECT * FROM stock where  item='pen' for update ", u"12"_s, u"1"_s},
        {"access", "SELECT * FROM stock where  item='pen'", u"12.000"_s, u"1.000"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        queueStock(c.dbType, {{u"pen"_s, u"2"_s, u"7"_s}, {u"ink"_s, u"1"_s, u"3"_s}});
        rec.conn->AnswerRows(rows(stockColumns, {{5, u"pen"_s, 10, 9, u"S0"_s}}));
        rec.conn->AnswerAffected(1);
        rec.conn->AnswerRows(rows(stockColumns, {}));
        map.DoUpdate();
        const QStringList run = rec.conn->Statements();
        ASSERT_EQ(run.size(), 4) << run.join(u'\n').toStdString();
        EXPECT_EQ(run[0], QLatin1String(c.lockedRead));
        // pen: 10 + 2, its maxrate 9 kept; ink inserted with zeroes, its key and its amounts. The
        // dbExpress profile binds the values instead of writing them into the text.
        EXPECT_EQ(written(1).remove(u'\''), u"update stock set issued=%1,lastdoc=S1 where item=pen"_s.arg(c.twelve));
        EXPECT_EQ(written(3).remove(u'\''),
                  u"insert into stock (stockid,issued,maxrate,item,lastdoc) values (0,%1,3,ink,S1)"_s.arg(c.one));
        EXPECT_TRUE(map.datalist.empty());
    }
}

TEST_F(PostingQueue, OneLockedReadPerTargetTableServesTheRowsItFinds) {
    // PostgreSQL and MariaDB lock and read a table's target rows with one statement, keys in
    // order; a key it does not find reads (and locks) its row on its own, here to append it.
    struct Case {
        const char* dbType;
        QString twelve, five, inserted;   // the amounts as written into the text, or as bound numbers
    } cases[] = {
        {"postgre", u"12.000"_s, u"5.000"_s, u"5.000"_s},
        {"mariadb", u"12"_s, u"5"_s, u"5"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        queueStock(c.dbType, {{u"pen"_s, u"2"_s, u"7"_s}, {u"it's"_s, u"1"_s, u"3"_s}, {u"cap"_s, u"5"_s, u"2"_s}});
        rec.conn->AnswerRows(rows(stockColumns, {{6, u"it's"_s, 4, 3, u"S0"_s}, {5, u"pen"_s, 10, 9, u"S0"_s}}));
        rec.conn->AnswerAffected(1);
        rec.conn->AnswerAffected(1);
        rec.conn->AnswerRows(rows(stockColumns, {}));
        rec.conn->AnswerAffected(1);
        map.DoUpdate();
        const QStringList run = rec.conn->Statements();
        ASSERT_EQ(run.size(), 5) << run.join(u'\n').toStdString();
        EXPECT_EQ(run[0], u"SELECT * FROM stock where item in ('cap', 'it''s', 'pen') order by item for update "_s);
        EXPECT_EQ(written(1).remove(u'\''), u"update stock set issued=%1,lastdoc=S1 where item=pen"_s.arg(c.twelve));
        EXPECT_EQ(written(2).remove(u'\''), u"update stock set issued=%1,lastdoc=S1 where item=its"_s.arg(c.five));
        EXPECT_EQ(run[3], u"SELECT * FROM stock where  item='cap' for update "_s);
        EXPECT_EQ(written(4).remove(u'\''),
                  u"insert into stock (stockid,issued,maxrate,item,lastdoc) values (0,%1,2,cap,S1)"_s.arg(c.inserted));
    }
}

TEST_F(PostingQueue, ATablesLockedReadTakesItsUpdatesOnlyWhenEachHasAPlainKey) {
    // One map into stock (no appending, no target row answered: every update reads its own row
    // after the table's read, and nothing is written). A table is read at once only when each of
    // its updates selects its row by the same columns, each once, each a number or a text.
    struct Value {
        const char* field;
        int row;
        const char* now;
        const char* before;
    };
    struct Case {
        const char* name;
        const char* dbType;
        QList<std::pair<const char*, char>> keys;   // "@column=source field", type letter
        QList<Value> values;
        QStringList run;
    };
    const Case cases[] = {
        {"two columns, keys in order",
         "postgre",
         {{"@item=item", 'c'}, {"@loc=loc", 'n'}},
         {{"item", 1, "pen", ""}, {"loc", 1, "10", ""}, {"item", 2, "ink", ""}, {"loc", 2, "2.5", ""},
          {"item", 3, "pen", ""}, {"loc", 3, "9", ""}},
         {u"SELECT * FROM stock where (item, loc) in (('ink', 2.5), ('pen', 9), ('pen', 10)) "
          u"order by item, loc for update "_s,
          u"SELECT * FROM stock where  item='pen' and loc=10 for update "_s,
          u"SELECT * FROM stock where  item='ink' and loc=2.5 for update "_s,
          u"SELECT * FROM stock where  item='pen' and loc=9 for update "_s}},
        {"texts with quotes and backslashes",
         "mariadb",
         {{"@item=item", 'c'}},
         {{"item", 1, "it's", ""}, {"item", 2, "a\\b", ""}},
         {u"SELECT * FROM stock where item in ('a\\\\b', 'it''s') order by item for update "_s,
          u"SELECT * FROM stock where  item='it''s' for update "_s,
          u"SELECT * FROM stock where  item='a\\\\b' for update "_s}},
        {"a column named twice with two values",
         "postgre",
         {{"@item=item", 'c'}, {"@item=alt", 'c'}},
         {{"item", 1, "cap", ""}, {"alt", 1, "cap", ""}, {"item", 2, "pen", ""}, {"alt", 2, "ink", ""}},
         {u"SELECT * FROM stock where  item='cap' for update "_s,
          u"SELECT * FROM stock where  item='pen' and item='ink' for update "_s}},
        {"a date column, written as a quoted text",
         "postgre",
         {{"@item=item", 'c'}, {"@day=day", 'd'}},
         {{"item", 1, "pen", ""}, {"day", 1, "01/03/2024", ""}},
         {u"SELECT * FROM stock where  item='pen' and day='01/03/2024 00:00:00' for update "_s}},
        {"a row without one of the key columns",
         "postgre",
         {{"@item=item", 'c'}, {"@loc=loc", 'n'}},
         {{"item", 1, "pen", ""}, {"loc", 1, "1", ""}, {"item", 2, "ink", ""}, {"loc", 2, "", ""}},
         {u"SELECT * FROM stock where  item='pen' and loc=1 for update "_s,
          u"SELECT * FROM stock where  item='ink' for update "_s}},
        {"a changed key taken back where a number key is zero",
         "postgre",
         {{"@item=item", 'c'}, {"@loc=loc", 'n'}},
         {{"item", 1, "pen", "ink"}, {"loc", 1, "0", "0"}},
         {u"SELECT * FROM stock where  item='pen' for update "_s,
          u"SELECT * FROM stock where  item='ink' and loc= for update "_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.defs.clear();
        open(QLatin1String(c.dbType));
        gf().DbDateString = u"':value'"_s;   // dates as quoted texts: only their type keeps them out
        auto d = std::make_unique<TDef>();
        d->Transid = u"sinv"_s;
        d->Table = u"stock"_s;
        d->SourceFrame = 2;
        for (const auto& [entry, type] : c.keys) {
            const QStringList parts = QString::fromUtf8(entry).split(u'=');
            d->target.Add(parts[0]);
            d->source.Add(parts[1]);
            d->decs.Add(u"0"_s);
            d->TargetTypes += QChar(type);
        }
        d->target.Add(u"+issued"_s);
        d->source.Add(u"qty"_s);
        d->decs.Add(u"0"_s);
        d->TargetTypes += u'n';
        map.defs.push_back(std::move(d));
        src = Source{{}, {{u"qty"_s, u"n"_s}, {u"loc"_s, u"n"_s}, {u"day"_s, u"d"_s}}, 0};
        src.bind(map);
        for (const Value& v : c.values) {
            src.set(QLatin1String(v.field), v.row, QString::fromUtf8(v.now), QString::fromUtf8(v.before));
            src.set(u"qty"_s, v.row, u"1"_s, u"1"_s);
            src.rows = std::max(src.rows, v.row);
        }
        map.Submit(u"sinv"_s, false);
        map.DoUpdate();
        EXPECT_EQ(rec.conn->Statements(), c.run);
        EXPECT_TRUE(map.datalist.empty());
    }
}

TEST_F(PostingQueue, AncestorCopiesJoinTheirTablesLockedRead) {
    // A tree map on PostgreSQL: the copies for the ancestors select their rows by the same key as
    // the rows they come from, the tree link's value replaced, also where the link is the end of
    // another key column's name, whose value is then the one replaced.
    struct Case {
        const char* name;
        QStringList keys;
        QStringList run;   // after the two reads of the ancestors
    } cases[] = {
        {"the link alone",
         {u"@accid"_s},
         {u"SELECT * FROM acc where accid in (3, 5, 5, 7) order by accid for update "_s,
          u"SELECT * FROM acc where  accid=7 for update "_s, u"SELECT * FROM acc where  accid=5 for update "_s,
          u"SELECT * FROM acc where  accid=5  for update "_s, u"SELECT * FROM acc where  accid=3  for update "_s}},
        {"a column ending in the link's name first",
         {u"@paccid"_s, u"@accid"_s},
         {u"SELECT * FROM acc where (paccid, accid) in ((3, 5), (3, 7), (5, 7), (9, 5), (9, 7)) "
          u"order by paccid, accid for update "_s,
          u"SELECT * FROM acc where  paccid=9 and accid=7 for update "_s,
          u"SELECT * FROM acc where  paccid=9 and accid=5 for update "_s,
          u"SELECT * FROM acc where  paccid=5  and accid=7 for update "_s,
          u"SELECT * FROM acc where  paccid=3  and accid=7 for update "_s,
          u"SELECT * FROM acc where  paccid=3  and accid=5 for update "_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.defs.clear();
        open(u"postgre"_s);
        auto d = std::make_unique<TDef>();
        d->Transid = u"sinv"_s;
        d->Table = u"acc"_s;
        d->SourceFrame = 2;
        d->Tree = true;
        for (const QString& k : c.keys) {
            d->target.Add(k);
            d->source.Add(k.mid(1));
            d->decs.Add(u"0"_s);
            d->TargetTypes += u'n';
        }
        d->target.Add(u"+bal"_s);
        d->source.Add(u"qty"_s);
        d->decs.Add(u"0"_s);
        d->TargetTypes += u'n';
        map.defs.push_back(std::move(d));
        src = Source{{}, {{u"accid"_s, u"n"_s}, {u"paccid"_s, u"n"_s}, {u"qty"_s, u"n"_s}}, 2};
        src.bind(map);
        src.set(u"accid"_s, 1, u"7"_s);
        src.set(u"accid"_s, 2, u"5"_s);
        src.set(u"paccid"_s, 1, u"9"_s);
        src.set(u"qty"_s, 1, u"4"_s);
        src.set(u"qty"_s, 2, u"10"_s);
        map.Submit(u"sinv"_s, false);
        // Account 7 lies under 5 and 3; account 5 under 3.
        const QStringList columns{u"accid"_s, u"mparent1"_s, u"mparent2"_s, u"mparent3"_s};
        rec.conn->AnswerRows(rows(columns, {{7, 5, 3, 0}}));
        rec.conn->AnswerRows(rows(columns, {{5, 3, 0, 0}}));
        map.DoUpdate();
        const QStringList run = rec.conn->Statements();
        ASSERT_GE(run.size(), 2);
        EXPECT_EQ(run.mid(2), c.run);
    }
}

TEST_F(PostingQueue, RapidImportCollectsOneStatementPerTargetRowWithoutWriting) {
    stockDef(true);
    src.set(u"docno"_s, 1, u"S1"_s);
    row(1, u"pen"_s, u"2"_s, u"7"_s);
    row(2, u"ink"_s, u"1"_s, u"3"_s);
    map.Submit(u"sinv"_s, false);
    map.ForRapidImport = true;
    const QStringList columns{u"stockid"_s, u"item"_s, u"issued"_s, u"maxrate"_s, u"lastdoc"_s};
    rec.conn->AnswerRows(rows(columns, {{5, u"pen"_s, 10, 9, u"S0"_s}}));
    rec.conn->AnswerRows(rows(columns, {}));
    map.DoUpdate();
    EXPECT_EQ(rec.conn->Statements(), (QStringList{u"SELECT * FROM stock where  item='pen'"_s,
                                                   u"SELECT * FROM stock where  item='ink'"_s}));
    EXPECT_EQ(map.DataQryStr.toQStringList(),
              (QStringList{u"update stock set issued=12.000,lastdoc='S1' where  item='pen'"_s,
                           u"insert into stock (stockid,issued,maxrate,item,lastdoc) values (0,1.000,3,'ink','S1');"_s}));
}

TEST_F(PostingQueue, AncestorRowsTakeACopyOrMergeAndAreMarkedAsGroups) {
    auto d = std::make_unique<TDef>();
    d->Transid = u"sinv"_s;
    d->Table = u"acc"_s;
    d->SourceFrame = 2;
    d->Tree = true;
    d->TargetTypes = u"nnc"_s;
    for (const auto& e : {std::pair{"@accid", "acc"}, std::pair{"+bal", "qty"}, std::pair{"*mstatus", "docno"}}) {
        d->target.Add(QLatin1String(e.first));
        d->source.Add(QLatin1String(e.second));
        d->decs.Add(u"0"_s);
    }
    map.defs.push_back(std::move(d));
    src.types[u"acc"_s] = u"n"_s;
    src.set(u"acc"_s, 1, u"7"_s);
    src.set(u"qty"_s, 1, u"4"_s);
    src.set(u"acc"_s, 2, u"5"_s);
    src.set(u"qty"_s, 2, u"10"_s);
    src.set(u"docno"_s, 1, u"x"_s);
    src.rows = 2;
    map.Submit(u"sinv"_s, false);
    // Account 7 lies under 5 and 3; account 5 under 3.
    const QStringList columns{u"accid"_s, u"mparent1"_s, u"mparent2"_s, u"mparent3"_s};
    rec.conn->AnswerRows(rows(columns, {{7, 5, 3, 0}}));
    rec.conn->AnswerRows(rows(columns, {{5, 3, 0, 0}}));
    map.ForRapidImport = true;
    for (int i = 0; i < 4; ++i) rec.conn->AnswerRows(rows({u"accid"_s, u"bal"_s, u"mstatus"_s}, {{1, 0, u"x"_s}}));
    map.DoUpdate();
    EXPECT_EQ(rec.conn->Statements().mid(0, 2),
              (QStringList{u"Select * from acc where accid=7"_s, u"Select * from acc where accid=5"_s}));
    // 7 and 5 post their own rows; 7's 4 goes to its ancestors 5 and 3 as copies marked as group
    // rows; 5's 10 merges into the copy for 3.
    const QStringList text = map.DataQryStr.toQStringList();
    ASSERT_EQ(text.size(), 4) << text.join(u'\n').toStdString();
    EXPECT_EQ(text[0], u"update acc set bal=4,mstatus='x' where  accid=7"_s);
    EXPECT_EQ(text[1], u"update acc set bal=10,mstatus='x' where  accid=5"_s);
    EXPECT_EQ(text[2], u"update acc set bal=4,mstatus='g' where  accid=5 "_s);
    EXPECT_TRUE(text[3].startsWith(u"update acc set bal=14,"_s)) << text[3].toStdString();
    EXPECT_TRUE(text[3].endsWith(u" where  accid=3 "_s)) << text[3].toStdString();
}

}  // namespace

namespace {

// The outbound row per dialect: MS SQL lets the database number it, Oracle takes the schema's
// sequence, Access keeps none.
TEST_F(PostingQueue, OutboundInsertPerDialect) {
    const QString lookup =
        u"select outboundid from outbound where (transid = :tid) and (recordid = :rid) and (SentOn is NULL)"_s;
    struct Case {
        const char* dbType;
        const char* insert;   // empty: none
    } cases[] = {
        {"ms sql", "insert into outbound (transid, recordid, oaction, username, modifiedon, senton) values "
                   "(:tid,:rid,NULL,:uname,NULL,NULL)"},
        {"oracle", "insert into outbound (outboundid, transid, recordid, oaction, username, modifiedon, senton) values "
                   "(outbound_seq.nextval,:tid,:rid,NULL,:uname,NULL,NULL)"},
        {"access", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        open(QLatin1String(c.dbType));
        TStoreData store(model.get(), u"sinv"_s);
        store.UserName = u"ann"_s;
        rec.conn->ClearLog();
        store.InsertinOutboundTable(u"sinv"_s, 1001);
        QStringList expected{lookup};
        if (*c.insert) expected << QLatin1String(c.insert);
        EXPECT_EQ(rec.conn->Statements(), expected);
    }
}

}  // namespace
