// Look-and-feel tables that need no windows: character sets, standard button pictures and the
// sub-total colour marker.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uGeneralFunctions.h"

namespace {

// Names match whatever their letter case, "RUSSIAN" giving 204 as "russian" does, but blanks
// count, so " russian" is not found. The answer 0 means both "ansi" and a name outside the table,
// so the rows "vietnamese" and "cyrillic" look alike from outside.
TEST(LookTables, CharacterSets)
{
    const struct {
        const char* name;
        int charset;
    } cases[] = {
        {"ansi", 0},         {"default", 1},      {"symbol", 2},      {"mac", 77},
        {"shiftjis", 128},   {"hangeul", 129},    {"johab", 130},     {"gb2312", 134},
        {"chinesebig5", 136}, {"greek", 161},     {"turkish", 162},   {"vietnamese", 0},
        {"hebrew", 177},     {"arabic", 178},     {"baltic", 186},    {"russian", 204},
        {"thai", 222},       {"easteurope", 238}, {"oem", 255},
        {"RUSSIAN", 204},    {"Greek", 161},      {"cyrillic", 0},    {"", 0},
        {" russian", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TGeneralFunctions::getcharacterset(c.name), c.charset);
    }
}

// Several captions may share one picture, as "delete" and "remove" share 11, while -1 means no
// standard picture. The whole caption has to match: "save " with its trailing blank and "page
// setup", only the start of a longer entry, both give -1. No row expects 21 or 35.
TEST(LookTables, StandardButtonPictures)
{
    const struct {
        const char* caption;
        int index;
    } cases[] = {
        {"new", 0},           {"open", 1},          {"save", 2},            {"save as", 3},
        {"preview", 4},       {"print", 5},         {"tasks", 6},           {"view", 7},
        {"find", 8},          {"analyze", 9},       {"refresh", 10},        {"delete", 11},
        {"remove", 11},       {"search", 12},       {"view attachment", 13}, {"attach", 13},
        {"email", 14},        {"params", 15},       {"parameters", 15},     {"send", 16},
        {"pdf", 17},          {"to xl", 18},        {"rapid xl export", 18}, {"to word", 19},
        {"defpage", 20},      {"combo", 22},        {"cancel", 23},         {"print form", 24},
        {"preview form", 25}, {"autogen", 26},      {"calendar", 27},       {"undo", 28},
        {"go", 29},           {"action", 30},       {"graph", 31},          {"view history", 32},
        {"page setup / printer setting", 33},       {"poptstruct", 34},     {"previous", 36},
        {"next", 37},         {"first", 38},        {"last", 39},           {"picklist", 40},
        {"popgrid", 41},      {"add", 42},          {"download", 43},       {"page refresh", 44},
        // letter case, captions outside the table
        {"Save As", 3},       {"REMOVE", 11},       {"close", -1},          {"", -1},
        {"save ", -1},        {"page setup", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(TGeneralFunctions::GetDefaultImages(c.caption), c.index);
    }
}

// The colour is the text between "[tc" and "tc]", markers in either letter case and surrounding
// blanks dropped. Two failures differ: without an opening marker the answer is the default
// "clMaroon", but an opening marker that is never closed gives an empty text.
TEST(LookTables, SubTotalColour)
{
    const struct {
        const char* format;
        const char* colour;
    } cases[] = {
        {"sum [TC clRed TC]", "clRed"},
        {"[tc$00FF00FFtc] and more", "$00FF00FF"},
        {"[Tc clBlue tC] [tc clRed tc]", "clBlue"},   // up to the first closing marker
        {"no marker", "clMaroon"},
        {"", "clMaroon"},
        {"[tc clRed", ""},                             // no closing marker
    };
    // SCOPED_TRACE adds the row's text to a failure message, since the loop reports the same
    // source position for each row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(TGeneralFunctions::SubTotalColour(c.format), c.colour);
    }
}

}  // namespace
