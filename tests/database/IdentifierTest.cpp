// The identifier check: what each form of name lets through and the error a refused name raises.
#include <gtest/gtest.h>

#include "RtlExceptions.h"
#include "TestSupport.h"
#include "uIdentifier.h"

using namespace Qt::StringLiterals;

TEST(Identifier, EachFormTakesItsOwnNames)
{
    using F = IdentifierForm;
    struct Case {
        QString name;
        bool qualified, simple, word;
    };
    const Case cases[] = {
        {u"cust_1$x"_s, true, true, true},
        {u"_t"_s, true, true, true},
        {u"dbo.cust"_s, true, false, false},   // schema.table only where a dot is allowed
        {u"9lives"_s, false, false, true},     // a leading digit only in a search-path word
        {u"$x"_s, false, false, true},
        {u".t"_s, false, false, false},
        {u""_s, false, false, false},
        {u"t x"_s, false, false, false},
        {u"t;drop"_s, false, false, false},
        {u"\"t\""_s, false, false, false},   // quoted and bracketed names are never taken
        {u"[t]"_s, false, false, false},
        {u"a-b"_s, false, false, false},
        {u"t\n"_s, false, false, false},     // no line break, not even a last one
        {u"\u00e9t\u00e9"_s, false, false, false},   // letters outside ASCII
        {u"t\u00e9"_s, false, false, false},
        {u"a\\b"_s, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(IsIdentifier(c.name), c.qualified);
        EXPECT_EQ(IsIdentifier(c.name, F::Simple), c.simple);
        EXPECT_EQ(IsIdentifier(c.name, F::Word), c.word);
    }
}

TEST(Identifier, RequireRaisesWithTheKindOfName)
{
    EXPECT_NO_THROW(RequireIdentifier(u"dbo.cust"_s, u"table"_s));
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([] { RequireIdentifier(u"a'b"_s, u"column"_s); }),
              u"Invalid column name \"a'b\""_s);
}
