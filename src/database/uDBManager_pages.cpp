// Pagination: the page and count forms of a statement in each dialect's SQL.
#include "uDBManager.h"

#include "RtlExceptions.h"
#include "uConnect.h"
#include "uGeneralFunctions.h"

namespace {

QString num(qint64 n) { return QString::number(n); }

// An empty string fails the conversion and so counts as no number, while a signed one such as "-1"
// passes.
bool isWholeNumber(const QString& s)
{
    bool ok = false;
    s.toLongLong(&ok);
    return ok;
}

// The order columns of an MS SQL statement with positions ("order by 2") replaced by the name of
// that select item: its alias when it has one, otherwise its column without a table prefix.
QString ResolveOrderColumns(QString N, const QString& T)
{
    QString selectList;
    if (T.contains(QLatin1String(":mvr_searchval1"))) {
        selectList = T.mid(21).trimmed();
    } else {
        const qsizetype from = T.indexOf(QLatin1String("from"));
        // The 7 skips "select ". In "select a.id, b.name from t" the first "from" stands at offset
        // 20, so 13 characters are taken and trimmed to "a.id, b.name". Without a "from" the list
        // runs to the end of the text.
        selectList = (from < 0 ? T.mid(7) : T.mid(7, from - 7)).trimmed();
    }
    N += u',';
    QString result;
    for (int i = 1;; ++i) {
        const QString item = TGeneralFunctions::GetNthString(N, i);
        if (item.isEmpty()) break;
        // An item keeps its own direction after a blank ("2 desc"): the position is the text
        // before it, so that a window never orders by a bare number, which MS SQL refuses.
        const qsizetype blank = item.indexOf(u' ');
        const QString position = blank < 0 ? item : item.left(blank);
        const QString direction = blank < 0 ? QString() : item.mid(blank);
        if (!isWholeNumber(position)) {
            result += item + u',';
            continue;
        }
        QString part = TGeneralFunctions::GetNthString(selectList, position.toInt()).trimmed();
        // "b.name as nm" is cut after its first blank to "as nm" and after the next to "nm";
        // "b.name nm" needs just the first cut. "a.id" has no blank and is cut after the dot to
        // "id".
        if (part.contains(u' ')) {
            part = part.mid(part.indexOf(u' ') + 1);
            if (part.contains(u' ')) part = part.mid(part.indexOf(u' ') + 1);
        } else if (part.contains(u'.')) {
            part = part.mid(part.indexOf(u'.') + 1);
        }
        // The direction still starts with its blank, so "2 desc" over a second item "b.name nm"
        // becomes "nm desc".
        result += part + direction + u',';
    }
    result.chop(1);
    return result;
}

QString afterFirstDot(const QString& s)
{
    // The window is built outside the derived table abc, where the statement's own table aliases
    // are unknown, so "a.id" has to become "id" there.
    const qsizetype dot = s.indexOf(u'.');
    return dot < 0 ? s : s.mid(dot + 1);
}

// The MS SQL forms: a row_number() window over the statement's own order.
QString msSqlPagination(const QString& Q, bool findCount, qint64 F, qint64 L)
{
    // S keeps the caller's letter case and ends up in the result; T is its lower-case copy for
    // searching. Offsets found in T are applied to S, so the order by is cut from both alike.
    QString S = Q;
    S.replace(QLatin1String("\r\n"), QLatin1String(" "));
    S = TGeneralFunctions::RemoveExtraSpaces(S);
    QString T = S.toLower();
    if (!T.contains(QLatin1String("order by")))
        throw Exception(QStringLiteral("Order by clause is must for SQL pagination. Please check the defined SQL"));

    // The last occurrence is taken so that an order by in an earlier subquery is not mistaken for
    // the statement's own.
    const qsizetype orderPos = T.lastIndexOf(QLatin1String("order by"));
    const qsizetype ftPos = T.indexOf(QLatin1String(") ft"), orderPos);
    QString orderList;
    if (!T.contains(QLatin1String(") ft")) || ftPos < 0) {
        orderList = T.mid(orderPos + 8).trimmed();
        // MS SQL refuses a plain order by inside a derived table, and S becomes one below, so the
        // clause moves into the window.
        S.truncate(orderPos);
        T.truncate(orderPos);
    } else {
        orderList = T.mid(orderPos + 8, ftPos - orderPos - 8).trimmed();
        // The 9 covers "order by" and the blank after it: for "order by a.id) ft" the list has 4
        // characters, 13 are removed, and ") ft" stays in place.
        const qsizetype cut = 9 + orderList.size();
        S.remove(orderPos, cut);
        T.remove(orderPos, cut);
    }

    // N collects the window's order columns, E the order columns to be added to the select list,
    // each with a leading comma, and D a direction that is put once after the whole of N.
    QString N, E, D;
    auto present = [&T](const QString& name) { return T.contains(name); };
    if (!orderList.contains(u',')) {
        QString column = orderList;
        const qsizetype blank = orderList.indexOf(u' ');
        if (blank >= 0) {
            D = orderList.mid(blank);
            column = orderList.left(blank);
        }
        if (!present(column)) E += u',' + column;
        N = afterFirstDot(column);
    } else {
        // The first item decides the form. "a.id desc, b.no asc" keeps a direction on each item,
        // giving "id desc,no asc"; "a.id, b.no desc" gives N "id,no" and D "desc", joined later as
        // "id,no desc".
        const bool ownDirections = TGeneralFunctions::GetNthString(orderList, 1).contains(u' ');
        for (int i = 1;; ++i) {
            QString item = TGeneralFunctions::GetNthString(orderList, i).trimmed();
            if (item.isEmpty()) break;
            QString direction;
            const qsizetype blank = item.indexOf(u' ');
            if (blank >= 0) {
                direction = item.mid(blank).trimmed();
                item = item.left(blank).trimmed();
            }
            // A position refers to a column that is already selected, so it adds nothing to E.
            if (!isWholeNumber(item) && !present(item)) E += u',' + item;
            item = afterFirstDot(item);
            if (ownDirections) {
                N += item + u' ' + direction + u',';
            } else {
                if (!direction.isEmpty()) D = direction;
                N += item + u',';
            }
        }
        N.chop(1);
    }

    // Extra columns would change which rows a distinct treats as duplicates, so such a statement
    // keeps its select list.
    if (!T.contains(QLatin1String(" distinct ")) && !E.isEmpty()) {
        E += QLatin1String("  ");
        qsizetype at;
        if (T.contains(QLatin1String(":mvr_searchval1"))) {
            at = T.mid(21).indexOf(QLatin1String(" from "));
            if (at >= 0) at += 21;
        } else {
            at = T.indexOf(QLatin1String(" from "));
        }
        // The columns go in at the end of the list, and T is not changed, so positions resolved
        // from T below still count the original items.
        if (at >= 0) S.insert(at, E);
    }

    N = ResolveOrderColumns(N, T);
    if (!D.isEmpty()) N += u' ' + D;
    const QString W = QLatin1String(" order by ") + N;
    if (findCount)
        return QLatin1String("select count(*) recno from (select row_number() over ( ") + W +
               QLatin1String(" ) as mvrnum, * from ( ") + S + QLatin1String(") as abc  ) xy");
    // The outer order by is needed because MS SQL promises no row order without one, even though
    // the window has numbered the rows. The numbering column mvrnum is part of the result.
    return QLatin1String("select * from (select *,row_number() over ( ") + W + QLatin1String(" ) as mvrnum from ( ") + S +
           QLatin1String(") as abc  ) xy  where mvrnum between ") + num(F) + QLatin1String(" and ") + num(L) +
           QLatin1String(" order by mvrnum");
}

}  // namespace

QString TDBManager::ChangeSqlForPagination(const QString& orgSql, bool findCount)
{
    // Page 0 switches paging off, and the statement comes back unchanged even when the count form
    // was asked for.
    if (gf->pagination_pageno == 0) return orgSql;
    // The page number is written back to the shared settings, so later readers see 1 instead of
    // -1.
    if (gf->pagination_pageno == -1) gf->pagination_pageno = 1;
    const qint64 P = gf->pagination_pagesize;
    // Page 3 with 20 rows a page gives L = 60, F = 41 and O = 40. The page number is widened
    // before the multiplication so that the product is computed in 64 bits.
    const qint64 L = qint64(gf->pagination_pageno) * P;
    const qint64 F = L - P + 1;
    const qint64 O = F - 1;
    const QString& Q = orgSql;
    switch (Connection ? Connection->Dialect() : TDbDialect::None) {
    case TDbDialect::Oracle:
        if (findCount) return QLatin1String("select  count(*) recno from (select  a.* , rownum rnum  from ( ") + Q + QLatin1String(" )a)");
        // Oracle assigns rownum as rows are accepted, so a direct test for 41 to 60 would find
        // none; it is named mvrnum inside and filtered one level further out.
        return QLatin1String("select  *  from (select  a.* , rownum mvrnum  from ( ") + Q +
               QLatin1String(" )a  ) where mvrnum between ") + num(F) + QLatin1String(" and ") + num(L);
    case TDbDialect::MySql:
    case TDbDialect::PostGre:
        if (findCount) return QLatin1String("select  count(*) recno from (select  a.*   from ( ") + Q + QLatin1String(" )a) aa");
        if (gf->pagination_pageno == 1) return Q + QLatin1String(" LIMIT ") + num(P);
        return Q + QLatin1String(" LIMIT ") + num(P) + QLatin1String(" OFFSET ") + num(O);
    case TDbDialect::MsSql: return msSqlPagination(Q, findCount, F, L);
    case TDbDialect::MariaDb:   // a record still named "mariadb" (not connected directly) is not paged
    case TDbDialect::Access:
    case TDbDialect::None: break;
    }
    return Q;
}
