// TStoreData replication packets and the outbound queue. A form with a "sendtosite" field
// announces each save, deletion and cancellation of its record to its target sites: one SendPkts
// row per site, a waiting packet of the same record and site superseded ("abdn") first. A form
// registered for outbound exchange keeps one waiting outbound row per saved record, refreshed by
// later saves until it is sent. Both are written inside the caller's transaction, and a failure of
// either fails the save: a record is never saved without its announcement.
#include <QFile>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uStoreData.h"
#include "uXDS.h"

namespace {

QString idText(double v) { return FloatToStr(v); }

}  // namespace

void TStoreData::SendToSites(TSend op) {
    if (!HasSendToSite) return;
    SendTransid = fTransType;
    for (const auto& p : FieldList) {
        if (p->FieldName == u"sendtosite") tosites = p->Value;
        else if (p->FieldName == u"sendtransid") SendTransid = p->Value;
    }
    SyncAction = op == DelTran      ? QStringLiteral("d")
                 : op == CancelTran ? QStringLiteral("c")
                 : NewTrans         ? QStringLiteral("a")
                                    : QStringLiteral("m");
    SendToSiteList();
}

void TStoreData::SendToSiteList() {
    if (tosites.isEmpty()) return;
    if (tosites.startsWith(u'*')) {
        const int n = gf().strtointz(tosites.mid(1, 100));
        // "*N" addresses every site up to N: never more sites than site numbers can name.
        const int digits = gf().LenMaxSiteNo > 0 ? gf().LenMaxSiteNo : 3;
        int most = 1;
        for (int i = 0; i < digits && most < 100000000; ++i) most *= 10;
        if (n > most - 1)
            throw Exception(QStringLiteral("Target sites *%1 exceed the largest site number %2").arg(n).arg(most - 1));
        for (int s = 1; s <= n; ++s)
            if (s != fsiteno) WriteSendPkt(s);
        return;
    }
    for (int k = 1;; ++k) {
        const QString piece = TGeneralFunctions::GetNthString(tosites, k);
        if (piece.isEmpty()) break;
        const int site = gf().strtointz(piece);
        if (site != fsiteno) WriteSendPkt(site);
    }
}

void TStoreData::WriteSendPkt(int site) {
    if (!NewTrans) {
        structdef->mvprovider->ExecSQL(
            QStringLiteral("update sendpkts set status = 'abdn' where  ((status ='resend')  or (status is null)) and "
                           "recordid = :recid  and tosite = :siteno and transid = :tid"),
            idText(LastSavedRecordId) + u',' + QString::number(site) + u',' + fTransType, QStringLiteral("nnc"), false);
    }
    QString pktid;
    rowValue(QStringLiteral("mv_pktid"), 1, pktid);
    TXDS& q = *qpkt;
    q.Append(QStringLiteral("SendPkts"));
    q.Submit(QStringLiteral("pktdate"),
             gf().NowString() + TGeneralFunctions::LeftPad(QString::number(site), gf().LenMaxSiteNo, u'0'),
             QStringLiteral("c"));
    q.Submit(QStringLiteral("tosite"), QString::number(site), QStringLiteral("n"));
    q.Submit(QStringLiteral("transid"), fTransType, QStringLiteral("c"));
    q.Submit(QStringLiteral("username"), UserName, QStringLiteral("c"));
    q.Submit(QStringLiteral("action"), SyncAction, QStringLiteral("c"));
    q.Submit(QStringLiteral("totransid"), SendTransid, QStringLiteral("c"));
    q.Submit(QStringLiteral("recordid"), idText(LastSavedRecordId), QStringLiteral("n"));
    q.Submit(QStringLiteral("pktid"), pktid, QStringLiteral("s"));
    q.Post();
    q.close();
}

void TStoreData::InsertinOutboundTable(const QString& transid, double recordid) {
    const QString table = fCompanyName + QStringLiteral("outbound");
    RequireIdentifier(table, QStringLiteral("table"));
    const bool ado = dbm().Connection->Driver == u"ado";
    const auto bindId = [&](TXDS& q, const QString& name, const QString& text) {
        if (ado)
            q.parambyname(name)->SetAsFloat(StrToFloat(text));
        else
            q.parambyname(name)->SetAsString(text);
    };
    TXDSPtr q = newDataSet();
    q->SetSqlText(QStringLiteral("select outboundid from ") + table +
                  QStringLiteral(" where (transid = :tid) and (recordid = :rid) and (SentOn is NULL)"));
    q->parambyname(QStringLiteral("tid"))->SetAsString(transid);
    bindId(*q, QStringLiteral("rid"), idText(recordid));
    q->open();
    const bool waiting = !q->isempty();
    const QString outboundid = waiting ? q->fieldbyname(QStringLiteral("outboundid"))->AsString() : QString();
    q->close();
    QString sql;
    if (waiting) {
        sql = QStringLiteral("update ") + table +
              QStringLiteral(" set username = :uname, modifiedon = :modifiedon where outboundid = :outboundid");
    } else {
        switch (dbm().Connection->Dialect()) {
        case TDbDialect::MsSql:
        case TDbDialect::MySql:
        case TDbDialect::PostGre:
            sql = QStringLiteral("insert into ") + table +
                  QStringLiteral(" (transid, recordid, oaction, username, modifiedon, senton) values "
                                 "(:tid,:rid,NULL,:uname,NULL,NULL)");
            break;
        case TDbDialect::Oracle:
            sql = QStringLiteral("insert into ") + table +
                  QStringLiteral(" (outboundid, transid, recordid, oaction, username, modifiedon, senton) values (") +
                  fCompanyName + QStringLiteral("outbound_seq.nextval,:tid,:rid,NULL,:uname,NULL,NULL)");
            break;
        default:
            return;   // MariaDB and Access keep no outbound rows of their own
        }
    }
    try {
        q->SetSqlText(sql);
        q->parambyname(QStringLiteral("uname"))->SetAsString(UserName);
        if (waiting) {
            // The local time, through the dialect's date function.
            q->AssignParam(q->GetParamNames()->IndexOf(QStringLiteral("modifiedon")), DateTimeToStr(Now()),
                           QStringLiteral("d"));
            bindId(*q, QStringLiteral("outboundid"), outboundid);
        } else {
            q->parambyname(QStringLiteral("tid"))->SetAsString(transid);
            const TDbDialect d = dbm().Connection->Dialect();
            if (d == TDbDialect::Oracle)
                q->parambyname(QStringLiteral("rid"))->SetAsString(idText(recordid));
            else
                q->parambyname(QStringLiteral("rid"))->SetAsFloat(recordid);
        }
        if (gf().RemoteLogin)
            q->open();
        else
            q->execsql();
    } catch (const Exception& e) {
        // The record is not saved without its outbound row: the error goes to the caller.
        logError(QStringLiteral("InsertinOutboundTable"), e.Message());
        trace(QStringLiteral("   ") + e.Message());
        throw;
    }
}

void TStoreData::SaveList(const QString& source) {
    TStringList list;
    const QString file = QStringLiteral("slist.txt");
    if (QFile::exists(file)) list.LoadFromFile(file);
    list.Add(source);
    for (const auto& p : FieldList) {
        const TFieldRec& e = *p;
        list.Add(e.FieldName + u',' + QString::number(e.FrameNo) + u',' + QString::number(e.RowNo) + u',' +
                 idText(e.RecordId) + u',' + e.Value + u' ' + (e.fld ? e.fld->DataRows()->CommaText() : QString()));
    }
    list.SaveToFile(file);
}
