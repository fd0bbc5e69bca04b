// The built-ins that only hand the call to a host event. An unassigned event ends the call with
// the empty text before any argument is converted (so a bad number goes unnoticed); an assigned
// one gets its arguments converted, runs once on this thread, and its answer is returned or
// dropped as each branch says. What a handler does is the host's business.
#include <QStringList>

#include "UTarvoEVAL.h"
#include "UTarvoEVAL_args.h"

using namespace tarvoargs;

namespace {

// The date a missing ledger-details date stands for: day 0 of the calendar.
constexpr TDateTime kZeroDate = 0;

}  // namespace

bool TTarvoEVAL::CallEventBuiltin(Fn f, const TParamArray& p, QString& Result)
{
    switch (f) {
    case Fn::activatetotal:
        if (onActivateTotal)
            onActivateTotal(p[0], p[1]);
        return true;
    case Fn::hidecolumn:
        if (OnHidecolumn)
            OnHidecolumn(p[0]);
        return true;
    case Fn::GetRCell: {
        // The one event built-in that converts its row whether or not a host listens.
        const int row = toInt(p[1]);
        if (OnGetRCell)
            Result = OnGetRCell(p[0], row);
        return true;
    }
    case Fn::getledgerdetails: {
        QString ResultStr;
        if (OnGetLedgerDetails) {
            // A date that is not given is day 0 itself: a default date text would be read by the
            // session's date format and fail under any format that is not day-first.
            const TDateTime RefDt = p[1].isEmpty() ? kZeroDate : toDate(p[1]);
            const TDateTime ChqDt = p[3].isEmpty() ? kZeroDate : toDate(p[3]);
            const double trans1id = p[6].isEmpty() ? 0 : toNum(p[6]);
            OnGetLedgerDetails(p[0], RefDt, p[2], ChqDt, p[4], p[5], trans1id, p[7], ResultStr);
        }
        Result = ResultStr;
        return true;
    }
    case Fn::GetCell:
        if (OnGetCell)
            Result = OnGetCell(p[0], p[1], p[2]);
        return true;
    case Fn::fill:
        if (OnFill)
            OnFill(p[0]);
        return true;
    case Fn::bulkprinting:
        if (OnBulkPrinting)
            OnBulkPrinting(p[0]);
        return true;
    case Fn::initgrid:
        if (OnInitGrid)
            OnInitGrid(toInt(p[0]));
        return true;
    case Fn::refreshframe:
        if (OnRefreshFrame)
            OnRefreshFrame(toInt(p[0]));
        return true;
    case Fn::dofillgrid:
        if (OnDoFillGrid)
            OnDoFillGrid(p[0]);
        return true;
    case Fn::createpkt:
        if (OnCreatePkt)
            OnCreatePkt(p[0], p[1]);
        return true;
    case Fn::loadandsave:
        if (OnLoadAndSave)
            OnLoadAndSave(p[0], p[1]);   // the answer is not the built-in's
        return true;
    case Fn::savetrans:
        if (OnSaveTrans)
            Result = OnSaveTrans();
        return true;
    case Fn::validatetrans:
        if (OnValidateTrans)
            Result = OnValidateTrans();
        return true;
    case Fn::copytrans:
        // p2 alone picks the event; the other one never stands in for it.
        if (!p[1].isEmpty()) {
            if (OnCopyTransAndSave) {
                const double recid = toNum(p[1]);
                OnCopyTransAndSave(p[0], recid, p[2]);
            }
        } else if (OnCopyTrans) {
            OnCopyTrans(toNum(p[0]));
        }
        return true;
    case Fn::duptrans:
        if (OnDupTrans) {
            const double sRecId = toNum(p[1]);
            const double tRecid = toNum(p[3]);
            OnDupTrans(p[0], sRecId, p[2], tRecid);
        }
        return true;
    case Fn::SetValidValue:
        if (OnSetValidValue)
            Result = OnSetValidValue(p[0], toInt(p[1]));
        return true;
    case Fn::SetCaption:
        if (OnSetCaption)
            OnSetCaption(p[0], p[1]);
        return true;
    case Fn::NewTrans:
        if (OnNewTrans)
            OnNewTrans();
        return true;
    case Fn::refreshfield:
        if (OnRefreshField)
            Result = OnRefreshField(p[0], toInt(p[1]));
        return true;
    case Fn::SetTabStop:
        if (OnSetTabStop)
            OnSetTabStop(p[0]);
        return true;
    case Fn::SendMail:
        if (OnSendMail) {
            // Text that is not well-formed XML fails the call with the parser's message.
            XmlDocument doc;
            doc.LoadFromXml(p[0]);
            OnSendMail(doc.DocumentElement());   // the answer is not the built-in's
        }
        return true;
    case Fn::SetFont:
        if (OnSetFont)
            OnSetFont(p[0], p[1], p[2], p[3]);
        return true;
    case Fn::SetFieldStatus:
        if (OnSetFieldStatus)
            OnSetFieldStatus(p[0]);
        return true;
    case Fn::SetBtnStatus:
        if (OnSetBtnStatus)
            OnSetBtnStatus(p[0]);
        return true;
    case Fn::SetDcStatus:
        if (OnSetDcStatus)
            OnSetDcStatus(p[0]);
        return true;
    case Fn::FillOnLoad:
        if (OnFillOnLoad)
            OnFillOnLoad(p[0]);
        return true;
    case Fn::DupRow:
        if (OnDupRow) {
            const int frame = toInt(p[0]);
            const int source = toInt(p[1]);
            const int target = toInt(p[2]);
            OnDupRow(frame, source, target);
        }
        return true;
    case Fn::SelectFirst:
        if (OnSelectFirst)
            OnSelectFirst(p[0], toInt(p[1]));
        return true;
    case Fn::SelectNext:
        if (OnSelectNext)
            OnSelectNext(p[0], toInt(p[1]));
        return true;
    case Fn::setfocus:
        if (OnSetFocus)
            OnSetFocus(p[0], toInt(p[1]));
        return true;
    case Fn::PostRowDataFromIview:
        if (PostRowDataFromIview)
            PostRowDataFromIview(p[0], p[1], p[2]);
        return true;
    case Fn::ReSendWorkFlowMail:
        if (ReSendWorkFlowMail) {
            const double recid = toNum(p[1]);
            const int level = toInt(p[2]);
            ReSendWorkFlowMail(p[0], recid, level);
        }
        return true;
    case Fn::SaveJSONData:
        if (OnSaveJSONData)
            OnSaveJSONData(p[0]);   // the answer is not the built-in's
        return true;
    case Fn::GetJSONValue:
        if (OnGetJsonValue)
            Result = OnGetJsonValue(p[0], p[1], p[2], p[3], p[4], p[5]);
        return true;
    case Fn::RapidImport:
        if (OnRapidImport)
            OnRapidImport(p[0], p[1], p[2], p[3], p[4], p[5], toInt(p[6]));
        return true;
    case Fn::SendEMail:
        if (OnSendEMail)
            OnSendEMail(p[0], p[1]);
        return true;
    case Fn::MvPrint:
        if (OnMvPrint)
            Result = OnMvPrint(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        return true;
    case Fn::MvImport:
        if (OnMvImport)
            OnMvImport(p[0], p[1], p[2]);
        return true;
    case Fn::MvExecuteAPI:
        if (OnMvExecuteAPI)
            Result = OnMvExecuteAPI(p[0]);
        return true;
    default:
        return false;
    }
}
