/*
 * Exercises loading, reading, editing and saving of XML through XmlDocument and the XmlNode
 * handles it gives out. A literal goes in through LoadFromXml or a file, DocumentElement() opens
 * the tree, and results come back as node text, names in order or the string from Xml().
 * XmlChildIndex and the in-place readers are held against the copying calls, so the fast and the
 * plain path have to agree. The file tests work in a testsupport::TempDir and look at the bytes on
 * disk as well as at the parsed values. Decoding of undeclared bytes depends on the ANSI code
 * page, which is therefore set before those cases run.
 */
#include "XmlDoc.h"

#include "AnsiCodec.h"
#include "RtlExceptions.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace {

// Walks by index instead of looking names up, so the result shows the stored order and would show
// a repeated name twice.
QStringList attributeNames(const XmlNode& n) {
    QStringList names;
    for (int i = 0; i < n.AttributeCount(); ++i) names << n.AttributeName(i);
    return names;
}

// Text inside the node does not appear in this list, because ChildCount() and Child() deal in
// elements: a node holding nothing but text reports 0 children.
QStringList childNames(const XmlNode& n) {
    QStringList names;
    for (int i = 0; i < n.ChildCount(); ++i) names << n.Child(i).NodeName();
    return names;
}

// Text() has three outcomes: the joined text of an element without child elements, an empty string
// for an empty element, and EXmlError for a subtree. Callers that can meet a subtree need
// TextOrEmpty() or a prior IsTextElement().
TEST(XmlDoc, TextRefusesAnElementHoldingElements) {
    XmlDocument doc;
    doc.LoadFromXml(QStringLiteral("<r><sub><x>1</x></sub><empty/><mixed>a<![CDATA[<b>]]>c</mixed></r>"));
    const XmlNode r = doc.DocumentElement();

    try {
        r.FindChild(QStringLiteral("sub")).Text();
        FAIL() << "Text() of a subtree must raise";
    } catch (const EXmlError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Element \"sub\" does not contain a single text node"));
    }
    // ChildText raises here too, even in the form without a default. The default in the other form
    // stands in for a child that is absent, as "missing" gives "def" below.
    EXPECT_THROW(r.ChildText(QStringLiteral("sub")), EXmlError);
    EXPECT_EQ(r.FindChild(QStringLiteral("sub")).TextOrEmpty(), QString());
    EXPECT_FALSE(r.FindChild(QStringLiteral("sub")).IsTextElement());

    EXPECT_EQ(r.FindChild(QStringLiteral("empty")).Text(), QString());
    EXPECT_TRUE(r.FindChild(QStringLiteral("empty")).IsTextElement());
    // The text "a", the CDATA section "<b>" and the text "c" are joined in order, and the
    // section's markup characters come out as plain text.
    EXPECT_EQ(r.ChildText(QStringLiteral("mixed")), QStringLiteral("a<b>c"));
    EXPECT_EQ(r.ChildText(QStringLiteral("missing"), QStringLiteral("def")), QStringLiteral("def"));

    // The comparison without the copy follows Text(): composed text, empty text, a subtree.
    EXPECT_TRUE(r.FindChild(QStringLiteral("mixed")).TextIs("a<b>c"));
    // A match on the first text piece alone is not enough: the whole composed "a<b>c" has to be
    // equal.
    EXPECT_FALSE(r.FindChild(QStringLiteral("mixed")).TextIs("a"));
    EXPECT_TRUE(r.FindChild(QStringLiteral("empty")).TextIs(""));
    // Comparing a subtree with "" raises instead of answering false, so a structural mistake is
    // not hidden behind a failed comparison.
    EXPECT_THROW(r.FindChild(QStringLiteral("sub")).TextIs(""), EXmlError);

    XmlNode sub = r.FindChild(QStringLiteral("sub"));
    // SetText replaces the whole content, so the child <x> goes and the element that refused
    // Text() above becomes a text element. The ampersand is stored as given and escaped when Xml()
    // writes it.
    sub.SetText(QStringLiteral("now text & more"));
    EXPECT_EQ(sub.Text(), QStringLiteral("now text & more"));
    EXPECT_EQ(sub.ChildCount(), 0);
    EXPECT_EQ(sub.Xml(), QStringLiteral("<sub>now text &amp; more</sub>"));
}

TEST(XmlDoc, TextOfEveryEncodedWidthIsReadBack) {
    // One, two, three and four bytes in UTF-8; an unpaired surrogate becomes the replacement character.
    const QString text = QStringLiteral("a") + QChar(0xE9) + QChar(0x20AC) + QChar(0xD83D) + QChar(0xDE00) + QChar(0xD800);
    XmlDocument doc;
    // The same units go into an attribute and into element text, as both are decoded on their own.
    // The lone surrogate is followed by a quote in one place and by "<" in the other, so it stays
    // unpaired in both.
    doc.LoadFromXml(QStringLiteral("<r v=\"") + text + QStringLiteral("\">") + text + QStringLiteral("</r>"));
    // The text has 6 units, the surrogate pair counting as two; left(5) keeps everything but the
    // lone surrogate, and the replacement character takes its place.
    const QString expected = text.left(text.size() - 1) + QChar(QChar::ReplacementCharacter);
    EXPECT_EQ(doc.DocumentElement().Text(), expected);
    EXPECT_EQ(doc.DocumentElement().Attribute(QStringLiteral("v")), expected);
}

TEST(XmlDoc, LongTextWithAWideUnitAnywhereIsReadBack) {
    // The leading ASCII is copied in blocks of 64 units; from the first wider unit on, the rest is
    // counted in blocks of eight and encoded into a buffer of the counted UTF-8 size: a unit of
    // two, three or four bytes at a block's edge or past the last whole block counts too (a
    // miscount overruns the buffer, which the sanitizer build reports).
    const QString wide[] = {QString(QChar(0xE9)), QString(QChar(0x20AC)), QString(QChar(0xD83D)) + QChar(0xDE00)};
    for (const QString& w : wide) {
        // After "<r>": the first unit, the last and first of two blocks, ..., past the fourth block.
        for (const int at : {0, 60, 61, 124, 125, 188, 189, 252, 255}) {
            // "<r>" fills units 0 to 2, so the wide unit stands at index 3 + at: 60 gives 63, the
            // last unit of the first block of 64, and 61 gives 64, the first of the second. 255
            // gives 258, past the four blocks that end at 255. The padding keeps the total length
            // the same for every position.
            const QString text = QString(at, QLatin1Char('x')) + w + QString(255 - at, QLatin1Char('y'));
            XmlDocument doc;
            doc.LoadFromXml(QStringLiteral("<r>") + text + QStringLiteral("</r>"));
            EXPECT_EQ(doc.DocumentElement().Text(), text) << at;
        }
        // A second wide unit after the first, at or across the edges of the blocks of eight (a
        // pair may straddle one), or in the units left after the last whole block.
        for (const int gap : {0, 5, 6, 7, 8, 13, 14, 15, 16, 40}) {
            // Counted from the first wide unit, a one-unit w puts the second at 1 + gap: gap 6
            // gives 7, the end of a block of eight, and gap 7 gives 8, the start of the next. For
            // a surrogate pair the second starts at 2 + gap, so gap 5 puts its halves at 7 and 8,
            // on both sides of the edge.
            const QString text = w + QString(gap, QLatin1Char('x')) + w + QString(45 - gap, QLatin1Char('y'));
            XmlDocument doc;
            doc.LoadFromXml(QStringLiteral("<r>") + text + QStringLiteral("</r>"));
            EXPECT_EQ(doc.DocumentElement().Text(), text) << gap;
        }
        // With no ASCII between the wide units, the encoded size is at its furthest from the unit
        // count: 100 units of three bytes need 300 bytes, and 100 pairs need 400 bytes for 200
        // units.
        XmlDocument doc;
        doc.LoadFromXml(QStringLiteral("<r>") + w.repeated(100) + QStringLiteral("</r>"));
        EXPECT_EQ(doc.DocumentElement().Text(), w.repeated(100));
    }
}

// Names made of a letter and a number must still be matched as exact names. "a01" and "a1" have
// the same numeric value but are two children, "a1x" and "a12x" only begin like numbered names,
// and "a99" and "a100" lie on both sides of a change in the number of digits. "a7" and "b2" occur
// twice, and the first one in document order has to win.
TEST(XmlDoc, ChildIndexFindsTheFirstChildOfEachName) {
    XmlDocument doc;
    // Text, a comment and a processing instruction among the children are passed over.
    doc.LoadFromXml(QStringLiteral("<r>loose<a7>first</a7><a01>zero-led</a01><a99>last numbered</a99><a100>past</a100>"
                                   "<!--note--><a7>second</a7><a>bare</a><a1x>suffixed</a1x><b2>other</b2><a0>nought</a0>"
                                   "<?pi x?><b2>other again</b2><a12x>longer</a12x><a1>one</a1>tail</r>"));
    const XmlChildIndex index(doc.DocumentElement());
    const struct {
        const char* name;
        const char* text;   // null: no such child
    } cases[] = {{"a7", "first"},       {"a1", "one"},        {"a01", "zero-led"}, {"a99", "last numbered"},
                 {"a100", "past"},      {"a", "bare"},        {"a1x", "suffixed"}, {"b2", "other"},
                 {"a0", "nought"},      {"a12x", "longer"},   {"a2", nullptr},     {"a10", nullptr},
                 {"a12", nullptr},      {"b", nullptr},       {"", nullptr}};
    for (const auto& c : cases) {
        const XmlNode found = index.Find(c.name);
        if (!c.text) {
            // Misses such as "a10" and "a12" matter because "a100" and "a12x" begin with them; a
            // prefix must not count as a match.
            EXPECT_FALSE(found) << c.name;
            continue;
        }
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found.Text(), QString::fromUtf8(c.text)) << c.name;
    }
    // An index of no element, or of one without children, finds nothing.
    for (const XmlNode& parent : {XmlNode(), doc.DocumentElement().Child(0)}) {
        // Child(0) is <a7>, as the loose text before it is not counted as a child. It holds text
        // but no elements, so its index is empty like that of the null node.
        const XmlChildIndex none(parent);
        EXPECT_FALSE(none.Find("a1"));
        EXPECT_FALSE(none.Find("b2"));
    }
}

// FindTextInPlace hands out a C string without composing a copy, which works where the text is one
// piece. Null means that the child exists but its text is in several pieces or is a subtree; a
// missing child gives "", just like an empty one. A caller must therefore not read null as absent,
// and has to go to Find() to tell empty from missing.
TEST(XmlDoc, ChildIndexReadsTextsInPlace) {
    XmlDocument doc;
    doc.LoadFromXml(QStringLiteral("<r><a1>one</a1><a2/><a3><x>in</x></a3><a4>two<![CDATA[ parts]]></a4><a5> </a5>"
                                   "<b>other</b><c><d/></c><a1>again</a1><e>t<!--note-->u</e></r>"));
    const XmlChildIndex index(doc.DocumentElement());
    const struct {
        const char* name;
        const char* text;   // null: not readable in place
    } cases[] = {{"a1", "one"}, {"a2", ""}, {"a3", nullptr}, {"a4", nullptr}, {"a5", " "}, {"b", "other"},
                 {"c", nullptr}, {"e", nullptr}, {"a6", ""},  {"z", ""}};
    for (const auto& c : cases) {
        const char* text = index.FindTextInPlace(c.name);
        if (!c.text) {
            // Four children cannot be read in place: "a3" and "c" hold elements, "a4" is text
            // followed by a CDATA section, and "e" has its text split by a comment.
            EXPECT_EQ(text, nullptr) << c.name;
            // The text the index cannot give is composed by the child, or refused.
            ASSERT_TRUE(index.Find(c.name)) << c.name;
            continue;
        }
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_STREQ(text, c.text) << c.name;
        // "a6" and "z" have no child to compare with, so this step is skipped for them; their ""
        // has already been checked above.
        if (const XmlNode child = index.Find(c.name)) {
            EXPECT_EQ(QString::fromUtf8(text), child.Text()) << c.name;
        }
    }
    // This is the way on after a null result: the child joins its two pieces into a string of its
    // own.
    EXPECT_EQ(index.Find("a4").Text(), QStringLiteral("two parts"));
    EXPECT_STREQ(XmlChildIndex(XmlNode()).FindTextInPlace("a1"), "");
}

// The in-place readers give UTF-8 C strings and use null for an absent attribute, so a present but
// empty value ("e") can be told from a missing one ("x").
TEST(XmlDoc, AttributesAndNamesReadInPlace) {
    XmlDocument doc;
    doc.LoadFromXml(QStringLiteral("<r e=\"\" v=\"caf") + QChar(0xE9) +
                    QStringLiteral("\" t=\"t\" type=\"long\" ctype=\"longer\"><c/></r>"));
    const XmlNode r = doc.DocumentElement();
    EXPECT_STREQ(r.AttributeInPlace("v"), "caf\xc3\xa9");
    EXPECT_STREQ(r.AttributeInPlace("e"), "");
    EXPECT_STREQ(r.AttributeInPlace("t"), "t");
    EXPECT_EQ(r.AttributeInPlace("x"), nullptr);
    EXPECT_EQ(r.AttributeInPlace("V"), nullptr);   // names compare exactly
    EXPECT_EQ(XmlNode().AttributeInPlace("v"), nullptr);
    // Several read in one pass: each as AttributeInPlace gives it; a name that begins or ends
    // another is not taken for it.
    const char* const names[] = {"t", "x", "v", "e", "V", "typ", "types", "ctype", "type"};
    constexpr int kNames = int(std::size(names));
    const char* values[kNames];
    // Every slot starts with a non-null value, so a name that is not found passes only if
    // AttributesInPlace itself writes null there.
    std::fill(values, values + kNames, "stale");
    r.AttributesInPlace(names, values, kNames);
    for (int i = 0; i < kNames; ++i) {
        if (const char* v = r.AttributeInPlace(names[i])) EXPECT_STREQ(values[i], v) << names[i];
        else EXPECT_EQ(values[i], nullptr) << names[i];
    }
    // Slots follow the order of the names asked for: 2 is "v", 8 is "type" and 5 is "typ", which
    // is only the beginning of an attribute's name and so stays null.
    EXPECT_STREQ(values[2], "caf\xc3\xa9");
    EXPECT_STREQ(values[8], "long");
    EXPECT_EQ(values[5], nullptr);
    // A null node must clear the slots as well, or the values from the call before would still be
    // standing in them.
    XmlNode().AttributesInPlace(names, values, kNames);
    for (const char* v : values) EXPECT_EQ(v, nullptr);
    // The walk stops once every name is found; of two attributes with one name the first is read,
    // and one set after the load is found as well.
    XmlDocument twice;
    twice.LoadFromXml(QStringLiteral("<r a=\"1\" b=\"2\" a=\"3\" c=\"4\"/>"));
    XmlNode t = twice.DocumentElement();
    t.SetAttribute(QStringLiteral("added"), QStringLiteral("5"));
    const char* const some[] = {"b", "a", "added", "c"};
    const char* found[4];
    // The growing count moves the point where the walk can stop. With 1 it needs just "b"; with 2
    // it must still report "1" for "a", not the later "3"; with 3 it has to reach "added" at the
    // end.
    for (const int count : {1, 2, 3, 4}) {
        t.AttributesInPlace(some, found, count);
        const char* const expected[] = {"2", "1", "5", "4"};
        for (int i = 0; i < count; ++i) EXPECT_STREQ(found[i], expected[i]) << count << ' ' << some[i];
    }
    EXPECT_STREQ(t.AttributeInPlace("a"), "1");
    EXPECT_STREQ(t.AttributeInPlace("added"), "5");
    EXPECT_EQ(t.AttributeInPlace(""), nullptr);
    EXPECT_TRUE(r.NameIs("r"));
    EXPECT_FALSE(r.NameIs("R"));
    EXPECT_TRUE(r.Child(0).NameIs("c"));
    EXPECT_FALSE(r.Child(0).NameIs("c "));
    EXPECT_FALSE(r.Child(0).NameIs(""));
    EXPECT_FALSE(XmlNode().NameIs("r"));
}

// Configuration text must survive a load and save unchanged, so neither attributes nor children
// may be sorted; the names are chosen out of alphabetical order to show it.
TEST(XmlDoc, AttributeAndChildOrderIsKept) {
    const QString text = QStringLiteral("<r z=\"1\" a=\"2\" m=\"3\"><c/><a k=\"v\"/><b>t</b></r>");
    XmlDocument doc;
    doc.LoadFromXml(text);
    XmlNode r = doc.DocumentElement();
    EXPECT_EQ(attributeNames(r), QStringList({"z", "a", "m"}));
    EXPECT_EQ(childNames(r), QStringList({"c", "a", "b"}));
    EXPECT_EQ(doc.Xml(), text);

    // Setting an existing attribute keeps its place and a new one goes to the end: z, a, m becomes
    // z, a, m, b, and with z removed a, m, b.
    r.SetAttribute(QStringLiteral("a"), QStringLiteral("changed"));
    r.SetAttribute(QStringLiteral("b"), QStringLiteral("new"));
    r.RemoveAttribute(QStringLiteral("z"));
    EXPECT_EQ(attributeNames(r), QStringList({"a", "m", "b"}));
    EXPECT_EQ(r.AttributeValue(0), QStringLiteral("changed"));
    EXPECT_EQ(r.Attribute(QStringLiteral("none"), QStringLiteral("d")), QStringLiteral("d"));

    // The index names the position the new child will have, so 1 puts "ins" between "c" and "a".
    // An index past the end, such as 99, appends instead of raising.
    r.InsertChild(1, QStringLiteral("ins"));
    r.InsertChild(99, QStringLiteral("last"));
    r.AddChild(QStringLiteral("added"));
    EXPECT_EQ(childNames(r), QStringList({"c", "ins", "a", "b", "last", "added"}));
    EXPECT_EQ(r.FindChildNoCase(QStringLiteral("B")).Text(), QStringLiteral("t"));
    EXPECT_TRUE(r.FindChild(QStringLiteral("B")).IsNull());
    EXPECT_EQ(r.Child(1).NextSibling().NodeName(), QStringLiteral("a"));
    EXPECT_EQ(r.Child(1).Parent(), r);
    // There are six children, numbered 0 to 5; an index past the last gives a null node, as does
    // asking the document element for its parent.
    EXPECT_TRUE(r.Child(6).IsNull());
    EXPECT_TRUE(r.Parent().IsNull());

    r.RemoveChild(r.FindChild(QStringLiteral("a")));
    EXPECT_EQ(childNames(r), QStringList({"c", "ins", "b", "last", "added"}));
}

// Whitespace goes when it merely separates elements but stays when it is the whole content of one:
// the indentation around <a> is dropped, the two spaces in <s> are data.
TEST(XmlDoc, WhitespaceBetweenElementsIsDroppedOnLoad) {
    XmlDocument doc;
    doc.LoadFromXml(QStringLiteral("<r>\n  <a>x</a>\n  <s>  </s>\n</r>"));
    const XmlNode r = doc.DocumentElement();
    EXPECT_EQ(r.ChildCount(), 2);
    EXPECT_EQ(r.ChildText(QStringLiteral("s")), QStringLiteral("  "));
    EXPECT_EQ(r.Xml(), QStringLiteral("<r><a>x</a><s>  </s></r>"));

    XmlDocument empty;
    empty.LoadFromXml(QStringLiteral("<root></root>"));
    EXPECT_FALSE(empty.DocumentElement().HasChildNodes());
    EXPECT_EQ(empty.Xml(), QStringLiteral("<root/>"));
}

TEST(XmlDoc, DeepCopiesAreIndependent) {
    auto source = std::make_unique<XmlDocument>();
    source->LoadFromXml(QStringLiteral("<src><item id=\"1\"><v>a</v></item></src>"));
    XmlDocument target;
    XmlNode root = target.CreateDocumentElement(QStringLiteral("dst"));
    const XmlNode copy = root.AppendCopy(source->DocumentElement().Child(0));
    // Both copies are taken before the source is edited and then destroyed, so any node still
    // shared would show first as a changed value and then as a use after the source is gone.
    auto clone = source->Clone();

    source->DocumentElement().Child(0).SetAttribute(QStringLiteral("id"), QStringLiteral("2"));
    source->DocumentElement().Child(0).FindChild(QStringLiteral("v")).SetText(QStringLiteral("b"));
    EXPECT_EQ(copy.Xml(), QStringLiteral("<item id=\"1\"><v>a</v></item>"));
    EXPECT_EQ(clone->Xml(), QStringLiteral("<src><item id=\"1\"><v>a</v></item></src>"));
    source.reset();   // the copies own their nodes
    EXPECT_EQ(target.Xml(), QStringLiteral("<dst><item id=\"1\"><v>a</v></item></dst>"));
    EXPECT_EQ(clone->DocumentElement().Child(0).ChildText(QStringLiteral("v")), QStringLiteral("a"));

    // Creating a document element replaces the present tree instead of adding a second root. The
    // handles into the old tree are not used past this point.
    target.CreateDocumentElement(QStringLiteral("other"));
    EXPECT_EQ(target.Xml(), QStringLiteral("<other/>"));
    target.Clear();
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_TRUE(target.DocumentElement().IsNull());
}

TEST(XmlDoc, MalformedTextAndBadNamesRaise) {
    const QString bad[] = {QStringLiteral("<a>"), QStringLiteral("<a></b>"), QStringLiteral("<a x=1/>"),
                           QString(), QStringLiteral("<!-- only -->"), QStringLiteral("<a/><b/>"),
                           QStringLiteral("<a/>junk"), QStringLiteral("junk<a/>")};
    for (const QString& text : bad) {
        XmlDocument doc;
        // A document is loaded first so that the check below means something: a failed load leaves
        // the object empty, not with the old tree, and callers cannot count on their earlier
        // content.
        doc.LoadFromXml(QStringLiteral("<old/>"));
        EXPECT_THROW(doc.LoadFromXml(text), EXmlError) << text.toStdString();
        EXPECT_TRUE(doc.IsEmpty()) << text.toStdString();
    }
    try {
        XmlDocument doc;
        doc.LoadFromXml(QStringLiteral("<a><b></a>"));
        FAIL();
    } catch (const EXmlError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("offset"))) << e.Message().toStdString();
    }

    XmlDocument doc;
    XmlNode r = doc.CreateDocumentElement(QStringLiteral("r"));
    // The names fail for a leading digit, a space, a markup character and for being empty. They
    // are checked when the node or attribute is made, before they could produce text that does not
    // parse.
    for (const QString& name : {QStringLiteral("1abc"), QStringLiteral("a b"), QStringLiteral("a<"), QString()}) {
        EXPECT_THROW(r.AddChild(name), EXmlError) << name.toStdString();
        EXPECT_THROW(r.SetAttribute(name, QStringLiteral("v")), EXmlError) << name.toStdString();
    }
    EXPECT_THROW(doc.CreateDocumentElement(QStringLiteral("x y")), EXmlError);
    EXPECT_EQ(r.AddChild(QStringLiteral("ünï-1.x")).NodeName(), QStringLiteral("ünï-1.x"));
    // A single child shows that the refused AddChild calls added nothing, and that the refused
    // CreateDocumentElement left the present root in place.
    EXPECT_EQ(doc.Xml(), QStringLiteral("<r><ünï-1.x/></r>"));
}

TEST(XmlDoc, FilesAreDecodedByBomDeclarationOrContent) {
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("windows-1252")));
    // The UTF-16 literals are given an explicit length because they contain zero bytes, at which a
    // plain conversion would stop. Their digits are written as \x31 and \x30 since a digit right
    // after \0 would be read as part of the octal escape. The last case has neither a byte order
    // mark nor a declared encoding, so its content alone must reveal it.
    const struct { QByteArray bytes; QString attr, text; } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r a=\"\x80\">caf\xE9</r>", "€", "café"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xA4\">caf\xE9</r>", "¤", "café"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"\xE2\x82\xAC\">caf\xC3\xA9</r>", "€", "café"},
        // Declared UTF-8 but holding ANSI bytes: read leniently in the ANSI code page.
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"\x80\">caf\xE9</r>", "€", "café"},
        {"<r a=\"\x80\">caf\xE9</r>", "€", "café"},
        {"\xEF\xBB\xBF<r a=\"\xE2\x82\xAC\">caf\xC3\xA9</r>", "€", "café"},
        {QByteArray("\xFF\xFE<\0r\0 \0a\0=\0\"\0\xAC\x20\"\0>\0\xE9\0<\0/\0r\0>\0", 30), "€", "é"},
        {QByteArray("<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0\"\0\x31\0.\0\x30\0\"\0?\0>\0"
                    "<\0r\0 \0a\0=\0\"\0\xAC\x20\"\0>\0\xE9\0<\0/\0r\0>\0", 70), "€", "é"},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        dir.write(QStringLiteral("in.xml"), c.bytes);
        XmlDocument doc;
        doc.LoadFromFile(dir.file(QStringLiteral("in.xml")));
        EXPECT_EQ(doc.DocumentElement().Attribute(QStringLiteral("a")), c.attr) << c.bytes.toHex().toStdString();
        EXPECT_EQ(doc.DocumentElement().Text(), c.text) << c.bytes.toHex().toStdString();

        // Saved again it is UTF-8 whatever it was, and reads back the same.
        doc.SaveToFile(dir.file(QStringLiteral("out.xml")));
        const QByteArray saved = dir.read(QStringLiteral("out.xml"));
        EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << saved.toStdString();
        EXPECT_TRUE(saved.contains(c.text.toUtf8())) << saved.toStdString();
        XmlDocument again;
        again.LoadFromFile(dir.file(QStringLiteral("out.xml")));
        EXPECT_EQ(again.DocumentElement().Attribute(QStringLiteral("a")), c.attr);
    }
    XmlDocument doc;
    EXPECT_THROW(doc.LoadFromFile(dir.file(QStringLiteral("missing.xml"))), EFOpenError);
}

TEST(XmlDoc, SavedFilesReadAndSaveToTheSameText) {
    XmlDocument doc;
    doc.LoadFromXml(QStringLiteral("<?xml version=\"1.0\"?><!-- note --><cfg v=\"a&quot;b\">"
                                   "<s>  </s><t>x &lt; y</t><e/><g><h k=\"1\"/><i>mixed<j/>tail</i></g></cfg>"));
    // The line break and tab are set through the API, since XML readers may turn raw ones in an
    // attribute into spaces. Reading them back unchanged below shows that saving keeps them apart
    // from plain spaces.
    doc.DocumentElement().SetAttribute(QStringLiteral("w"), QStringLiteral("1\n2\t3"));
    testsupport::TempDir dir;
    doc.SaveToFile(dir.file(QStringLiteral("one.xml")));
    XmlDocument reread;
    reread.LoadFromFile(dir.file(QStringLiteral("one.xml")));
    reread.SaveToFile(dir.file(QStringLiteral("two.xml")));
    const QByteArray one = dir.read(QStringLiteral("one.xml"));
    // The two saved files are compared with each other, not with the source text: saving may lay
    // the text out anew, but once only. Added whitespace that came back as content in <i> or <s>
    // would make the second file differ.
    EXPECT_EQ(dir.read(QStringLiteral("two.xml")), one);
    EXPECT_EQ(reread.DocumentElement().Attribute(QStringLiteral("v")), QStringLiteral("a\"b"));
    EXPECT_EQ(reread.DocumentElement().Attribute(QStringLiteral("w")), QStringLiteral("1\n2\t3"));
    EXPECT_EQ(reread.DocumentElement().ChildText(QStringLiteral("s")), QStringLiteral("  "));
    // The source had a declaration of its own; the saved file must not carry it beside the one
    // written by SaveToFile.
    EXPECT_EQ(one.count("<?xml"), 1);
    EXPECT_TRUE(one.contains("<!-- note -->"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);   // no temporary file left
}

TEST(XmlDoc, FailedSaveLeavesTheOldFile) {
    testsupport::TempDir dir;
    XmlDocument doc;
    doc.LoadFromXml(QStringLiteral("<new/>"));

    // Saving does not create missing folders; it raises, and no file appears.
    EXPECT_THROW(doc.SaveToFile(dir.file(QStringLiteral("no/such/folder/x.xml"))), EFOpenError);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("no/such/folder/x.xml"))));

    // A folder in the way of the target: the rename cannot replace it.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("target.xml")));
    // The file inside keeps the folder from being empty, so it cannot simply be replaced, and it
    // shows afterwards that nothing in it was touched.
    dir.write(QStringLiteral("target.xml/inside"), "kept");
    EXPECT_THROW(doc.SaveToFile(dir.file(QStringLiteral("target.xml"))), Exception);
    EXPECT_EQ(dir.read(QStringLiteral("target.xml/inside")), QByteArray("kept"));
    // Hidden files are counted too, so a temporary file left behind by the failed rename would be
    // found under a dotted name as well.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);

    if (geteuid() != 0) {   // permissions do not stop root
        const QString sub = dir.file(QStringLiteral("ro"));
        ASSERT_TRUE(QDir().mkpath(sub));
        dir.write(QStringLiteral("ro/x.xml"), "<old/>");
        // Write permission is taken from the folder, not from x.xml, because creating a new file
        // there is what has to fail.
        QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_THROW(doc.SaveToFile(sub + QStringLiteral("/x.xml")), EFOpenError);
        // Write permission comes back at once, as the folder's entries cannot be deleted without
        // it. EXPECT_THROW does not leave the test on failure, so this line is reached either way.
        QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(dir.read(QStringLiteral("ro/x.xml")), QByteArray("<old/>"));
    }
}

}  // namespace
