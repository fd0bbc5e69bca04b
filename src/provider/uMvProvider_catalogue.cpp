// TMvProvider: the structure catalogues. Lists of head rows (blobno 1) of the definition tables,
// filtered by the user's roles through mvuseraccess; the definitions changed since the last login;
// the next free view name. Table names are written in lower case (mvuseraccess, images): MySQL
// and MariaDB on this platform tell "Images" and "images" apart, and the project's tables are
// named in lower case.
#include "uMvProvider.h"

#include "RtlExceptions.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace {

// The type letter of mvuseraccess rows for a definition table.
QString typeLetter(const QString& table) {
    // The letter is returned inside SQL quotes because GetAllStructures puts it straight after
    // "STYPE = ". The comparison is case-sensitive, so table names must come in lower case:
    // "iviews" gives 'i', and a name outside these three, such as "mvpages", gives 'p'.
    if (table == u"tstructs") return QStringLiteral("'t'");
    if (table == u"iviews") return QStringLiteral("'i'");
    if (table == u"lviews") return QStringLiteral("'l'");
    return QStringLiteral("'p'");
}

// Gives a new document on each call, so callers can add to it freely. A list without rows is
// therefore still a valid document with an empty root, not a null pointer.
TXmlDoc emptyRoot() {
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(QStringLiteral("<root></root>"));
    return doc;
}

// The tables of the change list, in the order of its sections.
const char* const kSections[] = {"mvprops", "mvpages", "tstructs", "iviews", "lviews", "pdfprops", "printprops", "images"};

}  // namespace

// Decides whether the lists skip the mvuseraccess filter. Items are trimmed but compared with
// case: "sales, default" is unfiltered, "sales,Default" is not. An empty role list splits into one
// empty item and so counts as filtered.
bool TMvProvider::unfilteredUser() const {
    // The role "default" as a whole item of the role list: a role such as "nodefaults" is not it.
    for (const QString& role : gf().userroles.split(u','))
        if (role.trimmed() == u"default") return true;
    return false;
}

// Runs a finished statement and turns its rows into children of the root: the name column becomes
// the element's name, the caption its text. The statement must select name, and also caption when
// withCaption is true. Row order is kept, so the statement's "order by" decides the order in the
// document.
TXmlDoc TMvProvider::listAnswer(const QString& statement, bool withCaption) {
    TXmlDoc doc = emptyRoot();
    XmlNode root = doc->DocumentElement();
    x->close();
    x->SetSqlText(statement);
    x->open();
    for (; !x->eof(); x->next()) {
        XmlNode n = root.AddChild(x->fieldbyname(QStringLiteral("name"))->AsString());
        if (withCaption) n.SetText(x->fieldbyname(QStringLiteral("caption"))->AsString());
    }
    x->close();
    return doc;
}

// Chooses the statement by user and table, lets listAnswer run it, then passes the finished
// document to structureServerStep. A remote login leaves first, because there the peer builds the
// whole list and no local SQL is needed.
TXmlDoc TMvProvider::GetAllStructures(const QString& sname) {
    if (gf().RemoteLogin) return RemoteGetAllStructures(sname);
    // The table name goes into the SQL text bare, since a table cannot be passed as a quoted
    // value. This check must stay ahead of the first use of sname in a statement.
    RequireIdentifier(sname, QStringLiteral("table"));
    const QString lower = gf().SQLLower;
    const QString order = QStringLiteral(" order by ") + lower + QStringLiteral("(caption)");
    // The subquery brings its own parentheses so that it can follow "in " directly. For "tstructs"
    // it selects the SNAME values with STYPE = 't' granted to one of the user's roles.
    // gf().inuserroles is placed inside IN (...) as it stands, so it must already be a valid SQL
    // list.
    const QString granted = QStringLiteral("(SELECT SNAME FROM mvuseraccess WHERE STYPE = ") + typeLetter(sname) +
                            QStringLiteral(" AND RNAME IN (") + gf().inuserroles + QStringLiteral("))");
    QString sql;
    if (unfilteredUser()) {
        // The page view needs the menu order (ordno, then levelno) instead of the order by caption
        // used elsewhere, and leaves out web pages. A row whose pagetype is null fails the "<>"
        // test in SQL and is left out as well.
        if (wTaName == u"page" && sname == u"mvpages")
            sql = QStringLiteral("select name,caption,type,visible,img,parent,levelno,category,pagetype from mvpages "
                                 "where blobno=1 and (pagetype <> 'web' ) order by ordno ,levelno ");
        else
            sql = QStringLiteral("select name,caption from ") + sname + QStringLiteral(" where blobno=1") + order;
    } else if (sname.toLower() == u"prints") {
        // SQL Server calls the function substring, the other dialects take substr. Both count from
        // 1, so (sname,2,6) gives characters 2 to 7: "abcdefgh" is looked up among the granted
        // names as "bcdefg".
        const QString part = dialect() == SqlDialect::MsSql ? QStringLiteral("substring") : QStringLiteral("substr");
        sql = QStringLiteral("select name,caption from ") + sname + QStringLiteral(" where blobno=1 and ") + part +
              QStringLiteral("(sname,2,6) in ") + granted + order;
    } else if (sname == u"mvrtree") {
        // This table is listed without a role filter, so users without the role "default" get the
        // same head rows as those with it.
        sql = QStringLiteral("select name,caption from ") + sname + QStringLiteral(" where blobno=1 ") + order;
    } else {
        // For the remaining tables the row's own name must be among the granted SNAME values. A
        // structure without a matching grant is left out of the list without an error.
        sql = QStringLiteral("select name,caption from ") + sname + QStringLiteral(" where blobno=1 and name in ") +
              granted + order;
    }
    TXmlDoc doc = listAnswer(sql, true);
    structureServerStep(QStringLiteral("GetAllStructures"), QStringLiteral("GetallStructures"),
                        {{QStringLiteral("sname"), sname}}, Merge::MissingName, *doc);
    return doc;
}

// Lists the print forms of one structure. Both sides of the sname comparison are lowered, so the
// caller's letter case does not matter. Because of "distinct", the sort column caption has to stay
// in the select list: several databases refuse to sort a distinct result by a column that is not
// selected.
TXmlDoc TMvProvider::GetPrintForms(const QString& sname) {
    if (gf().RemoteLogin) return RemoteGetPrintForms(sname);
    x->close();
    TXmlDoc doc = listAnswer(QStringLiteral("select distinct caption,name,printdoctype from prints where ") +
                                 gf().SQLLower + QStringLiteral("(sname) = ") + QuotedValue(sname.toLower()) +
                                 QStringLiteral(" and blobno=1 order by caption"),
                             true);
    structureServerStep(QStringLiteral("GetAllPrintforms"), QStringLiteral("GetAllPrintForms"),
                        {{QStringLiteral("sname"), sname.toLower()}}, Merge::MissingName, *doc);
    return doc;
}

// The condition blobno = 1 makes a picture stored in several rows appear once. The statement
// selects no caption, hence the false: listAnswer would otherwise ask for a field that is not
// there.
TXmlDoc TMvProvider::GetAllImages() {
    if (gf().RemoteLogin) return RemoteGetAllImages();
    return listAnswer(QStringLiteral("select name from images where blobno = 1 order by name"), false);
}

// Tells a caller about to save whether the name is taken: a root without children from this query
// means no head row has it. The match ignores case, so "Sales" finds "SALES". No role filter
// applies, since a name held by a structure the user may not see is taken all the same.
TXmlDoc TMvProvider::B4SaveCheckExisting(const QString& tname, const QString& sname) {
    if (gf().RemoteLogin) return RemoteB4SaveCheckExisting(tname, sname);
    RequireIdentifier(tname, QStringLiteral("table"));
    const QString lower = gf().SQLLower;
    TXmlDoc doc = listAnswer(QStringLiteral("select name,caption from ") + tname + QStringLiteral(" where blobno=1 and ") +
                                 lower + QStringLiteral("(name) = ") + QuotedValue(sname.toLower()) +
                                 QStringLiteral(" order by ") + lower + QStringLiteral("(caption)"),
                             true);
    structureServerStep(QStringLiteral("GetAllStructures"), QStringLiteral("GetallStructures"),
                        {{QStringLiteral("sname"), sname}}, Merge::MissingName, *doc);
    return doc;
}

TXmlDoc TMvProvider::GetAllWorkFlowTStructs() {
    if (gf().RemoteLogin) return RemoteGetAllWorkFlowTStructs();
    const QString lower = gf().SQLLower;
    const QString order = QStringLiteral(" order by ") + lower + QStringLiteral("(caption)");
    // Both statements lower the workflow flag, so 'T' and 't' count alike. They differ in the
    // grant subquery, which restricts users without the role "default" to structures granted under
    // STYPE 't'. listAnswer needs name and caption from both.
    const QString sql =
        unfilteredUser()
            ? QStringLiteral("select name,caption,workflow from tstructs where blobno=1 and ") + lower +
                  QStringLiteral("(workflow) = 't'") + order
            : QStringLiteral("select name,caption from tstructs where blobno=1 and ") + lower +
                  QStringLiteral("(workflow)='t' and name in (SELECT SNAME FROM mvuseraccess WHERE STYPE = 't' AND "
                                 "RNAME IN (") +
                  gf().inuserroles + QStringLiteral("))") + order;
    TXmlDoc doc = listAnswer(sql, true);
    structureServerStep(QStringLiteral("GetAllWorkFlowTStructs"), QStringLiteral("GetallWorkFlowTStructs"),
                        {{QStringLiteral("sname"), QStringLiteral("tstructs")}}, Merge::MissingName, *doc);
    return doc;
}

// Builds one section per table of kSections, holding the changed names with their updatedon text.
// A table is read with its first statement; if that fails, the stored times are repaired where
// possible and the plain statement is tried once. A table that still cannot be read keeps an empty
// section, so the answer has the same sections either way.
TXmlDoc TMvProvider::GetAllStructDTime() {
    if (gf().RemoteLogin) return RemoteGetAllStructDTime();
    const SqlDialect d = dialect();
    const QString dateTemplate = gf().DbDateString;
    // The mark includes the quotes around :value. With a template such as
    // to_date(':value','dd/mm/yyyy'), replacing it by updatedon gives
    // to_date(updatedon,'dd/mm/yyyy'), a column expression instead of a literal. The login time is
    // already quoted by QuotedValue, so taking the template's quotes away keeps them from being
    // doubled.
    const QString valueMark = QStringLiteral("':value'");
    const QString lastLogin = QuotedValue(gf().lastlogintime);
    const QString U = TGeneralFunctions::FindAndReplace(dateTemplate, valueMark, QStringLiteral("updatedon"));
    const QString I = TGeneralFunctions::FindAndReplace(dateTemplate, valueMark, QStringLiteral("importedon"));
    const QString L = TGeneralFunctions::FindAndReplace(dateTemplate, valueMark, lastLogin);
    // SQL Server's datediff counts minute boundaries, not elapsed time. From 10:05:10 to 10:05:50
    // it gives 0 and the row is left out; from 10:05:59 to 10:06:00 it gives 1 and the row is
    // listed.
    const QString msSqlAfter = QStringLiteral("datediff(minute,") + L + QStringLiteral(" , ") + U + QStringLiteral(") > 0");
    const QString pgAfter = QStringLiteral("datediff('minute', cast(updatedon as timestamp),cast(") + lastLogin +
                            QStringLiteral(" as timestamp))");
    const QString head = QStringLiteral("select name,updatedon from ");
    const QString tail = QStringLiteral(" order by name");

    // The statement of the second group (also every section's retry).
    const auto plainStatement = [&](const QString& table) -> QString {
        // Rows whose time text contains an "M", as one ending in AM or PM does, are kept out. Null
        // times drop out too, because "not like" on null is not true.
        const QString w = head + table + QStringLiteral(" where (blobno=1) and (updatedon not like '%M%') and ");
        switch (d) {
        case SqlDialect::MsSql: return w + msSqlAfter + tail;
        case SqlDialect::PostgreSql: return w + u'(' + pgAfter + QStringLiteral(" > 0)") + tail;
        default: return w + u'(' + U + QStringLiteral(" - ") + L + QStringLiteral(") > 0") + tail;
        }
    };
    // Chooses the first statement by table. The properties table goes without the "%M%" condition,
    // and the last three tables use the plain form. For pages and structures, dialects other than
    // SQL Server also accept an import time later than the save time. A definition saved on Monday
    // and imported on Wednesday is thus listed for a user who last logged in on Friday.
    const auto firstStatement = [&](const QString& table) -> QString {
        if (table == u"mvprops") {
            const QString w = head + table + QStringLiteral(" where (blobno=1) and ");
            switch (d) {
            case SqlDialect::MsSql: return w + msSqlAfter + tail;
            case SqlDialect::PostgreSql:
                return w + QStringLiteral("datediff('minute',cast(updatedon as timestamp),cast(") + lastLogin +
                       QStringLiteral(" as timestamp))  > 0") + tail;
            default: return w + u'(' + U + QStringLiteral(" - ") + L + QStringLiteral(") > 0") + tail;
            }
        }
        if (table == u"pdfprops" || table == u"printprops" || table == u"images") return plainStatement(table);
        const QString w = head + table + QStringLiteral(" where (blobno=1) and (updatedon not like '%M%') and ");
        switch (d) {
        case SqlDialect::MsSql: return w + msSqlAfter + tail;
        case SqlDialect::PostgreSql:
            return w + u'(' + pgAfter +
                   QStringLiteral(" > 0 or (cast(importedon as timestamp)  > cast(updatedon as timestamp)))") + tail;
        default: return w + QStringLiteral("((") + U + QStringLiteral(" - ") + L + QStringLiteral(" > 0 or ") + I +
                        QStringLiteral(" > ") + U + QStringLiteral("))") + tail;
        }
    };

    TXmlDoc doc = emptyRoot();
    XmlNode root = doc->DocumentElement();
    for (const char* section : kSections) {
        const QString table = QString::fromLatin1(section);
        XmlDocument part;
        // The section is built in a document of its own that ends with this pass of the loop.
        // AppendCopy below therefore has to copy the node into the answer before the pass is over.
        XmlNode sectionNode = part.CreateDocumentElement(table);
        x->close();
        x->SetSqlText(firstStatement(table));
        bool opened = false;
        // An error on mvprops is not caught and ends the whole call. For the other tables it is
        // logged and costs at most that table's section.
        if (table == u"mvprops") {
            x->open();
            opened = true;
        } else {
            try {
                x->open();
                opened = true;
            } catch (const Exception& e) {
                trace(e.Message());
                logError(QStringLiteral("GetAllStructDTime"), e.Message());
                // The correction answers true only on Oracle, so the second attempt happens only
                // there. It uses the plain statement, which does not touch importedon, so rows
                // that qualify by their import time alone are not in a retried section.
                if (UpDatedOn_Correction(table)) {
                    x->close();
                    x->SetSqlText(plainStatement(table));
                    try {
                        x->open();
                        opened = true;
                    } catch (const Exception& retry) {
                        trace(retry.Message());
                        logError(QStringLiteral("GetAllStructDTime"), retry.Message());
                    }
                }
            }
        }
        if (opened) {
            for (; !x->eof(); x->next()) {
                s = x->fieldbyname(QStringLiteral("name"))->AsString();
                sectionNode.AddChild(s).SetText(x->fieldbyname(QStringLiteral("updatedon"))->AsString());
            }
        }
        x->close();
        root.AppendCopy(sectionNode);
    }
    // This answer is grouped by table, so it is handed over with Merge::Section, where the flat
    // lists above use Merge::MissingName.
    structureServerStep(QStringLiteral("GetAllStructDTime"), QStringLiteral("GetAllStruct DateTime"), {}, Merge::Section,
                        *doc);
    return doc;
}

bool TMvProvider::UpDatedOn_Correction(const QString& table) {
    // The repair rewrites stored save times into day-first text with Oracle's functions. Only
    // Oracle runs it as written; elsewhere its statements fail or, on MySQL and MariaDB (where
    // "||" is a logical or), would overwrite every save time with 0 or 1.
    if (dialect() != SqlDialect::Oracle) return false;
    // The order matters. The first statement turns "yyyy-mm-dd hh:mi:ss" into "yyyy/mm/dd
    // hh:mi:ss"; the second takes characters 9-10, 6-7, 1-4 and the rest from 11, giving
    // "dd/mm/yyyy hh:mi:ss". Without the first, a day-first "dd-mm-yyyy" would lack the "/" at
    // position 3 and be scrambled by the second. Text already in the target form has that "/" and
    // is left alone. Null times are not matched by the first two and get the current time last.
    const QString statements[] = {
        QStringLiteral("update ") + table +
            QStringLiteral(" d set d.updatedon= replace(d.updatedon,'-','/') where d.updatedon like '%-%'"),
        QStringLiteral("update ") + table +
            QStringLiteral(" s set  s.updatedon=substr(s.updatedon,9,2)||'/'||substr(s.updatedon,6,2)||'/'|| "
                           "substr(s.updatedon,1,4)||substr(s.updatedon,11,18) where substr(s.updatedon,3,1)!='/'"),
        QStringLiteral("update ") + table +
            QStringLiteral(" s  set s.updatedon=to_char(sysdate,'dd/mm/yyyy hh24:mi:ss') where s.updatedon is null"),
    };
    // Every statement has its own try block, so a failure is logged and the next one still runs.
    // The result is true even then, and the caller makes its second attempt.
    for (const QString& sql : statements) {
        try {
            x->close();
            x->SetSqlText(sql);
            x->execsql();
        } catch (const Exception& e) {
            trace(e.Message());
            logError(QStringLiteral("UpDatedOn_Correction"), e.Message());
        }
    }
    return true;
}

// Proposes "iview" plus the highest number in use, increased by one: with iview7 and iview12
// stored it gives "iview13", with no rows "iview1". Nothing is reserved, so a second call before
// the view is stored gives the same name. An answer without a data node gives an empty string.
QString TMvProvider::GetNewName() {
    QString sql;
    switch (dialect()) {
    case SqlDialect::MsSql:
        // Sorting must be by number: as text, "iview9" would come ahead of "iview10". The numeric
        // test keeps names such as "iviewabc" away from the conversion. The other dialects follow
        // the same plan with their own functions.
        sql = QStringLiteral("select name from iviews where  name like  'iview%'  and isnumeric(SUBSTRING(name,6,4)) = 1 "
                             "order by (select CONVERT(INT,SUBSTRING(name,6,4))) desc");
        break;
    case SqlDialect::MySql:
        sql = QStringLiteral("select name from iviews where name like 'iview%' and substring(name, 6, 4) regexp "
                             "'[0-9]+$' order by CONVERT(substr(name,6,4),UNSIGNED INTEGER)  desc");
        break;
    case SqlDialect::PostgreSql:
        sql = QStringLiteral("select name from iviews where name like 'iview%' and substring(name, 6, 4) ~ '^[0-9]+$' "
                             "order by cast(substr(name,6,4) as integer)  desc");
        break;
    case SqlDialect::Oracle:
    case SqlDialect::Access:
        // TRANSLATE deletes the digits, and Oracle treats an empty string as null, so a null
        // length means nothing but digits: "12" passes, "1a" leaves "a" and fails. A bare "iview"
        // passes as null as well and sorts first in Oracle's descending order; the loop below
        // steps over it.
        sql = QStringLiteral("select name from iviews where  name like  'iview%' and LENGTH(TRANSLATE(substr(name,6,4), "
                             "'x0123456789', 'x')) IS  NULL  order by to_number(substr(name,6,4))  desc");
        break;
    }
    TXmlDoc answer = ExecSQL(sql, QString(), QString(), true);
    const XmlNode data = answer->DocumentElement().FindChild(QStringLiteral("data"));
    if (!data) return QString();
    int n = 0;
    for (int i = 0; i < data.ChildCount(); ++i) {
        bool ok = false;
        // mid(5) cuts off the five letters of "iview" and the rest must convert as a whole. Rows
        // arrive highest first, so the first one that converts ends the search.
        const int v = data.Child(i).Child(0).TextOrEmpty().mid(5).toInt(&ok);
        n = ok && v >= 0 ? v : -1;
        if (n >= 0) break;
    }
    return QStringLiteral("iview") + QString::number(n + 1);
}
