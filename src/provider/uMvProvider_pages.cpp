// TMvProvider: the menu page order (the mvpages head rows as one element per page, in menu
// order, filtered by the user's roles and page categories), the page read and the component list
// of a form.
//
// A user without the role "default" sees the pages mvuseraccess grants to one of his roles and
// their parent pages. The names are gathered from the role query into blocks of at most 499 rows
// (998 quoted names), one "name in (...)" part per block joined by " Union ", so that no IN list
// outgrows what the servers accept.
#include "uMvProvider.h"

#include <QSet>

#include "RtlExceptions.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace {

// Thrown when the role query returns no row, both for the block queries and for the design list.
const QString kNoRoles = QStringLiteral("User Roles not defined for this user");
const QString kOrder = QStringLiteral(" order by ordno ,levelno ");
const QString kColumns =
    QStringLiteral("select name,caption,type,visible,img,parent,levelno,category,pagetype from mvpages where blobno=1");
// This adds ordno to the columns of kColumns. The joined blocks are sorted from outside, where
// only selected columns can be named, while kColumns is sorted directly on the table.
const QString kBlockColumns = QStringLiteral(
    " select name,caption,type,visible,img,parent,ordno,levelno,category,pagetype from mvpages where blobno=1");
// There is no pagetype here, so a reader of this result must not ask for that column.
const QString kDesignColumns =
    QStringLiteral("select name,caption,type,visible,img,parent,levelno,category from mvpages where blobno=1");
// The null test is needed because in SQL a comparison with null is not true: a page without a
// pagetype would otherwise drop out.
const QString kNotWeb = QStringLiteral(" and (pagetype <> 'web' or pagetype is null)");

// The group attribute of a page: headings by level, every other page "false".
QString groupOf(const QString& type, const QString& levelno) {
    // The level counts only for type "h" and is compared as text. A heading with level "0" gives
    // "true", "1" gives "pop", and any other value, even an empty one, gives "subpop".
    if (type != u"h") return QStringLiteral("false");
    if (levelno == u"0") return QStringLiteral("true");
    if (levelno == u"1") return QStringLiteral("pop");
    return QStringLiteral("subpop");
}

}  // namespace

TXmlDoc TMvProvider::GetPageOrderXML() { return pageOrder(PageOrder::Running); }

TXmlDoc TMvProvider::GetPageOrderXMLForPageDesign() { return pageOrder(PageOrder::Design); }

// With forweb the pages of type "web" stay in the list; without it they are filtered out as in the
// running order, but whatever wTName says.
TXmlDoc TMvProvider::GetPageOrderXMLForPageCreatedThroughWeb(bool forweb) {
    return pageOrder(forweb ? PageOrder::WebAll : PageOrder::Web);
}

// Runs roleQuery on the shared dataset x, collects the names in the shared string s, and returns
// only the text of the final query. x is closed again on return so that the caller can load that
// text into it. blockHead has to end in "name in", because the bracketed list is put right behind
// it.
QString TMvProvider::grantedPagesQuery(const QString& roleQuery, const QString& blockHead) {
    s.clear();
    x->close();
    x->SetSqlText(roleQuery);
    x->open();
    if (x->isempty()) {
        x->close();
        throw Exception(kNoRoles);
    }
    QString unionText;
    // Duplicates are dropped per block only. A parent shared by pages in two blocks is listed in
    // both, and Union then removes the repeated row.
    QSet<QString> listed;
    int count = 0;
    const auto closeBlock = [&] {
        // Removes the comma after the last name. A block is closed only after at least one row, so
        // s holds something to cut.
        s.chop(1);
        if (!unionText.isEmpty()) unionText += QStringLiteral(" Union ");
        unionText += blockHead + QStringLiteral(" ( ") + s + QStringLiteral(" ) ");
        s.clear();
        listed.clear();
        count = 0;
    };
    for (; !x->eof(); x->next()) {
        ++count;
        // The parent is listed even if no role grants it, so that a granted page is not left
        // without its heading. Only the direct parent is added this way.
        for (const char* column : {"name", "parent"}) {
            const QString quoted = QuotedValue(x->fieldbyname(QString::fromLatin1(column))->AsString());
            if (listed.contains(quoted)) continue;
            listed.insert(quoted);
            s += quoted + u',';
        }
        // The count is of rows, not of distinct names, so two names a row give 998 at the most.
        // For example, 1200 rows make blocks of 499, 499 and 202.
        if (count == 499) closeBlock();
    }
    // Closes the last, partly filled block. After exactly 499 or 998 rows the count is 0 again,
    // and closing once more would add an empty IN list.
    if (count > 0) closeBlock();
    x->close();
    if (unionText.isEmpty()) throw Exception(kNoRoles);
    // The sort stands outside the brackets so that it orders the joined blocks as a whole.
    return QStringLiteral("select * from (") + unionText + QStringLiteral(") a ") + kOrder;
}

// Picks the statement for the kind of list and the user, runs it on x and turns its rows into
// elements under one root. For a user with restricted pages x is used twice: first for the granted
// names, then for the pages themselves. Both x and s are overwritten.
TXmlDoc TMvProvider::pageOrder(PageOrder kind) {
    // The categories the user's group may see, compared without regard to case.
    QSet<QString> categories;
    // An empty access string switches the category filter off altogether; it does not hide the
    // pages that have a category.
    const QString access = gf().pageaccess;
    if (!access.isEmpty()) {
        if (!access.contains(u',')) {
            categories.insert(access.toLower());
        } else {
            // Items are counted from 1, and the first empty item ends the list, so names behind an
            // empty item are not read.
            for (int i = 1;; ++i) {
                const QString item = TGeneralFunctions::GetNthString(access, i);
                if (item.isEmpty()) break;
                categories.insert(item.toLower());
            }
        }
    }
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(QStringLiteral("<root></root>"));
    XmlNode root = doc->DocumentElement();
    root.SetAttribute(QStringLiteral("updatedon"), servertime);

    // The role list goes into the statement as it is, so inuserroles must already be a
    // comma-separated list of quoted values.
    const QString granted = QStringLiteral(" and name in (SELECT SNAME FROM mvuseraccess WHERE RNAME IN (") +
                            gf().inuserroles + QStringLiteral(") and stype = 'p' )");
    const bool everyPage = unfilteredUser();
    QString sql;
    switch (kind) {
    case PageOrder::Running:
    case PageOrder::Web: {
        if (everyPage) {
            // While a page is opened or loaded the null test is left out, so pages without a
            // pagetype are dropped as well.
            const bool typedOnly = kind == PageOrder::Running && (wTName == u"page open" || wTName == u"page load");
            sql = kColumns + (typedOnly ? QStringLiteral(" and (pagetype <> 'web' )") : kNotWeb) + kOrder;
        } else {
            // The web filter is in both queries. In the first it limits the granted pages; in the
            // second it also keeps out a parent of type "web", which the first never tested.
            sql = grantedPagesQuery(kColumns + kNotWeb + granted + kOrder,
                                    kBlockColumns + kNotWeb + QStringLiteral(" and name in"));
        }
        break;
    }
    case PageOrder::WebAll:
        sql = everyPage ? kColumns + kOrder
                        : grantedPagesQuery(kColumns + granted + kOrder, kBlockColumns + QStringLiteral(" and name in"));
        break;
    case PageOrder::Design:
        if (everyPage) {
            sql = kDesignColumns + kOrder;
        } else {
            // One list of every granted page and its parent.
            x->close();
            x->SetSqlText(kDesignColumns + granted + kOrder);
            x->open();
            if (x->isempty()) {
                x->close();
                throw Exception(kNoRoles);
            }
            QSet<QString> listed;
            s.clear();
            for (; !x->eof(); x->next())
                for (const char* column : {"name", "parent"}) {
                    const QString quoted = QuotedValue(x->fieldbyname(QString::fromLatin1(column))->AsString());
                    if (listed.contains(quoted)) continue;
                    listed.insert(quoted);
                    s += quoted + u',';
                }
            x->close();
            s.chop(1);
            if (s.isEmpty()) throw Exception(kNoRoles);
            sql = kDesignColumns + QStringLiteral(" and name in ( ") + s + QStringLiteral(" )") + kOrder;
        }
        break;
    }

    // Every branch above only fills sql; x is free for this second use because the role queries
    // close it.
    x->close();
    x->SetSqlText(sql);
    x->open();
    const auto column = [this](const char* c) { return x->fieldbyname(QString::fromLatin1(c))->AsString(); };
    for (; !x->eof(); x->next()) {
        const QString category = column("category").toLower();
        // A page without a category passes for everyone. With access "Sales,HR" a page of category
        // "hr" is kept and one of category "Stock" is skipped.
        if (!category.isEmpty() && !access.isEmpty() && !categories.contains(category)) continue;
        XmlNode page = root.AddChild(column("name"));
        page.SetAttribute(QStringLiteral("group"), groupOf(column("type"), column("levelno")));
        page.SetAttribute(QStringLiteral("img"), column("img"));
        page.SetAttribute(QStringLiteral("visible"), column("visible"));
        page.SetAttribute(QStringLiteral("parent"), column("parent"));
        // The design statement selects no pagetype. Its levelno and type are read only to work out
        // the group.
        if (kind != PageOrder::Design) {
            page.SetAttribute(QStringLiteral("levelno"), column("levelno"));
            page.SetAttribute(QStringLiteral("pagetype"), column("pagetype"));
            page.SetAttribute(QStringLiteral("type"), column("type"));
        }
        page.SetText(column("caption"));
    }
    x->close();
    return doc;
}

TXmlDoc TMvProvider::GetPage(const QString& name, const QString& caption, const QString& purpose) {
    if (gf().RemoteLogin) {
        // A failed request leaves these four empty.
        GetPageName.clear();
        GetPageCaption.clear();
        GetPageImg.clear();
        GetPageVisible.clear();
        TXmlDoc doc = RemoteGetStructure(QStringLiteral("mvpages"), name, caption, purpose, QString());
        // A null document is handed on before its root is touched, leaving the page fields
        // cleared.
        if (!doc) return doc;
        takePageFields(doc->DocumentElement(), name, true);
        return doc;
    }
    return GetStructure(QStringLiteral("mvpages"), name, caption, purpose);
}

TXmlDoc TMvProvider::GetAllPages(const QString& sname) {
    Q_UNUSED(sname);
    if (gf().RemoteLogin)
        return RemoteGetStructure(QStringLiteral("mvprops"), QStringLiteral("pageorder"), QString(), QString(), QString());
    return GetStructure(QStringLiteral("mvprops"), QStringLiteral("pageorder"), QString(), QString());
}

// Lists the parts of a form as one flat element each, in the order of the structure. An empty
// cname takes every part; otherwise only those whose cat equals it, with letter case counting.
TXmlDoc TMvProvider::GetTStructComp(const QString& name, const QString& cname) {
    if (gf().RemoteLogin) return RemoteGetTStructComp(name, cname);
    xml.reset();
    TXmlDoc form = GetStructure(QStringLiteral("tstructs"), name, QString(), QString());
    if (!form) return nullptr;
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(QStringLiteral("<root></root>"));
    XmlNode root = doc->DocumentElement();
    const XmlNode structure = form->DocumentElement();
    for (int i = 0; i < structure.ChildCount(); ++i) {
        const XmlNode element = structure.Child(i);
        const QString cat = element.Attribute(QStringLiteral("cat"));
        if (!cname.isEmpty() && cat != cname) continue;
        XmlNode comp = root.AddChild(element.NodeName());
        comp.SetAttribute(QStringLiteral("cat"), cat);
        // The field type is given only when the caller asked for fields, not in the full list; the
        // grid value of a "dc" is given in both.
        if (!cname.isEmpty() && cat == u"field")
            comp.SetAttribute(QStringLiteral("ftype"), element.ChildText(QStringLiteral("a3")));
        if (cat == u"dc") comp.SetAttribute(QStringLiteral("grid"), element.ChildText(QStringLiteral("a6")));
        comp.SetText(element.ChildText(QStringLiteral("a2")));
    }
    return doc;
}
