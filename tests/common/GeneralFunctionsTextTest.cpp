// Text helpers of the settings object: fields, padding, replacing, removing and the checks.
#include "uGeneralFunctions.h"

#include <gtest/gtest.h>
#include <vector>

#include "RtlFormat.h"
#include "cds/ClientDataSet.h"

namespace {

using GF = TGeneralFunctions;

// One table serves two overloads, with sep choosing between them, so no row can test an empty
// separator; that case has its own assertion after the loop.
struct FieldCase {
    QString src;
    int pos;
    QString sep;   // "" means the comma overload
    QString expected;
};

// Positions before the first field or past the last give empty text, just as an empty field does.
// Blanks are kept. A longer separator is matched from the left, so x|||y splits at the first two
// bars and leaves "|y".
TEST(GfTextFields, NthFieldIsOneBasedAndEmptyWhenMissing) {
    const FieldCase cases[] = {
        {"a,b,,d", 3, "", ""},         {"a,b,,d", 4, "", "d"},         {"a,b,,d", 0, "", ""},
        {"a,b,,d", 5, "", ""},         {"", 1, "", ""},             {" a , b", 2, "", " b"},
        {"a,", 2, "", ""},             {"x||y||z", 2, "||", "y"},   {"x||y||z", 3, "||", "z"},
        {"x|||y", 2, "||", "|y"},      {"a;b;c", 3, ";", "c"},      {"a;b", 1, ";", "a"},
    };
    for (const auto& c : cases) {
        const QString got = c.sep.isEmpty() ? GF::GetNthString(c.src, c.pos)
                                            : GF::GetNthString(c.src, c.pos, c.sep);
        EXPECT_EQ(got, c.expected) << c.src.toStdString() << " #" << c.pos;
    }
    EXPECT_EQ(GF::GetNthString("a;b;c", 2, QChar(u';')), "b");
    EXPECT_EQ(GF::GetNthString("a;b;c", 2, QString()), "");
    EXPECT_EQ(GF::GetNthString("a;b;c", -1, QChar(u';')), "");
}

// A trailing delimiter adds no item, so "a," gives one item, while leading and doubled delimiters
// do add empty ones. The delimiter is matched as a whole: ",," does not split at a single comma.
TEST(GfTextFields, SplitStringKeepsEmptyItemsButNoTrailingEmptyOne) {
    const struct {
        QString s, delim;
        QStringList expected;
    } cases[] = {
        {"a,b", ",", {"a", "b"}},      {"a,", ",", {"a"}},          {",a", ",", {"", "a"}},
        {"a,,b", ",", {"a", "", "b"}}, {"", ",", {}},                {"a,b", ",,", {"a,b"}},
        {"a;b", ";", {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GF::SplitString(c.s, c.delim)->toQStringList(), c.expected) << c.s.toStdString();
}

// An empty separator stands for the comma. The scan ends at the first empty field, so the b of
// "a,,b" is not reached. A quote inside a field is doubled, as in a Pascal or SQL literal.
TEST(GfTextFields, QuotedFieldsStopAtFirstEmptyField) {
    EXPECT_EQ(GF::GetQuotedStr("a;b", ";"), "'a','b'");
    EXPECT_EQ(GF::GetQuotedStr("a,,b", ""), "'a'");
    EXPECT_EQ(GF::GetQuotedStr("O'Neil,x", ""), "'O''Neil','x'");
    EXPECT_EQ(GF::GetQuotedStr("x||y", "||"), "'x','y'");
    EXPECT_EQ(GF::GetQuotedStr("", ","), "");
}

// The text is split at its first equals sign, so the right side of name = va=lue keeps the second
// one. Both sides are trimmed. Without an equals sign the whole text counts as the right side, and
// a side other than lower-case l or r gives empty text.
TEST(GfTextFields, ValueFromNameValueText) {
    const struct {
        QString in, side, expected;
    } cases[] = {
        {" name = va=lue ", "r", "va=lue"}, {" name = value ", "l", "name"}, {" plain ", "r", "plain"},
        {" plain ", "l", ""},               {"a=b", "R", ""},                {"a=b", "x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GF::GetValueFromStringList(c.in, c.side), c.expected) << c.in.toStdString() << c.side.toStdString();
}

TEST(GfTextFields, CountsAndPositions) {
    EXPECT_EQ(GF::CountNumberOfComma("a,b,,c"), 3);
    EXPECT_EQ(GF::CountNumberOfComma(""), 0);
    EXPECT_EQ(GF::GetSeperatorCount("a;b;c", u';'), 2);
    // Positions count from 1, which leaves 0 free to mean not found: in a\b\c the last backslash
    // is character 4.
    EXPECT_EQ(GF::PosOfLastSeperator("a\\b\\c", "\\"), 4);
    EXPECT_EQ(GF::PosOfLastSeperator("abc", "\\"), 0);
    EXPECT_EQ(GF::PosOfLastSeperator("a||b", "||"), 0);

    // Matches do not overlap, so "aaa" holds "aa" once. An empty search text counts as 0 matches,
    // not as one between each pair of characters.
    const struct {
        QString sub, src;
        bool cs;
        int expected;
    } cases[] = {
        {"aa", "aaaa", true, 2}, {"aa", "aaa", true, 1}, {"AB", "abAB", true, 1},
        {"AB", "abAB", false, 2}, {"", "abc", true, 0}, {"x", "", false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GF::SubStringOccurences(c.sub, c.src, c.cs), c.expected)
            << c.sub.toStdString() << " in " << c.src.toStdString();
}

TEST(GfTextFields, ReadFileNameSplitsBeforeTheLastCharacter) {
    const struct {
        QString in, name, folder;
    } cases[] = {
        {"report.fr3", "report.fr3", "<unchanged>"},
        {"c:\\dir\\", "dir\\", "c:\\"},
        {"c:\\a\\b.txt", "b.txt", "c:\\a\\"},
        {"/home/u/x.ini", "x.ini", "/home/u/"},
        {"dir\\", "", "<unchanged>"},
    };
    for (const auto& c : cases) {
        // The marker is set anew for each row to show whether the call wrote the folder at all:
        // without a split it stays as the caller had it.
        QString folder = "<unchanged>";
        EXPECT_EQ(GF::ReadFileName(c.in, folder), c.name) << c.in.toStdString();
        EXPECT_EQ(folder, c.folder) << c.in.toStdString();
    }
}

TEST(GfTextPadding, PadsButNeverCuts) {
    EXPECT_EQ(GF::Pad("abc", 2, u' '), "abc");
    EXPECT_EQ(GF::Pad("ab", 4, u'*'), "ab**");
    EXPECT_EQ(GF::RightPad("ab", 3, u'x'), "abx");
    EXPECT_EQ(GF::RightPad("abcd", 3, u'x'), "abcd");
    EXPECT_EQ(GF::LeftPad("7", 3, u'0'), "007");
    EXPECT_EQ(GF::LeftPad("1234", 3, u'0'), "1234");
    EXPECT_EQ(GF::LeftPad("", 2, u'0'), "00");
    EXPECT_EQ(GF::AddString("ab", 3), "ababab");
    EXPECT_EQ(GF::AddString("ab", 0), "");
    // A count below zero is treated like zero and does not raise.
    EXPECT_EQ(GF::RepeatString("-", -2), "");
    EXPECT_EQ(GF::RepeatString("-", 2), "--");
}

// The search goes on behind the inserted text. Replacing a with ab in "aaa" would otherwise never
// end, and "aaaa" with aa to a would shrink further than "aa". An empty search text leaves the
// string as it is.
TEST(GfTextReplace, FindAndReplaceNeverRescansInsertedText) {
    const struct {
        QString s, find, repl, expected;
    } cases[] = {
        {"aaa", "a", "ab", "ababab"}, {"abcabc", "bc", "", "aa"}, {"Aa", "a", "x", "Ax"},
        {"abc", "", "x", "abc"},      {"abc", "z", "y", "abc"},   {"aaaa", "aa", "a", "aa"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GF::FindAndReplace(c.s, c.find, c.repl), c.expected) << c.s.toStdString();
}

TEST(GfTextReplace, RemovingCharacters) {
    EXPECT_EQ(GF::RemoveSpecificChar(u'-', "a-b--c"), "abc");
    EXPECT_EQ(GF::RemoveAmpherSand("&Save && Close"), "Save  Close");
    EXPECT_EQ(GF::RemoveSlash("01/02/2024"), "01022024");
    // The blank alone is removed here; a tab stays.
    EXPECT_EQ(GF::RemoveSpace(" a b\tc "), "ab\tc");
    // The ends are trimmed of tabs and line breaks as well, but inside the text just runs of
    // blanks shrink to one, so two tabs in the middle remain.
    const struct {
        QString in, expected;
    } spaces[] = {{"  a   b  ", "a b"}, {"\ta  b\r\n", "a b"}, {"a\t\tb", "a\t\tb"}, {"   ", ""}};
    for (const auto& c : spaces) {
        EXPECT_EQ(GF::RemoveExtraSpaces(c.in), c.expected);
        EXPECT_EQ(GF::TrimToSingleSpace(c.in), c.expected);
    }
    EXPECT_EQ(GF::ReplaceSpecialChars("a b-c_1.Z\t"), "abc_1Z\t");
}

TEST(GfTextReplace, FileNameTokensAndMarkup) {
    EXPECT_EQ(GF::ReplaceInvalidFileNameChars("a/b:c"), "a~fsl~b~cln~c");
    EXPECT_EQ(GF::ReplaceInvalidFileNameChars("/\\:*?\"<>|"),
              "~fsl~~bsl~~cln~~ast~~que~~dq~~lt~~gt~~pipe~");
    EXPECT_EQ(GF::ReplaceInvalidFileNameChars("plain name.txt"), "plain name.txt");
    EXPECT_EQ(GF::FormatXmlString("a&b'c\"d<e>"), "a&amp;b&apos;c&quot;d<e>");
    // The ampersand is escaped even where it already begins an entity, so the function must be
    // applied once to raw text; a second pass changes the result.
    EXPECT_EQ(GF::FormatXmlString("&amp;"), "&amp;amp;");
    EXPECT_EQ(GF::DoubleQuotedStr("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(GF::DoubleQuotedStr(""), "\"\"");
}

// Outer blanks are trimmed before the check, so "  ab  " passes while "a b" fails. Letters mean
// the ASCII ones, and empty text passes because it holds nothing outside the set.
TEST(GfTextChecks, AlphaNumericSets) {
    const struct {
        QString s;
        bool expected;
    } cases[] = {{"abc_XYZ09", true}, {"  ab  ", true}, {"", true}, {"a b", false}, {"a-b", false}, {"é", false}};
    for (const auto& c : cases) EXPECT_EQ(GF::IsAlphaNumeric(c.s), c.expected) << c.s.toStdString();

    // The second argument replaces the standard set of allowed characters, and letter case is
    // ignored when looking a character up in it.
    EXPECT_TRUE(GF::IsAlphaNumeric(" ABC ", "abc"));
    EXPECT_FALSE(GF::IsAlphaNumeric("abd", "abc"));
}

// The underscore counts as a letter, so "_1" meets both conditions. A blank or hyphen fails the
// text even when a letter and a digit are present.
TEST(GfTextChecks, PasswordRuleNeedsLetterAndDigit) {
    const struct {
        QString s;
        bool expected;
    } cases[] = {{"abc123", true}, {"ABC123", true}, {"_1", true},    {"abc", false},
                 {"123", false},   {"ab c1", false}, {"", false},     {"ab-c1", false}};
    for (const auto& c : cases) EXPECT_EQ(GF::AlphaNumericCheck(c.s), c.expected) << c.s.toStdString();
}

// The rejected rows include a domain that starts or ends with a dot, two dots in a row, a domain
// without a dot, a second or absent @ sign, and a blank.
TEST(GfTextChecks, EmailAddresses) {
    const struct {
        QString s;
        bool expected;
    } cases[] = {
        {"john.doe@example.com", true}, {"John-Doe_1@Mail.Example.org", true}, {"@abc.de", true},
        {"a@b.c", false},               {"a@ab.c", false},                     {"a@.abc.de", false},
        {"a@abc.de.", false},           {"a..b@abc.de", false},                {"a@abcde", false},
        {"abc.de", false},              {"a@b@abc.de", false},                 {"a b@abc.de", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(GF::IsValidEmailid(c.s), c.expected) << c.s.toStdString();
}

// The mask must cover the whole value, so *.txt refuses notes.txt.bak. Letter case is ignored,
// also within sets. A question mark takes exactly one character and a star may take none. A set
// without its closing bracket matches nothing, and an empty mask fits empty text alone.
TEST(GfTextChecks, FileNameMasks) {
    const struct {
        QString mask, value;
        bool expected;
    } cases[] = {
        {"*.txt", "notes.TXT", true}, {"*.txt", "notes.txt.bak", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},         {"[a-c]*", "Beta", true},          {"[!a-c]*", "beta", false},
        {"[!a-c]*", "delta", true},   {"[xyz]1", "y1", true},            {"*", "", true},
        {"a*b*c", "aXXbYYc", true},   {"a*b*c", "aXXbYY", false},        {"[a-c", "a", false},
        {"", "", true},               {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GF::CheckMatch(c.mask, c.value), c.expected) << c.mask.toStdString() << " ~ " << c.value.toStdString();
}

// Masks of many stars: a hundred thousand of them, or a mask that fails only at its last
// character after forty stars, are decided at once and without running the stack out.
TEST(GfTextChecks, MasksOfManyStarsAreDecidedWithoutRecursion) {
    const int kMany = 100'000;
    const QString as = QString(kMany, u'a');
    // The mask of forty stars ending in b cannot match sixty a's, but a matcher that tried each
    // placement of its forty a's would face 60 choose 40 of them, about 4 times 10^15. The long
    // rows would need one nested call per star in a recursive matcher.
    const struct {
        QString mask, value;
        bool expected;
    } cases[] = {
        {QStringLiteral("*a").repeated(kMany), as, true},
        {QStringLiteral("*a").repeated(kMany) + u'b', as, false},
        {QStringLiteral("*a").repeated(40) + u'b', QString(60, u'a'), false},
        {QStringLiteral("*a").repeated(40) + u'b', QString(60, u'a') + u'b', true},
        {QStringLiteral("*?").repeated(kMany), as, true},
        {QStringLiteral("*[a-c]").repeated(kMany), as + u'd', false},
    };
    // Masks and values are cut to twenty characters in the message, which would otherwise run to
    // hundreds of thousands.
    for (const auto& c : cases)
        EXPECT_EQ(GF::CheckMatch(c.mask, c.value), c.expected) << c.mask.left(20).toStdString() << " ~ " << c.value.left(20).toStdString();
}

// Short masks and texts over a small alphabet, every one matched against a reference that
// decides by a table of mask prefixes against text prefixes.
TEST(GfTextChecks, MasksAgreeWithATableOfPrefixes) {
    const auto reference = [](const QString& mask, const QString& value) {
        // matches[j]: the mask's items so far match the first j characters of the value.
        std::vector<bool> matches(size_t(value.size()) + 1, false);
        // Before any item is read, the mask matches just the empty prefix.
        matches[0] = true;
        for (qsizetype mi = 0; mi < mask.size(); ++mi) {
            std::vector<bool> next(matches.size(), false);
            if (mask[mi] == u'*') {
                bool any = false;
                // A star may take any number of characters, so a prefix matches once it or a
                // shorter one matched before the star; the running "any" carries that along.
                for (size_t j = 0; j < matches.size(); ++j) next[j] = any = any || matches[j];
            } else {
                QString set;   // the characters the item takes; "?" takes any
                // The item list has neither ranges nor negated sets, so the text between the
                // brackets can be used as a plain list of characters.
                if (mask[mi] == u'[') {
                    const qsizetype close = mask.indexOf(u']', mi);
                    set = mask.mid(mi + 1, close - mi - 1);
                    // Moving to the closing bracket lets the loop's own increment step past the
                    // whole set.
                    mi = close;
                } else {
                    set = mask[mi];
                }
                // The item takes exactly one character, so next[0] stays false and a match of j
                // characters can extend to j + 1. With mask "ab" and value "ab", the true entry
                // moves from 0 to 1 and then to 2.
                for (qsizetype j = 0; j < value.size(); ++j)
                    next[size_t(j) + 1] = matches[size_t(j)] && (set == u"?" || set.contains(value[j]));
            }
            matches = next;
        }
        // Indexing a vector of bool yields a proxy into its storage; the conversion makes a plain
        // value that outlives the local vector.
        return bool(matches.back());
    };
    const QStringList items = {"a", "b", "?", "*", "[ab]", "[b]"};
    // A fixed seed gives the same masks and texts in each run, so a failure can be repeated.
    // Adding a draw anywhere shifts the cases that follow.
    quint32 seed = 12345;
    const auto draw = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after a short
        // cycle. The unsigned arithmetic before it wraps by definition.
        return int((seed >> 16) % quint32(n));
    };
    for (int round = 0; round < 5000; ++round) {
        QString mask, value;
        // A mask gets 0 to 6 items and a text 0 to 7 letters, so empty ones are possible on both
        // sides.
        for (int n = draw(7); n > 0; --n) mask += items[draw(int(items.size()))];
        for (int n = draw(8); n > 0; --n) value += draw(2) ? u'a' : u'b';
        EXPECT_EQ(GF::CheckMatch(mask, value), reference(mask, value)) << mask.toStdString() << " ~ " << value.toStdString();
    }
}

TEST(GfTextChecks, CrcNumberSubtractsOneFixedAmountPerDivisorClass) {
    // Totals 60 apart fall in the same class (60 is a multiple of 5, 4, 3 and 2), so they lose the
    // same amount; the amount is positive and a negative result becomes 0.
    for (int t = 1000; t < 1060; ++t) {
        const int r = GF::ConvertCRCNo(t);
        EXPECT_LT(r, t);
        EXPECT_EQ(GF::ConvertCRCNo(t + 60) - r, 60) << t;
    }
    // The first divisor that fits decides: 20 (by 5 and 4) goes with 5, 8 (by 4 and 2) with 4.
    EXPECT_EQ(1020 - GF::ConvertCRCNo(1020), 1005 - GF::ConvertCRCNo(1005));
    EXPECT_EQ(1016 - GF::ConvertCRCNo(1016), 1004 - GF::ConvertCRCNo(1004));
    EXPECT_EQ(GF::ConvertCRCNo(0), 0);
    EXPECT_EQ(GF::ConvertCRCNo(1), 0);
    EXPECT_EQ(GF::ConvertCRCNo(-7), 0);
}

// Rows (id, amount, text); the amount of row 4 is null, the text of row 3 uses a decimal comma.
void fillLocateRows(TClientDataSet& ds) {
    ds.AddFieldDef("id", ftInteger);
    ds.AddFieldDef("amt", ftFloat);
    ds.AddFieldDef("txt", ftString, 10);
    const QVariantList rows[] = {
        {1, 2.5, "1"}, {2, 0.30000000000000004, "2"}, {3, 2.5, "7,5"}, {4, QVariant(), "4"},
    };
    ds.CreateDataSet();
    for (const auto& r : rows) {
        ds.Append();
        // Fields are filled by index, so the values in a row must follow the order of the field
        // definitions above.
        for (int i = 0; i < 3; ++i) ds.Fields(i).SetValue(r[i]);
        ds.Post();
    }
}

TEST(GfTextDataset, QueryLocateStopsOnTheFirstExactNumericMatch) {
    TFormatSettings fs;
    // With a decimal comma the text "7,5" in row 3 reads as 7.5, which lets the search find it
    // through a string field.
    fs.DecimalSeparator = u',';
    ScopedFormatSettings scope(fs);
    // Values are compared exactly: 0.3 misses the stored 0.30000000000000004, while 0.1 + 0.2
    // produces that very double. The null amount in row 4 counts as 0, and rows 1 and 3 share 2.5
    // to show that the first one wins.
    const struct {
        const char* field;
        double value;
        int id;   // 0: not found
    } cases[] = {
        {"amt", 2.5, 1},   {"amt", 0.3, 0},  {"amt", 0.1 + 0.2, 2}, {"amt", 0, 4},
        {"AMT", 9, 0},     {"id", 3, 3},     {"txt", 7.5, 3},
    };
    for (const auto& c : cases) {
        TClientDataSet ds;
        fillLocateRows(ds);
        // The cursor starts on the last row, so finding id 1 proves that the search begins again
        // from the top. A failed search leaves the dataset at its end and does not return to this
        // row.
        ds.Last();
        const bool found = GF::QueryLocate(ds, c.field, c.value);
        EXPECT_EQ(found, c.id != 0) << c.field << " " << c.value;
        if (c.id != 0) {
            EXPECT_EQ(ds.FieldByName("id").Value().toInt(), c.id) << c.field << " " << c.value;
        } else {
            EXPECT_TRUE(ds.Eof()) << c.field << " " << c.value;
        }
    }
}

TEST(GfTextDataset, QueryLocateErrors) {
    TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    ScopedFormatSettings scope(fs);
    TClientDataSet ds;
    ds.AddFieldDef("id", ftInteger);
    EXPECT_THROW(GF::QueryLocate(ds, "id", 1), EDatabaseError);   // closed
    TClientDataSet rows;
    fillLocateRows(rows);
    EXPECT_THROW(GF::QueryLocate(rows, "nope", 1), EDatabaseError);
    // Rows are converted in order, so the search raises at "7,5" in row 3 before it can reach the
    // matching "4" in row 4.
    EXPECT_THROW(GF::QueryLocate(rows, "txt", 4), EConvertError);   // "7,5" under "." separators
}

}  // namespace
