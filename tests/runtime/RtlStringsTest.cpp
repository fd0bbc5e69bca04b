/*
 * Pins down the string helpers with tables of inputs and expected results, most of them at the
 * edges: indexes outside the string, empty arguments, negative counts and unclosed quotes.
 * Positions in strings count from 1 and 0 means not found, whereas lookups in a list count from 0
 * and return -1. Delete, Insert, SetLength and ExtractQuotedStr change the string passed to them,
 * so their tests build a fresh one for each case. The remaining helpers are checked by their
 * return value alone.
 */
#include "RtlStrings.h"

#include <gtest/gtest.h>

namespace {

// The index counts from 1, as the functions under test do, so {"abcdef", 2, 3} starts at "b".
struct CopyCase { const char* s; int index; int count; const char* expected; };

TEST(RtlStrings, CopyClampsIndexAndCount)
{
    // An index below 1 is raised to 1 without shortening the count: -5 with count 2 still gives
    // "ab". A count that runs past the end is cut, and an index past the end gives an empty
    // string.
    const CopyCase cases[] = {
        {"abcdef", 2, 3, "bcd"},   {"abcdef", 0, 2, "ab"},     {"abcdef", -5, 2, "ab"},
        {"abcdef", 5, 10, "ef"},   {"abcdef", 7, 1, ""},       {"abcdef", 6, 1, "f"},
        {"abcdef", 2, 0, ""},      {"abcdef", 2, -1, ""},      {"", 1, 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Copy(QString::fromUtf8(c.s), c.index, c.count), QString::fromUtf8(c.expected))
            << c.s << " " << c.index << " " << c.count;
    // Without a count, Copy runs to the end of the string.
    EXPECT_EQ(Copy(QStringLiteral("abcdef"), 3), QStringLiteral("cdef"));
    EXPECT_EQ(MidStr(QStringLiteral("abcdef"), 0, 3), QStringLiteral("abc"));
    EXPECT_EQ(LeftStr(QStringLiteral("abc"), 9), QStringLiteral("abc"));
    EXPECT_EQ(RightStr(QStringLiteral("abcdef"), 2), QStringLiteral("ef"));
    EXPECT_EQ(RightStr(QStringLiteral("abc"), 9), QStringLiteral("abc"));
    EXPECT_EQ(RightStr(QStringLiteral("abc"), -1), QString());
}

TEST(RtlStrings, PosAndPosExAreOneBased)
{
    struct Case { const char* sub; const char* s; int offset; int expected; };
    // The result counts from the start of the string, not from the offset: searching "abcabc" from
    // 4 finds the second "c" at 6. An offset of 0 or one past the end finds nothing, and neither
    // does an empty search string.
    const Case cases[] = {
        {"c", "abcabc", 1, 3}, {"c", "abcabc", 4, 6}, {"c", "abcabc", 7, 0}, {"c", "abcabc", 0, 0},
        {"x", "abc", 1, 0},    {"", "abc", 1, 0},     {"abc", "abc", 1, 1},  {"abcd", "abc", 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosEx(QString::fromUtf8(c.sub), QString::fromUtf8(c.s), c.offset), c.expected)
            << c.sub << " in " << c.s << " from " << c.offset;
    EXPECT_EQ(Pos(QStringLiteral("b"), QStringLiteral("abcb")), 2);
    EXPECT_EQ(Pos(QStringLiteral("B"), QStringLiteral("abcb")), 0);
}

TEST(RtlStrings, DeleteAndInsertOutOfRange)
{
    struct DelCase { int index; int count; const char* expected; };
    // Unlike Copy, Delete does not raise a low index: {0, 2} leaves the string alone instead of
    // removing "ab". Only a count that is too large is cut, so {5, 99} removes "ef".
    const DelCase dels[] = {
        {2, 2, "adef"}, {0, 2, "abcdef"}, {7, 1, "abcdef"}, {5, 99, "abcd"}, {1, 0, "abcdef"}, {1, -3, "abcdef"},
    };
    for (const auto& c : dels) {
        QString s = QStringLiteral("abcdef");
        Delete(s, c.index, c.count);
        EXPECT_EQ(s, QString::fromUtf8(c.expected)) << c.index << " " << c.count;
    }
    struct InsCase { int index; const char* expected; };
    // Insert does pull its index into range, so 0 and -3 insert at the front and 99 appends. Code
    // that moves between Delete and Insert with the same index must allow for this difference.
    const InsCase ins[] = {{1, "XYabc"}, {2, "aXYbc"}, {4, "abcXY"}, {0, "XYabc"}, {-3, "XYabc"}, {99, "abcXY"}};
    for (const auto& c : ins) {
        QString s = QStringLiteral("abc");
        Insert(QStringLiteral("XY"), s, c.index);
        EXPECT_EQ(s, QString::fromUtf8(c.expected)) << c.index;
    }
    QString s = QStringLiteral("abc");
    // Growing pads with U+0000 characters, not blanks, so the added part counts towards the length
    // and takes part in comparisons.
    SetLength(s, 5);
    EXPECT_EQ(s, QStringLiteral("abc") + QChar(0) + QChar(0));
    SetLength(s, 2);
    EXPECT_EQ(s, QStringLiteral("ab"));
}

TEST(RtlStrings, TrimRemovesControlCharsAndBlanks)
{
    // Trimming stops at the first character above the blank from either side. The 0x1F and the
    // blank near the end survive because DEL stands behind them.
    const QString padded = QStringLiteral("\t\r\n \x01 a b\x1f \x7f");
    EXPECT_EQ(Trim(padded), QStringLiteral("a b\x1f \x7f"));   // DEL (127) is above ' ' and stays
    EXPECT_EQ(TrimLeft(QStringLiteral("  a  ")), QStringLiteral("a  "));
    EXPECT_EQ(TrimRight(QStringLiteral("  a  ")), QStringLiteral("  a"));
    EXPECT_EQ(Trim(QStringLiteral(" \t ")), QString());
    EXPECT_EQ(Trim(QStringLiteral("\u00a0a\u00a0")), QStringLiteral("\u00a0a\u00a0"));   // no-break space is kept
}

TEST(RtlStrings, CaseConversionAndComparison)
{
    // The plain functions change only the letters a to z, leaving "Ä" and "é" as they are; the
    // Ansi variants convert those as well.
    const QString mixed = QStringLiteral("aÄz_é");
    EXPECT_EQ(UpperCase(mixed), QStringLiteral("AÄZ_é"));
    EXPECT_EQ(LowerCase(mixed), QStringLiteral("aÄz_é"));
    EXPECT_EQ(AnsiUpperCase(mixed), QStringLiteral("AÄZ_É"));
    EXPECT_EQ(AnsiLowerCase(mixed), QStringLiteral("aäz_é"));
    // The "ß" stays one character instead of becoming "SS", so indexes computed on the original
    // also fit the converted string.
    EXPECT_EQ(AnsiUpperCase(QStringLiteral("straße")).size(), 6);   // positions stay valid

    EXPECT_EQ(CompareText(QStringLiteral("ABC"), QStringLiteral("abc")), 0);
    EXPECT_NE(CompareText(QStringLiteral("Ä"), QStringLiteral("ä")), 0);
    // The direction of folding decides this order: "_" (95) lies above "Z" (90) but below "z"
    // (122), so folding to lower case would reverse the result.
    EXPECT_GT(CompareText(QStringLiteral("a_"), QStringLiteral("AZ")), 0);   // letters fold to upper case
    EXPECT_LT(CompareText(QStringLiteral("ab"), QStringLiteral("ABC")), 0);
    EXPECT_TRUE(SameText(QStringLiteral("Key"), QStringLiteral("KEY")));
    // CompareStr goes by character code, 66 for "B" against 97 for "a". AnsiCompareStr below
    // orders like a dictionary instead: "a" before "A", and both before "b".
    EXPECT_LT(CompareStr(QStringLiteral("B"), QStringLiteral("a")), 0);
    EXPECT_TRUE(AnsiSameText(QStringLiteral("Ä"), QStringLiteral("ä")));
    EXPECT_LT(AnsiCompareStr(QStringLiteral("a"), QStringLiteral("A")), 0);
    EXPECT_LT(AnsiCompareStr(QStringLiteral("A"), QStringLiteral("b")), 0);
    EXPECT_TRUE(ContainsText(QStringLiteral("Hello World"), QStringLiteral("WORLD")));
    // An empty search text counts as not contained, in line with Pos and PosEx returning 0 for it.
    EXPECT_FALSE(ContainsText(QStringLiteral("Hello"), QString()));
    EXPECT_TRUE(StartsText(QStringLiteral("HE"), QStringLiteral("hello")));
    EXPECT_FALSE(StartsStr(QStringLiteral("HE"), QStringLiteral("hello")));
    EXPECT_TRUE(EndsText(QStringLiteral("LO"), QStringLiteral("hello")));
    // These results are list indexes from 0, so 0 means the first entry here and not a failed
    // search.
    EXPECT_EQ(IndexText(QStringLiteral("B"), {QStringLiteral("a"), QStringLiteral("b")}), 1);
    EXPECT_EQ(IndexStr(QStringLiteral("B"), {QStringLiteral("a"), QStringLiteral("b")}), -1);
}

TEST(RtlStrings, StringReplaceNeverRescansReplacedText)
{
    struct Case { const char* s; const char* from; const char* to; int flags; const char* expected; };
    // Matches are taken from the original text only: "aaa" with "a" to "aa" gives six letters and
    // stops, and "aaaa" with "aa" to "a" gives "aa", which is not reduced again. Without
    // rfReplaceAll just the first match changes, and rfIgnoreCase affects which match that is: "B"
    // at 2 instead of "b" at 5.
    const Case cases[] = {
        {"aaa", "a", "aa", rfReplaceAll, "aaaaaa"},
        {"aaaa", "aa", "a", rfReplaceAll, "aa"},
        {"abcabc", "b", "X", rfNone, "aXcabc"},
        {"aBcAbC", "b", "X", rfReplaceAll, "aBcAXC"},
        {"aBcAbC", "b", "X", rfReplaceAll | rfIgnoreCase, "aXcAXC"},
        {"aBcAbC", "b", "X", rfIgnoreCase, "aXcAbC"},
        {"ÄäÄ", "ä", "-", rfReplaceAll | rfIgnoreCase, "---"},
        {"abc", "", "X", rfReplaceAll, "abc"},
        {"abc", "abc", "", rfReplaceAll, ""},
        {"x''y", "'", "''", rfReplaceAll, "x''''y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringReplace(QString::fromUtf8(c.s), QString::fromUtf8(c.from), QString::fromUtf8(c.to), c.flags),
                  QString::fromUtf8(c.expected))
            << c.s << " " << c.from << "->" << c.to << " flags " << c.flags;
}

TEST(RtlStrings, QuotingRoundTrips)
{
    struct Case { const char* plain; const char* quoted; };
    // Each inner quote is doubled and one is added at either end, so two quotes become 2 * 2 + 2 =
    // 6. An empty string still gives a pair of quotes.
    const Case cases[] = {{"it's", "'it''s'"}, {"", "''"}, {"''", "''''''"}, {"a b", "'a b'"}};
    for (const auto& c : cases) {
        const QString plain = QString::fromUtf8(c.plain), quoted = QString::fromUtf8(c.quoted);
        EXPECT_EQ(QuotedStr(plain), quoted);
        EXPECT_EQ(AnsiDequotedStr(quoted, u'\''), plain);
    }
    EXPECT_EQ(AnsiQuotedStr(QStringLiteral("say \"hi\""), u'"'), QStringLiteral("\"say \"\"hi\"\"\""));
}

TEST(RtlStrings, DequoteAndExtractQuoted)
{
    struct Case { const char* s; const char* dequoted; };
    const Case cases[] = {
        {"abc", "abc"},          // not quoted: unchanged
        {"'abc", "'abc"},        // no closing quote: unchanged
        {"abc'", "abc'"},
        {"'a''b'", "a'b"},
        {"'ab'cd", "ab"},        // a quoted part followed by more text gives the quoted part
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiDequotedStr(QString::fromUtf8(c.s), u'\''), QString::fromUtf8(c.dequoted)) << c.s;

    // ExtractQuotedStr removes what it has read from its argument, so repeated calls can walk
    // through a text. The doubled quote inside becomes one, and the text after the closing quote
    // stays behind.
    QString s = QStringLiteral("\"a\"\"b\" rest");
    EXPECT_EQ(ExtractQuotedStr(s, u'"'), QStringLiteral("a\"b"));
    EXPECT_EQ(s, QStringLiteral(" rest"));
    QString unquoted = QStringLiteral("plain");
    // Without a leading quote nothing is consumed; a loop that waits for the string to become
    // empty would not advance here.
    EXPECT_EQ(ExtractQuotedStr(unquoted, u'"'), QString());
    EXPECT_EQ(unquoted, QStringLiteral("plain"));
    // An unclosed quote yields everything up to the end and empties the argument, whereas
    // AnsiDequotedStr returns such a string unchanged.
    QString open = QStringLiteral("\"never closed");
    EXPECT_EQ(ExtractQuotedStr(open, u'"'), QStringLiteral("never closed"));
    EXPECT_EQ(open, QString());
}

TEST(RtlStrings, LineBreaksAndWrapping)
{
    // CR LF counts as one break, but LF followed by CR counts as two, hence the empty line between
    // "d" and "e".
    EXPECT_EQ(AdjustLineBreaks(QStringLiteral("a\nb\rc\r\nd\n\re")), QStringLiteral("a\r\nb\r\nc\r\nd\r\n\r\ne"));
    // A break goes after a blank or hyphen, and that character stays at the end of its line, so
    // removing the inserted breaks restores the text.
    EXPECT_EQ(WrapText(QStringLiteral("aaa bbb ccc"), 5), QStringLiteral("aaa \r\nbbb \r\nccc"));
    EXPECT_EQ(WrapText(QStringLiteral("aaa-bbb"), 5), QStringLiteral("aaa-\r\nbbb"));
    EXPECT_EQ(WrapText(QStringLiteral("'a b c d' e"), 3), QStringLiteral("'a b c d' \r\ne"));   // quotes never break
    EXPECT_EQ(WrapText(QStringLiteral("abcdefgh"), 3), QStringLiteral("abcdefgh"));          // nowhere to break
    // A break already in the text restarts the column count: "cd ef" is measured on its own and
    // exceeds 4, while "ab" does not.
    EXPECT_EQ(WrapText(QStringLiteral("ab\r\ncd ef"), 4), QStringLiteral("ab\r\ncd \r\nef"));
}

TEST(RtlStrings, Delimiters)
{
    // The first argument is a set of characters, not a substring: the last "." or "/" in "a/b.c.d"
    // is the dot at 6.
    EXPECT_EQ(LastDelimiter(QStringLiteral("./"), QStringLiteral("a/b.c.d")), 6);
    EXPECT_EQ(LastDelimiter(QStringLiteral(";"), QStringLiteral("abc")), 0);
    EXPECT_TRUE(IsDelimiter(QStringLiteral(",;"), QStringLiteral("a;b"), 2));
    // Indexes 0 and 4 lie just outside the three characters and give false instead of reading out
    // of range.
    EXPECT_FALSE(IsDelimiter(QStringLiteral(",;"), QStringLiteral("a;b"), 0));
    EXPECT_FALSE(IsDelimiter(QStringLiteral(",;"), QStringLiteral("a;b"), 4));
}

TEST(RtlStrings, FileNamesAcceptBothSeparators)
{
    struct Case { const char* path; const char* name; const char* filePath; const char* dir; const char* ext; };
    // Only the last dot after the last separator starts an extension, so "dir.d/file" has none.
    // The directory loses its trailing separator except at the root, where "/" would otherwise
    // become empty.
    const Case cases[] = {
        {"C:\\data\\rep.v1.txt", "rep.v1.txt", "C:\\data\\", "C:\\data", ".txt"},
        {"/home/u/file", "file", "/home/u/", "/home/u", ""},
        {"dir.d/file", "file", "dir.d/", "dir.d", ""},
        {"mixed\\sub/x.y", "x.y", "mixed\\sub/", "mixed\\sub", ".y"},
        {"/root.txt", "root.txt", "/", "/", ".txt"},
        {"plain", "plain", "", "", ""},
    };
    for (const auto& c : cases) {
        const QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(ExtractFileName(p), QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(ExtractFilePath(p), QString::fromUtf8(c.filePath)) << c.path;
        EXPECT_EQ(ExtractFileDir(p), QString::fromUtf8(c.dir)) << c.path;
        EXPECT_EQ(ExtractFileExt(p), QString::fromUtf8(c.ext)) << c.path;
    }
    EXPECT_EQ(ChangeFileExt(QStringLiteral("a.b\\c.txt"), QStringLiteral(".xml")), QStringLiteral("a.b\\c.xml"));
    // The dot in "a.b" belongs to the directory, so the new extension is appended to "c" rather
    // than replacing "b/c".
    EXPECT_EQ(ChangeFileExt(QStringLiteral("a.b/c"), QStringLiteral(".xml")), QStringLiteral("a.b/c.xml"));
    EXPECT_EQ(ChangeFileExt(QStringLiteral("c.txt"), QString()), QStringLiteral("c"));
    // A missing separator is added as "/", but an existing backslash is accepted as it is and not
    // doubled.
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("/tmp")), QStringLiteral("/tmp/"));
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("C:\\tmp\\")), QStringLiteral("C:\\tmp\\"));
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QStringLiteral("/tmp/")), QStringLiteral("/tmp"));
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QStringLiteral("C:\\tmp\\")), QStringLiteral("C:\\tmp"));
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QStringLiteral("/tmp")), QStringLiteral("/tmp"));
}

TEST(RtlStrings, RepeatAndReverse)
{
    EXPECT_EQ(StringOfChar(u'-', 3), QStringLiteral("---"));
    // A negative count gives an empty string, the same as a count of zero does for DupeString.
    EXPECT_EQ(StringOfChar(u'-', -1), QString());
    EXPECT_EQ(DupeString(QStringLiteral("ab"), 3), QStringLiteral("ababab"));
    EXPECT_EQ(DupeString(QStringLiteral("ab"), 0), QString());
    EXPECT_EQ(ReverseString(QStringLiteral("abc")), QStringLiteral("cba"));
}

}  // namespace
