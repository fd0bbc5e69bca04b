// DoMassUpdate: one change (a property searched and replaced, or set, plus the read-only and
// visible flags) applied to every field that Mvr_AppMgr lists, structure by structure. Each
// structure is edited as its document, its MvrFlds rows are kept in step, and both are saved in
// one database transaction per structure: a structure whose dependency check or save fails is
// rolled back alone. Results.txt in the start folder tells what happened.
//
// Sound forms kept here: without a dependency handler nothing can be saved, so each structure's
// transaction is rolled back (and logged) rather than left open; an empty Mvr_AppMgr finishes
// no structure; a flag element the node lacks is created.
#include <QScopeGuard>
#include <optional>

#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "RtlStreams.h"
#include "TStringList.h"
#include "UTarvoEVAL.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uMvProvider.h"
#include "uStoreData.h"
#include "uXDS.h"

namespace {

// One row of the change table: the element changed and the MvrFlds column kept in step.
struct Change {
    const char* what;
    const char* element;
    const char* column;
};
constexpr Change kChanges[] = {
    {"caption", "a2", "caption"},
    {"expression", "a13", "expression"},
    {"validation", "a14", "valexpr"},
    {"sql", "a22", "fldsql"},
    {"source field in genmap", "a8", "srcfld"},
    {"source field in mdmap", "a5", "srcfld"},
    {"source field in fillgrid", "a7", "srcfld"},
};

const Change* changeOf(const QString& changewhat)
{
    for (const Change& c : kChanges)
        if (changewhat == QLatin1String(c.what))
            return &c;
    return nullptr;
}

// The child of that name, made when the node lacks it.
XmlNode childOrNew(XmlNode node, const QString& name)
{
    XmlNode child = node.FindChild(name);
    return child ? child : node.AddChild(name);
}

constexpr int kSqlLineLength = 100;

}  // namespace

QString TTarvoEVAL::ChangeWhatToElement(const QString& ChangeWhat)
{
    const Change* c = changeOf(ChangeWhat);
    return c ? QString::fromLatin1(c->element) : QString();
}

void TTarvoEVAL::DoMassUpdate()
{
    if (!WorkOnStoreData || !fStoreData || !dbm)
        return;
    QStringList results;
    std::unique_ptr<TXDS> workDataset(dbm->GetXDS(nullptr));
    work = workDataset.get();
    const auto release = qScopeGuard([this] { work = nullptr; });
    std::unique_ptr<TXDS> q(dbm->GetXDS(nullptr));
    q->SetSqlText(QStringLiteral("select * from Mvr_AppMgr order by tstruct"));
    q->open();

    const QString changewhat = fStoreData->GetFieldValue(QStringLiteral("changewhat"), 1).toLower();
    const QString searchstr = fStoreData->GetFieldValue(QStringLiteral("searchstr"), 1);
    const QString replacestr = fStoreData->GetFieldValue(QStringLiteral("replacestr"), 1);
    const QString readonly = fStoreData->GetFieldValue(QStringLiteral("readonly"), 1).toLower();
    const QString visible = fStoreData->GetFieldValue(QStringLiteral("visible"), 1).toLower();
    const QString element = ChangeWhatToElement(changewhat);
    results << QStringLiteral("Change Management Console Update Summary") << QString(36, u'*');

    QString prev;
    TXmlDoc doc;
    // The unit of the structure being changed: an error that leaves the loop rolls it back.
    std::optional<TDBTransaction> unit;
    for (q->first(); !q->eof(); q->next()) {
        const QString T = q->fieldbyname(QStringLiteral("tstruct"))->AsString();
        const QString F = q->fieldbyname(QStringLiteral("fname"))->AsString().toLower();
        if (!prev.isEmpty() && prev != T) {
            FinishMassUpdate(prev, doc, results, *unit);
            unit.reset();
        }
        if (prev != T) {
            doc = mvr->GetStructure(QStringLiteral("tstructs"), T, QString(), QString());
            if (!doc)
                throw Exception(QStringLiteral("Structure ") + T + QStringLiteral(" is not available"));
            XmlNode root = doc->DocumentElement();
            root.SetAttribute(QStringLiteral("mupd"), QStringLiteral("y"));
            root.SetAttribute(QStringLiteral("mupddt"), FormatDateTime(FormatSettings.ShortDateFormat, Now()));
            unit.emplace(*dbm);
        }
        prev = T;
        XmlNode node = doc->DocumentElement().FindChild(F);
        if (!node)
            continue;
        QString value;
        XmlNode e;
        if (element == u"a22") {
            const XmlNode a7 = node.FindChild(QStringLiteral("a7"));
            e = a7 ? a7.FindChild(QStringLiteral("a22")) : XmlNode();
            if (e) {
                QStringList lines;
                for (int i = 0; i < e.ChildCount(); ++i)
                    lines << e.Child(i).TextOrEmpty();
                if (e.ChildCount() == 0)
                    lines << e.TextOrEmpty();
                value = lines.join(u'\n').trimmed();
            }
        } else if (!element.isEmpty()) {
            e = node.FindChild(element);
            // An element holding elements (a fill grid's a7) has no text of its own to change.
            if (e && e.HasChildNodes())
                e = XmlNode();
            if (e)
                value = e.TextOrEmpty();
        }
        if (e) {
            if (!searchstr.isEmpty())
                value.replace(searchstr, replacestr, Qt::CaseInsensitive);
            else if (!replacestr.isEmpty())
                value = replacestr;
            if (element == u"a22") {
                e.RemoveChildren();
                for (qsizetype at = 0; at < value.size(); at += kSqlLineLength)
                    e.AddChild(QStringLiteral("l")).SetText(value.mid(at, kSqlLineLength));
            } else {
                e.SetText(value);
            }
        }
        if (readonly != u"n/a")
            childOrNew(node, QStringLiteral("a10")).SetText(readonly == u"yes" ? QStringLiteral("True")
                                                                             : QStringLiteral("False"));
        if (visible != u"n/a")
            childOrNew(node, QStringLiteral("a8")).SetText(visible == u"yes" ? QStringLiteral("False")
                                                                           : QStringLiteral("True"));
        UpdateFieldRow(T, F, value);
    }
    if (!prev.isEmpty()) {
        FinishMassUpdate(prev, doc, results, *unit);
        unit.reset();
    }
    q->close();
    TStringList::fromQStringList(results).SaveToFile(gf->StartPathFile(QStringLiteral("Results.txt")));
    if (OnShowReport)
        OnShowReport();
}

void TTarvoEVAL::FinishMassUpdate(const QString& S, const TXmlDoc& doc, QStringList& results, TDBTransaction& unit)
{
    results << QStringLiteral("Updating Tstruct : ") + S;
    if (!OnCallStoreDependency) {
        // Nobody vouches for the structure's dependants: nothing of it is saved.
        unit.Rollback();
        LogLine(QStringLiteral("DoMassUpdate"), QStringLiteral("Tstruct : ") + S +
                                                    QStringLiteral(" not saved: no dependency check is assigned"));
        return;
    }
    QString err = OnCallStoreDependency(doc, S);
    if (err.isEmpty()) {
        try {
            mvr->SetStructure(QStringLiteral("tstructs"), S, QString(), *doc, false);
        } catch (const Exception& e) {
            err = e.Message();
        }
    }
    if (err.isEmpty()) {
        try {
            unit.Commit();
        } catch (const Exception& e) {
            // A commit that fails (the connection lost on the way) saved nothing of the structure.
            err = e.Message();
        }
    }
    if (err.isEmpty()) {
        results << QStringLiteral("Tstruct : ") + S + QStringLiteral(" has been updated successfully.") << QString();
    } else {
        unit.Rollback();
        results << QStringLiteral("Error : ") + err << QString();
    }
}

void TTarvoEVAL::UpdateFieldRow(const QString& TStruct, const QString& FName, const QString& Value)
{
    const QString changewhat = fStoreData->GetFieldValue(QStringLiteral("changewhat"), 1).toLower();
    const QString readonly = fStoreData->GetFieldValue(QStringLiteral("readonly"), 1).toLower();
    const QString visible = fStoreData->GetFieldValue(QStringLiteral("visible"), 1).toLower();
    const Change* c = changeOf(changewhat);
    const QString column = c ? QString::fromLatin1(c->column) : QString();
    try {
        const QString where = QStringLiteral("tstruct = ") + QuotedText(TStruct) + QStringLiteral(" and fname = ") +
                              QuotedText(FName);
        work->Edit(QStringLiteral("MvrFlds"), where);
        if (!column.isEmpty() && column != u"fldsql")
            work->Submit(column, Value, QStringLiteral("c"));
        if (visible != u"n/a")
            work->Submit(QStringLiteral("hidden"), visible == u"yes" ? QStringLiteral("F") : QStringLiteral("T"),
                         QStringLiteral("c"));
        if (readonly != u"n/a")
            work->Submit(QStringLiteral("readonly"), readonly == u"yes" ? QStringLiteral("T") : QStringLiteral("F"),
                         QStringLiteral("c"));
        work->Post();
        if (column == u"fldsql") {
            TStringStream stream(Value);
            // The table keeps the one spelling of its name: MariaDB tells names apart by case.
            work->WriteStream(QStringLiteral("fldSQl"), QStringLiteral("MvrFlds"), where, stream, false);
        }
    } catch (const Exception& e) {
        Trace(QStringLiteral("Error while updating MvrFlds table. ") + e.Message());
    }
}
