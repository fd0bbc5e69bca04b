// The error table mverrorlog, application messages for database errors, and session ids.
#include "uDBManager.h"

#include <QDateTime>
#include <memory>

#include "RtlExceptions.h"
#include "RtlStrings.h"
#include "uConnect.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

namespace {

// A failed parse also overwrites n, with 0, so the result has to be tested before n is used. Empty
// text, trailing letters and values beyond 64 bits all fail.
bool toWholeNumber(const QString& s, qint64& n)
{
    bool ok = false;
    n = s.toLongLong(&ok);
    return ok;
}

// The name of an index in a message: the word after "index" without its opening quote, up to its
// closing quote or the next blank.
QString indexName(const QString& msg, const QString& word)
{
    // The 6 covers the five letters of the word and the blank after it; Pos is case-sensitive, so
    // the caller passes the word as its server spells it.
    QString t = Trim(Copy(msg, Pos(word, msg) + 6));
    t = Copy(t, 2);
    // With no blank left the name ends the message, and its last character is the closing quote:
    // index 'ix_a' gives ix_a.
    if (Pos(QStringLiteral(" "), t) == 0) return Trim(Copy(t, 1, Length(t) - 1));
    return Trim(Copy(t, 1, Pos(QStringLiteral(" "), t) - 1));
}

}  // namespace

void TDBManager::update_errorlog(const QString& sname, const QString& errmsg)
{
    if (gf->MvrLocalDB || !Connection) return;
    const QString dialect = (gf->RemoteLogin ? gf->remotedbType : Connection->DbType).toLower();
    QString user = gf->username;
    if (user.isEmpty()) user = TGeneralFunctions::GetUserFromWindows();
    // The time is spliced in as an SQL expression, since it comes from the configured date
    // template and not from message text.
    const QString when = QString(gf->DbDateString)
                             .replace(QLatin1String(":value"), gf->ConvertToDBDateTime(dialect, GetServerDateTime()));
    // The texts are bound as values: a message may hold quotes, backslashes or anything else a
    // server error repeats, and none of it may change the statement.
    std::unique_ptr<TXDS> x;
    // Failing to record an error must not raise another one in the caller, so exceptions are only
    // logged and traced here.
    try {
        x.reset(GetXDS());
        x->SetClientDatasetMode(true);
        ClientDataSet& cds = *x->CDS;
        // The insert names no columns, so the order of these values has to match the column order
        // of mverrorlog.
        cds.CommandText = QStringLiteral("insert into mverrorlog values(:username,") + when +
                          QStringLiteral(",:sname,:actname,:errmsg)");
        cds.Params().Clear();
        cds.Params().Add(QStringLiteral("username")).SetString(Copy(user, 1, 14));
        cds.Params().Add(QStringLiteral("sname")).SetString(sname);
        cds.Params().Add(QStringLiteral("actname")).SetString(gf->execActName);
        cds.Params().Add(QStringLiteral("errmsg")).SetString(Copy(errmsg, 1, 249));
        if (gf->RemoteLogin) x->open();
        else x->execsql();
    } catch (const Exception& e) {
        logError(QStringLiteral("update_errorlog"), e.Message());
        trace(e.Message());
    }
    // x is still null when GetXDS itself threw.
    if (x) {
        try {
            x->close();
        } catch (const Exception&) {
        }
    }
}

QString TDBManager::GetMolvarMsg(const QString& ErrMsg)
{
    const TDbDialect dialect = Connection ? Connection->Dialect() : TDbDialect::None;
    const QString constraint = QStringLiteral("constraint");
    QString name;
    // The 12 skips the ten letters of the word, a blank and the opening quote or bracket.
    auto constraintText = [&](const QString& word) { return Trim(Copy(ErrMsg, Pos(word, ErrMsg) + 12)); };

    // MariaDB reads as "mysql" once connected; a record still named "mariadb" gets no rules.
    if (dialect == TDbDialect::Oracle) {
        if (Pos(QStringLiteral("ORA-"), ErrMsg) > 0) {
            // A range counts only when both bounds are positive. With 20000 to 20999, "ORA-20001:
            // Stock is short ORA-06512: ..." yields " Stock is short ". This comes before the
            // MvConstraintExist test because it needs no table lookup.
            if (gf->OraErrFrom > 0 && gf->OraErrTo > 0) {
                QString code = Copy(ErrMsg, Pos(QStringLiteral("ORA-"), ErrMsg) + 4);
                code = Copy(code, 1, Pos(QStringLiteral(":"), code) - 1);
                qint64 n = 0;
                if (toWholeNumber(code, n) && n >= gf->OraErrFrom && n <= gf->OraErrTo) {
                    const QString rest = Copy(ErrMsg, Pos(QStringLiteral(":"), ErrMsg) + 1);
                    const int next = Pos(QStringLiteral("ORA-"), rest);
                    return next > 0 ? Copy(rest, 1, next - 1) : rest;
                }
            }
            if (!gf->MvConstraintExist) return ErrMsg;
            if (Pos(constraint, ErrMsg) > 0) {
                QString t = constraintText(constraint);
                // Stepping back 3 from "violated" drops the bracket and blank before it:
                // "SCOTT.UQ_A) violated" has the word at 13, so 10 characters stay, and the next
                // line removes the owner, leaving UQ_A.
                if (Pos(QStringLiteral("violated"), t) > 0) t = Trim(Copy(t, 1, Pos(QStringLiteral("violated"), t) - 3));
                name = Pos(QStringLiteral("."), t) > 0 ? Trim(Copy(t, Pos(QStringLiteral("."), t) + 1)) : t;
            } else if (Pos(QStringLiteral("index"), ErrMsg) > 0) {
                name = indexName(ErrMsg, QStringLiteral("index"));
            }
        }
    } else if (dialect == TDbDialect::MsSql) {
        if (!gf->MvConstraintExist) return ErrMsg;
        if (Pos(constraint, ErrMsg) > 0) {
            const QString t = constraintText(constraint);
            // Here the period follows the closing quote: in "UQ_A'. Cannot insert" it is at 6, so
            // 4 characters stay.
            name = Pos(QStringLiteral("."), t) > 0 ? Trim(Copy(t, 1, Pos(QStringLiteral("."), t) - 2)) : t;
        } else if (Pos(QStringLiteral("index"), ErrMsg) > 0) {
            name = indexName(ErrMsg, QStringLiteral("index"));
        }
    } else if (dialect == TDbDialect::MySql) {
        if (!gf->MvConstraintExist) return ErrMsg;
        if (Pos(QStringLiteral("CONSTRAINT"), ErrMsg) > 0) {
            const QString t = constraintText(QStringLiteral("CONSTRAINT"));
            const int blank = Pos(QStringLiteral(" "), t);
            // The blank follows the closing quote, so both are cut off: "fk_a` FOREIGN KEY" gives
            // fk_a.
            name = Trim(blank > 0 ? Copy(t, 1, blank - 2) : t);
        } else if (Pos(QStringLiteral("INDEX"), ErrMsg) > 0) {
            name = indexName(ErrMsg, QStringLiteral("INDEX"));
        }
    }

    trace(QStringLiteral("Constraint Name  = ") + name);
    // Without a connection, or when no pattern matched, the caller gets the server's text
    // unchanged.
    if (name.isEmpty()) return ErrMsg;
    // The name comes out of a server message: it is bound as a value, never spliced into the
    // statement.
    std::unique_ptr<TXDS> x(GetXDS());
    x->SetClientDatasetMode(true);
    x->CDSName = QStringLiteral("DBManager_GetMolvarMsg");
    ClientDataSet& cds = *x->CDS;
    // Both sides are compared in lower case, because servers report names in differing case.
    // Unlike in update_errorlog, an exception from this query reaches the caller.
    cds.CommandText = QStringLiteral("select msg from ") + projectTable(QStringLiteral("mvconstraints")) +
                      QStringLiteral(" where ") + gf->SQLLower +
                      QStringLiteral("(constraint_name) = :cname");
    cds.Params().Clear();
    cds.Params().Add(QStringLiteral("cname")).SetString(name.toLower());
    x->open();
    QString result = ErrMsg;
    // Only the first matching row is used; without one the original message stands.
    if (!x->eof()) result = x->fieldbyname(QStringLiteral("msg"))->AsString();
    x->close();
    return result;
}

QString TDBManager::CreateSessionId() const
{
    // The user name is followed by 17 digits of local time down to the millisecond, so ids differ
    // only while one user makes no two in the same millisecond.
    return gf->username + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}
