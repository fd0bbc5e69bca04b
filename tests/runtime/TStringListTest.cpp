/*
 * Exercises the string list as an indexed list, a sorted set, a name and value table, and a reader
 * and writer of line-based and delimited text. Public fields such as CaseSensitive, Duplicates_,
 * Delimiter and LineBreak steer later calls, so each test sets them before the call that depends
 * on them. Sorted mode changes the contract: Add picks the position, and inserting or overwriting
 * by index is refused. Two helpers build lists from literals and turn list errors into comparable
 * messages.
 */
#include "TStringList.h"

#include "RtlExceptions.h"

#include <gtest/gtest.h>

namespace {

// Builds an unsorted list in the order given, with the list's default settings.
TStringList listOf(const QStringList& items) { return TStringList::fromQStringList(items); }

// Returns the message of the list error raised by the call, or a marker text when nothing is
// raised, so a missing exception shows up as a plain mismatch. Exceptions of other types are not
// caught and fail the test by themselves.
QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EListError& e) {
        return e.Message();
    }
    return QStringLiteral("<no EListError>");
}

TEST(TStringList, IndexErrorsNameTheIndex)
{
    TStringList l = listOf({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(messageOf([&] { (void)l[2]; }), QStringLiteral("List index out of bounds (2)"));
    EXPECT_EQ(messageOf([&] { l.Delete(-1); }), QStringLiteral("List index out of bounds (-1)"));
    // Insert accepts 0 up to and including Count, so with two items 3 is the first index that is
    // too large; for reading it is 2.
    EXPECT_EQ(messageOf([&] { l.Insert(3, QStringLiteral("x")); }), QStringLiteral("List index out of bounds (3)"));
    EXPECT_EQ(messageOf([&] { l.Objects(5); }), QStringLiteral("List index out of bounds (5)"));
    // With two indexes, the message names the one that is out of range, not the first argument.
    EXPECT_EQ(messageOf([&] { l.Exchange(0, 2); }), QStringLiteral("List index out of bounds (2)"));
    EXPECT_EQ(messageOf([&] { l.Move(0, 2); }), QStringLiteral("List index out of bounds (2)"));
    // Move must check its target before taking the item out; otherwise the failed call above would
    // have dropped "a".
    EXPECT_EQ(l.toQStringList(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));   // nothing lost
    l.Insert(2, QStringLiteral("c"));   // inserting at Count appends
    // The target index applies after removal: taking "a" out leaves b, c, and putting it at 2
    // makes it the last item.
    l.Move(0, 2);
    EXPECT_EQ(l.toQStringList(), QStringList({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
}

TEST(TStringList, IndexOfFollowsCaseSensitive)
{
    // Lookups ignore case by default, including letters outside ASCII such as "Ä".
    TStringList l = listOf({QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("ÄRGER")});
    EXPECT_EQ(l.IndexOf(QStringLiteral("ALPHA")), 0);
    EXPECT_EQ(l.IndexOf(QStringLiteral("ärger")), 2);
    EXPECT_EQ(l.IndexOf(QStringLiteral("gamma")), -1);
    l.CaseSensitive = true;
    EXPECT_EQ(l.IndexOf(QStringLiteral("ALPHA")), -1);
    EXPECT_EQ(l.IndexOf(QStringLiteral("Alpha")), 0);
}

TEST(TStringList, SortedListsAndDuplicates)
{
    struct Case { TStringList::Duplicates dup; bool throws; QStringList expected; };
    const Case cases[] = {
        {TStringList::Duplicates::Accept, false, {"a", "B", "b", "c"}},
        {TStringList::Duplicates::Ignore, false, {"a", "b", "c"}},
        {TStringList::Duplicates::Error, true, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        TStringList l;
        // The policy is set before the first Add because it is applied as each item arrives.
        l.Duplicates_ = c.dup;
        l.SetSorted(true);
        // Add returns the position the item received: "c" goes to 0, "a" pushes in front at 0, and
        // "b" lands between them at 1.
        EXPECT_EQ(l.Add(QStringLiteral("c")), 0);
        EXPECT_EQ(l.Add(QStringLiteral("a")), 0);
        EXPECT_EQ(l.Add(QStringLiteral("b")), 1);
        // "B" equals "b" while case is ignored, so this is the duplicate. Accept inserts it at 1,
        // Ignore returns the index of the existing "b", which is also 1, and Error raises and
        // leaves three items.
        if (c.throws)
            EXPECT_EQ(messageOf([&] { l.Add(QStringLiteral("B")); }), QStringLiteral("String list does not allow duplicates"));
        else
            EXPECT_EQ(l.Add(QStringLiteral("B")), 1);   // before the equal item, or the existing one
        EXPECT_EQ(l.toQStringList(), c.expected) << int(c.dup);
        // Find fills the index in both outcomes: the match when it returns true, otherwise the
        // place where the item would have to go to keep the order.
        int index = -1;
        EXPECT_TRUE(l.Find(QStringLiteral("C"), index));
        EXPECT_EQ(index, c.expected.size() - 1);
        EXPECT_FALSE(l.Find(QStringLiteral("bb"), index));
        EXPECT_EQ(index, c.expected.size() - 1);   // insertion point before "c"
        EXPECT_EQ(l.IndexOf(QStringLiteral("A")), 0);
    }

    TStringList s;
    s.SetSorted(true);
    s.Add(QStringLiteral("x"));
    // An item placed by index could break the order that Find relies on, so sorted lists refuse
    // both calls.
    EXPECT_EQ(messageOf([&] { s.Insert(0, QStringLiteral("y")); }), QStringLiteral("Operation not allowed on sorted list"));
    EXPECT_EQ(messageOf([&] { s.SetString(0, QStringLiteral("y")); }), QStringLiteral("Operation not allowed on sorted list"));

    TStringList unsorted = listOf({QStringLiteral("b"), QStringLiteral("C"), QStringLiteral("a")});
    // Turning sorting on orders the items already present, ignoring case, which puts "C" after
    // "b".
    unsorted.SetSorted(true);
    EXPECT_EQ(unsorted.toQStringList(), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("C")}));
    // From here "c" and "C" are different items. The lower case one goes first, as in a
    // dictionary; ordering by character code would put "C" before "a".
    unsorted.CaseSensitive = true;
    unsorted.Add(QStringLiteral("c"));
    EXPECT_EQ(unsorted.toQStringList(),
              QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("C")}));
}

TEST(TStringList, CustomSortSeesTheUnchangedList)
{
    TStringList l = listOf({QStringLiteral("ccc"), QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral("dd")});
    // The callback receives indexes into the list, not strings, so items must not move until all
    // comparisons are done. "bb" and "dd" have equal length and keep their original order.
    l.CustomSort([](const TStringList& list, int a, int b) { return int(list[a].size() - list[b].size()); });
    EXPECT_EQ(l.toQStringList(),
              QStringList({QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral("dd"), QStringLiteral("ccc")}));
}

TEST(TStringList, NamesAndValues)
{
    TStringList l = listOf({QStringLiteral("DC1=10"), QStringLiteral("plain"), QStringLiteral("Expr=a=b"),
                            QStringLiteral("=anon"), QStringLiteral("Empty=")});
    struct Case { int index; const char* name; const char* value; };
    // The first separator splits the item, so the value of "Expr" may itself contain "=". An item
    // without a separator has neither name nor value.
    const Case cases[] = {{0, "DC1", "10"}, {1, "", ""}, {2, "Expr", "a=b"}, {3, "", "anon"}, {4, "Empty", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(l.Names(c.index), QString::fromUtf8(c.name)) << c.index;
        EXPECT_EQ(l.ValueFromIndex(c.index), QString::fromUtf8(c.value)) << c.index;
    }
    EXPECT_EQ(l.IndexOfName(QStringLiteral("dc1")), 0);
    EXPECT_EQ(l.Values(QStringLiteral("EXPR")), QStringLiteral("a=b"));
    // An empty value alone does not tell whether a name exists, since "Empty" also yields one;
    // IndexOfName returning -1 does.
    EXPECT_EQ(l.Values(QStringLiteral("plain")), QString());
    EXPECT_EQ(l.IndexOfName(QStringLiteral("plain")), -1);

    l.SetValue(QStringLiteral("dc1"), QStringLiteral("20"));        // replaces in place under the given name
    EXPECT_EQ(l[0], QStringLiteral("dc1=20"));
    l.SetValue(QStringLiteral("New"), QStringLiteral("1"));
    EXPECT_EQ(l[l.Count() - 1], QStringLiteral("New=1"));
    l.SetValue(QStringLiteral("expr"), QString());                   // an empty value deletes the item
    EXPECT_EQ(l.IndexOfName(QStringLiteral("Expr")), -1);
    // Five items at the start, one replaced, one added and one deleted leave five.
    EXPECT_EQ(l.Count(), 5);

    TStringList colon;
    // With ":" as separator, "=" is ordinary text and stays in the value.
    colon.NameValueSeparator = u':';
    colon.SetValue(QStringLiteral("k"), QStringLiteral("v=w"));
    EXPECT_EQ(colon.Text(), QStringLiteral("k:v=w\r\n"));
    EXPECT_EQ(colon.Values(QStringLiteral("K")), QStringLiteral("v=w"));

    TStringList sorted;
    sorted.SetSorted(true);
    sorted.SetValue(QStringLiteral("b"), QStringLiteral("1"));
    sorted.SetValue(QStringLiteral("a"), QStringLiteral("2"));
    // Replacing has to work on a sorted list too, although SetString is refused there; the old
    // "b=1" must disappear and the order must hold.
    sorted.SetValue(QStringLiteral("b"), QStringLiteral("3"));
    EXPECT_EQ(sorted.toQStringList(), QStringList({QStringLiteral("a=2"), QStringLiteral("b=3")}));
}

TEST(TStringList, TextSplitsOnEveryLineBreak)
{
    struct Case { const char* text; QStringList lines; };
    // A break ends a line rather than separating two, so "a\r\n" is one line and a lone break is
    // one empty line. Empty text gives no lines at all.
    const Case cases[] = {
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n", {"a"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"", {}},
        {" x \r\n", {" x "}},
    };
    for (const auto& c : cases) {
        TStringList l;
        l.SetText(QString::fromUtf8(c.text));
        EXPECT_EQ(l.toQStringList(), c.lines) << c.text;
    }
    TStringList l = listOf({QStringLiteral("a"), QString(), QStringLiteral("b")});
    // Every item is followed by the line break, including the last, which lets an empty item
    // survive being read back.
    EXPECT_EQ(l.Text(), QStringLiteral("a\r\n\r\nb\r\n"));
    l.LineBreak = QStringLiteral("\n");
    EXPECT_EQ(l.Text(), QStringLiteral("a\n\nb\n"));
    EXPECT_EQ(TStringList().Text(), QString());
}

struct DelimCase { QStringList items; const char* text; };

TEST(TStringList, CommaTextQuotesWhereNeededAndReadsBack)
{
    // Blanks, control characters, commas and double quotes force quoting. A single empty item is
    // written as a pair of quotes, because an empty text already stands for an empty list; between
    // commas an empty item needs none.
    const DelimCase cases[] = {
        {{"a", "b", "c"}, "a,b,c"},
        {{"a b", "c"}, "\"a b\",c"},
        {{"x,y", "say \"hi\""}, "\"x,y\",\"say \"\"hi\"\"\""},
        {{"a", "", "b"}, "a,,b"},
        {{""}, "\"\""},
        {{}, ""},
        {{"tab\there"}, "\"tab\there\""},
        {{"it's"}, "it's"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(listOf(c.items).CommaText(), text) << c.text;
        TStringList back;
        back.SetCommaText(text);
        EXPECT_EQ(back.toQStringList(), c.items) << c.text;
    }
}

TEST(TStringList, CommaTextReading)
{
    // Reading is more lenient than writing, so these texts would not come back in the same form.
    // Blanks alone give no items, while a trailing comma does add one.
    const DelimCase cases[] = {
        {{"a", "b", "c"}, " a , b ,c "},   // blanks around items go
        {{"a", "b"}, "a b"},               // a blank also splits
        {{"a", ""}, "a,"},                 // a trailing delimiter adds an empty item
        {{"a b", "c"}, "\"a b\"c"},        // text after a closing quote starts the next item
        {{"open, end"}, "\"open, end"},    // an unclosed quote runs to the end
        {{"a\"b"}, "a\"b"},                // a quote inside an item is literal
        {{}, "   "},
    };
    for (const auto& c : cases) {
        TStringList l;
        l.SetCommaText(QString::fromUtf8(c.text));
        EXPECT_EQ(l.toQStringList(), c.items) << c.text;
    }
}

TEST(TStringList, DelimitedTextWithOwnDelimiterAndStrictness)
{
    TStringList l = listOf({QStringLiteral("a b"), QStringLiteral("c;d"), QStringLiteral("e'f")});
    l.Delimiter = u';';
    l.QuoteChar = u'\'';
    EXPECT_EQ(l.DelimitedText(), QStringLiteral("'a b';'c;d';'e''f'"));
    // In strict mode only the delimiter separates items, so "a b" no longer needs quotes; items
    // containing the delimiter or the quote character still do.
    l.StrictDelimiter = true;
    EXPECT_EQ(l.DelimitedText(), QStringLiteral("a b;'c;d';'e''f'"));
    EXPECT_EQ(l.CommaText(), QStringLiteral("\"a b\",c;d,e'f"));   // comma text keeps its own rules

    struct Case { bool strict; const char* text; QStringList items; };
    const Case cases[] = {
        {false, "a b;c", {"a", "b", "c"}},
        {true, "a b;c", {"a b", "c"}},
        {true, " a ; b ", {" a ", " b "}},
        {true, "'x;y';z", {"x;y", "z"}},
        {true, "a;", {"a", ""}},
        {false, "'it''s';x", {"it's", "x"}},
    };
    for (const auto& c : cases) {
        TStringList r;
        // The fields are read while the text is being split, so they must be set before
        // SetDelimitedText.
        r.Delimiter = u';';
        r.QuoteChar = u'\'';
        r.StrictDelimiter = c.strict;
        r.SetDelimitedText(QString::fromUtf8(c.text));
        EXPECT_EQ(r.toQStringList(), c.items) << c.text << " strict " << c.strict;
    }
}

TEST(TStringList, ObjectsTravelWithTheirItems)
{
    // The list holds bare pointers, compared here by address; both variables are declared before
    // the lists and so outlive them.
    int one = 1, two = 2;
    TStringList l;
    l.AddObject(QStringLiteral("b"), &two);
    l.AddObject(QStringLiteral("a"), &one);
    l.Sort();
    EXPECT_EQ(l.Objects(0), &one);
    EXPECT_EQ(l.Objects(1), &two);
    // The swap carries the objects along with the strings, giving b, a with two, one; Assign then
    // copies the same pointers.
    l.Exchange(0, 1);
    EXPECT_EQ(l.Objects(0), &two);
    TStringList copy;
    copy.Assign(l);
    EXPECT_EQ(copy.Objects(1), &one);
    // Adding a list to itself must take the original two items only; a loop that checked the
    // growing count would never end.
    copy.AddStrings(copy);
    EXPECT_EQ(copy.toQStringList(),
              QStringList({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}));
}

}  // namespace
