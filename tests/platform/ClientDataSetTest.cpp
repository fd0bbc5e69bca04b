// The in-memory client dataset: cursor, editing, Locate and Filter.
#include "cds/ClientDataSet.h"

#include <gtest/gtest.h>

namespace {

// id, name, amount (exact decimal), city (null for id 4)
void fill(ClientDataSet& ds) {
    ds.AddFieldDef("ID", ftInteger);
    ds.AddFieldDef("Name", ftString, 20);
    ds.AddFieldDef("Amount", ftFMTBcd, 2);
    ds.AddFieldDef("City", ftString, 20);
    ds.CreateDataSet();
    const QList<QVariantList> rows = {{1, "Anna", "10.50", "Oslo"},
                                      {2, "bob", "9.99", "Bergen"},
                                      {3, "Bobby", "100.00", "Oslo"},
                                      {4, "Carl", "-3", QVariant()}};
    for (const auto& r : rows) {
        ds.Append();
        for (int i = 0; i < r.size(); ++i) ds.Fields(i).SetValue(r[i]);
        ds.Post();
    }
    ds.First();
}

QList<int> ids(ClientDataSet& ds) {
    QList<int> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out << ds.FieldByName("id").Value().toInt();
    return out;
}

TEST(ClientDataSet, CursorMovesWithBofEofAndRecNo) {
    ClientDataSet ds;
    EXPECT_FALSE(ds.Active());
    EXPECT_THROW(ds.First(), EDatabaseError);
    fill(ds);
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Next();
    EXPECT_FALSE(ds.Bof());
    EXPECT_EQ(ds.FieldByName("NAME").Value().toString(), "bob");
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 4);
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("id").Value().toInt(), 4);   // past the end the last record stays current
    ds.Prior();
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ids(ds), (QList<int>{1, 2, 3, 4}));

    ds.EmptyDataSet();
    EXPECT_TRUE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof() && ds.Bof());
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_TRUE(ds.FieldByName("id").IsNull());
    ds.Close();
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 4);
    EXPECT_THROW(ds.Open(), EDatabaseError);   // no provider and no data
}

TEST(ClientDataSet, EditPostCancelDeleteAndTypedValues) {
    ClientDataSet ds;
    fill(ds);
    EXPECT_THROW(ds.FieldByName("name").SetValue("x"), EDatabaseError);   // not editing
    EXPECT_THROW(ds.FieldByName("nope"), EDatabaseError);
    EXPECT_FALSE(ds.FindField("nope").has_value());

    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName("name").SetValue("Robert");
    EXPECT_TRUE(ds.Modified());
    EXPECT_EQ(ds.FieldByName("name").Value().toString(), "Robert");
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("name").Value().toString(), "bob");

    ds.Edit();
    ds.FieldByName("amount").SetValue("12345678901234.5678");
    EXPECT_THROW(ds.FieldByName("id").SetValue("two"), EDatabaseError);
    ds.FieldByName("id").SetValue("22");
    ds.FieldByName("city").Clear();
    ds.Next();   // moving the cursor posts the record
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName("amount").Value(), QVariant(QStringLiteral("12345678901234.5678")));
    EXPECT_EQ(ds.FieldByName("id").Value(), QVariant(qlonglong(22)));
    EXPECT_TRUE(ds.FieldByName("city").IsNull());

    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("id").Value().toInt(), 3);   // the next record became current
    ds.Last();
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("id").Value().toInt(), 3);   // deleting the last leaves the new last
    EXPECT_EQ(ids(ds), (QList<int>{1, 3}));

    ds.Append();
    ds.FieldByName("id").SetValue(9);
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 2);

    ds.EmptyDataSet();
    ds.Edit();   // editing an empty dataset appends
    EXPECT_EQ(ds.State(), DataSetState::Insert);
    ds.FieldByName("id").SetValue(7);
    ds.Post();
    EXPECT_EQ(ids(ds), (QList<int>{7}));
}

// Rows loaded from a result are the dataset's own: editing, deleting and appending leave the
// result as it was, and another dataset loaded from it sees the result's rows.
TEST(ClientDataSet, RowsLoadedFromAResultChangeWithoutTheResult) {
    SqlRowSet rs;
    rs.columns = {SqlColumn{QStringLiteral("id"), ftInteger}, SqlColumn{QStringLiteral("name"), ftString, 20}};
    rs.rows = SqlRows{{1, QStringLiteral("a")}, {2, QStringLiteral("b")}, {3, QStringLiteral("c")}};
    const QList<QVariantList> original = rs.rows.toList();
    ClientDataSet ds;
    ds.LoadFromRowSet(rs);
    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName("name").SetValue("B");
    ds.Post();
    ds.First();
    ds.Delete();
    ds.Append();
    ds.FieldByName("id").SetValue(4);
    ds.Post();
    EXPECT_EQ(ds.ToRowSet().rows.toList(),
              (QList<QVariantList>{{qlonglong(2), QStringLiteral("B")}, {3, QStringLiteral("c")}, {qlonglong(4), QVariant()}}));
    EXPECT_EQ(rs.rows.toList(), original);
    ClientDataSet other;
    other.LoadFromRowSet(rs);
    EXPECT_EQ(ids(other), (QList<int>{1, 2, 3}));
    other.SetRecNo(2);
    EXPECT_EQ(other.FieldByName("name").Value().toString(), "b");
}

struct LocateCase {
    const char* fields;
    QVariantList values;
    TLocateOptions options;
    int expectedId;   // 0 = not found
};

TEST(ClientDataSet, LocateByOneOrSeveralFields) {
    const std::vector<LocateCase> cases = {
        {"name", {"bob"}, 0, 2},
        {"name", {"BOB"}, 0, 0},
        {"name", {"BOB"}, loCaseInsensitive, 2},
        {"name", {"Bob"}, loPartialKey, 3},
        {"name", {"bo"}, loPartialKey | loCaseInsensitive, 2},
        {"city;name", {"Oslo", "Bobby"}, 0, 3},
        {"City ; Name", {"oslo", "bob"}, loCaseInsensitive, 0},
        {"amount", {"100"}, 0, 3},           // exact decimals compare by value
        {"amount", {-3.0}, 0, 4},
        {"id", {"3"}, 0, 3},
        {"id", {"three"}, 0, 0},
        {"city", {QVariant()}, 0, 4},
    };
    ClientDataSet ds;
    fill(ds);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        ds.SetRecNo(1);
        const bool found = ds.Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.expectedId != 0);
        EXPECT_EQ(ds.FieldByName("id").Value().toInt(), c.expectedId ? c.expectedId : 1);   // a miss leaves the cursor
    }
    EXPECT_THROW(ds.Locate("nope", {1}), EDatabaseError);
    EXPECT_THROW(ds.Locate("id;name", {1}), EDatabaseError);
}

TEST(ClientDataSet, FilterExpressionsHideRowsWhileFiltered) {
    const std::vector<std::pair<const char*, QList<int>>> cases = {
        {"city = 'Oslo'", {1, 3}},
        {"City <> 'Oslo'", {2, 4}},           // a missing text reads as empty text
        {"amount > 10", {1, 3}},
        {"amount >= 10.5 and name <> 'Anna'", {3}},
        {"name = 'bob' or id = 4", {2, 4}},
        {"not (city = 'Oslo') and id < 4", {2}},
        {"(id = 1 or id = 2) and (city = 'Bergen')", {2}},
        {"city is null", {4}},
        {"city = null", {4}},
        {"city is not null AND 2 < id", {3}},
        {"name = 'O''Neil'", {}},
        {"[Name] = 'Carl'", {4}},
    };
    ClientDataSet ds;
    fill(ds);
    ds.SetFiltered(true);
    for (const auto& [expr, expected] : cases) {
        SCOPED_TRACE(expr);
        ds.SetFilter(expr);
        EXPECT_EQ(ids(ds), expected);
        EXPECT_EQ(ds.RecordCount(), expected.size());
    }
    for (const char* bad : {"city = ", "city 'Oslo'", "nope = 1", "(id = 1", "id = 'x'", "id = 1 and"})
        EXPECT_THROW(ds.SetFilter(bad), EDatabaseError) << bad;

    ds.SetFilter("city = 'Oslo'");
    ds.SetFiltered(false);
    EXPECT_EQ(ids(ds), (QList<int>{1, 2, 3, 4}));
    ds.SetFiltered(true);
    EXPECT_EQ(ids(ds), (QList<int>{1, 3}));
    // A record edited out of the filter leaves the view; the rows underneath keep it.
    ds.First();
    ds.Edit();
    ds.FieldByName("city").SetValue("Rome");
    ds.Post();
    EXPECT_EQ(ids(ds), (QList<int>{3}));
    EXPECT_EQ(ds.ToRowSet().rows.size(), 4);
}

// Long chains of "and" / "or" filter as short ones do (a chain is one level, however long);
// "not" and parentheses nest up to a bound, past which the filter is refused with an error,
// never a stack overflow, and the filter before it stays.
TEST(ClientDataSet, FilterChainsOfAnyLengthMatchAndDeepNestingIsRefused) {
    ClientDataSet ds;
    fill(ds);
    ds.SetFiltered(true);
    const int kLong = 2'000;
    const std::vector<std::pair<QString, QList<int>>> taken = {
        {QStringLiteral("id = 9 or ").repeated(kLong) + "id = 3", {3}},
        {QStringLiteral("id > 0 and ").repeated(kLong) + "id < 3", {1, 2}},
        {QStringLiteral("(").repeated(200) + "id = 2" + QStringLiteral(")").repeated(200), {2}},
        {QStringLiteral("not ").repeated(201) + "(id = 2)", {1, 3, 4}},
    };
    for (const auto& [expr, expected] : taken) {
        SCOPED_TRACE(expr.left(40).toStdString());
        ds.SetFilter(expr);
        EXPECT_EQ(ids(ds), expected);
    }
    const int kDeep = 30'000;
    const QString refused[] = {
        QStringLiteral("(").repeated(kDeep) + "id = 1" + QStringLiteral(")").repeated(kDeep),
        QStringLiteral("not ").repeated(kDeep) + "id = 1",
        QStringLiteral("(not ").repeated(kDeep) + "id = 1" + QStringLiteral(")").repeated(kDeep),
    };
    ds.SetFilter("city = 'Oslo'");
    for (const QString& expr : refused) {
        SCOPED_TRACE(expr.left(40).toStdString());
        try {
            ds.SetFilter(expr);
            ADD_FAILURE() << "taken";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid filter expression: \"%1...\" nests \"not\" and parentheses more than 256 levels deep")
                                       .arg(expr.left(40)));
        }
        EXPECT_EQ(ds.Filter(), "city = 'Oslo'");
        EXPECT_EQ(ids(ds), (QList<int>{1, 3}));
    }
}

}  // namespace
