#include "uRGWThinClient.h"

#include "http/SoapClient.h"
#include "uQVS.h"

namespace {

const QString kInterfaceName = QStringLiteral("RGWThinClient");

// Registers the service with the invocation registry when the program starts.
const bool kRegistered = [] {
    InvRegistry::RegisterInterface(
        kInterfaceName,
        {kRGWThinClientNamespace, kRGWThinClientNamespace + QStringLiteral("#%operationName%")});
    return true;
}();

class RGWThinClientProxy final : public RGWThinClient {
public:
    RGWThinClientProxy(THTTPRIO* rio, std::unique_ptr<THTTPRIO> owned)
        : rio_(rio), owned_(std::move(owned)) {}

    QString DoFormLoad(const QString& xml, const QString& sxml) override { return call(QStringLiteral("DoFormLoad"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString GetDepentendFieldValues(const QString& xml, const QString& sxml) override { return call(QStringLiteral("GetDepentendFieldValues"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString LoadData(const QString& s, const QString& sxml) override { return call(QStringLiteral("LoadData"), {{QStringLiteral("s"), s}, {QStringLiteral("sxml"), sxml}}); }
    QString LoadDataFromHTML(const QString& s, const QString& sxml) override { return call(QStringLiteral("LoadDataFromHTML"), {{QStringLiteral("s"), s}, {QStringLiteral("sxml"), sxml}}); }
    QString SaveData(const QString& xml, const QString& sxml) override { return call(QStringLiteral("SaveData"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString DeleteData(const QString& S) override { return call(QStringLiteral("DeleteData"), {{QStringLiteral("S"), S}}); }
    QString GetFillGridValues(const QString& xml, const QString& sxml) override { return call(QStringLiteral("GetFillGridValues"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString DoFillGridValues(const QString& xml, const QString& sxml) override { return call(QStringLiteral("DoFillGridValues"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString GetFieldChoices(const QString& s, const QString& sxml) override { return call(QStringLiteral("GetFieldChoices"), {{QStringLiteral("s"), s}, {QStringLiteral("sxml"), sxml}}); }
    QString AddGridRowValues(const QString& xml, const QString& sxml) override { return call(QStringLiteral("AddGridRowValues"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString DeleteGridRowValues(const QString& xml, const QString& sxml) override { return call(QStringLiteral("DeleteGridRowValues"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString LoadDCCombos(const QString& xml, const QString& sxml) override { return call(QStringLiteral("LoadDCCombos"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString SetAtachments(const QString& S, const QString& sxml) override { return call(QStringLiteral("SetAtachments"), {{QStringLiteral("S"), S}, {QStringLiteral("sxml"), sxml}}); }
    QString ViewAtachments(const QString& S, const QString& sxml) override { return call(QStringLiteral("ViewAtachments"), {{QStringLiteral("S"), S}, {QStringLiteral("sxml"), sxml}}); }
    QString RemoveAtachments(const QString& S, const QString& sxml) override { return call(QStringLiteral("RemoveAtachments"), {{QStringLiteral("S"), S}, {QStringLiteral("sxml"), sxml}}); }
    QString GetHistoryData(const QString& S, const QString& sxml) override { return call(QStringLiteral("GetHistoryData"), {{QStringLiteral("S"), S}, {QStringLiteral("sxml"), sxml}}); }
    QString GetSearchResult(const QString& s, const QString& sxml) override { return call(QStringLiteral("GetSearchResult"), {{QStringLiteral("s"), s}, {QStringLiteral("sxml"), sxml}}); }
    QString AutoGetSearchResult(const QString& s, const QString& sxml) override { return call(QStringLiteral("AutoGetSearchResult"), {{QStringLiteral("s"), s}, {QStringLiteral("sxml"), sxml}}); }
    QString AutoGetSearchResultNew(const QString& s, const QString& sxml) override { return call(QStringLiteral("AutoGetSearchResultNew"), {{QStringLiteral("s"), s}, {QStringLiteral("sxml"), sxml}}); }
    QString WorkFlowAction(const QString& xml) override { return call(QStringLiteral("WorkFlowAction"), {{QStringLiteral("xml"), xml}}); }
    QString ViewComments(const QString& xml) override { return call(QStringLiteral("ViewComments"), {{QStringLiteral("xml"), xml}}); }
    QString GetSearchVal(const QString& s, const QString& sxml) override { return call(QStringLiteral("GetSearchVal"), {{QStringLiteral("s"), s}, {QStringLiteral("sxml"), sxml}}); }
    QString GetRecordId(const QString& xml) override { return call(QStringLiteral("GetRecordId"), {{QStringLiteral("xml"), xml}}); }
    QString DeleteRows(const QString& S) override { return call(QStringLiteral("DeleteRows"), {{QStringLiteral("S"), S}}); }
    QString RefreshGridDependents(const QString& xml, const QString& sxml) override { return call(QStringLiteral("RefreshGridDependents"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString GetSubGridDropDown(const QString& xml, const QString& sxml) override { return call(QStringLiteral("GetSubGridDropDown"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString RefreshDC(const QString& xml, const QString& sxml) override { return call(QStringLiteral("RefreshDC"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString ExportData(const QString& S) override { return call(QStringLiteral("ExportData"), {{QStringLiteral("S"), S}}); }
    QString ImportData(const QString& S) override { return call(QStringLiteral("ImportData"), {{QStringLiteral("S"), S}}); }
    QString GetWFButtons(const QString& xml) override { return call(QStringLiteral("GetWFButtons"), {{QStringLiteral("xml"), xml}}); }
    QString StartWFAction(const QString& xml) override { return call(QStringLiteral("StartWFAction"), {{QStringLiteral("xml"), xml}}); }
    QString UnlockTstructsRecord(const QString& xml) override { return call(QStringLiteral("UnlockTstructsRecord"), {{QStringLiteral("xml"), xml}}); }
    QString FastDoFormLoad(const QString& xml, const QString& sxml) override { return call(QStringLiteral("FastDoFormLoad"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString FastLoadData(const QString& xml, const QString& sxml) override { return call(QStringLiteral("FastLoadData"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString FastGetDepentendFieldValues(const QString& xml, const QString& sxml) override { return call(QStringLiteral("FastGetDepentendFieldValues"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString FastLoadDCCombos(const QString& xml, const QString& sxml) override { return call(QStringLiteral("FastLoadDCCombos"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString FastDoFillGridValues(const QString& xml, const QString& sxml) override { return call(QStringLiteral("FastDoFillGridValues"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString FastGetSearchResult(const QString& xml, const QString& sxml) override { return call(QStringLiteral("FastGetSearchResult"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString FastFieldChoices(const QString& xml, const QString& sxml) override { return call(QStringLiteral("FastFieldChoices"), {{QStringLiteral("xml"), xml}, {QStringLiteral("sxml"), sxml}}); }
    QString UploadFile(const QString& xml) override { return call(QStringLiteral("UploadFile"), {{QStringLiteral("xml"), xml}}); }
    TByteDynArray GetCds(const QString& xml) override {
        const QString text = call(QStringLiteral("GetCds"), {{QStringLiteral("xml"), xml}});
        const std::optional<QByteArray> decoded = DecodeBase64Binary(text.toLatin1());
        if (!decoded)
            throw Exception(QStringLiteral("GetCds: the answer is not base64Binary"));
        return *decoded;
    }

private:
    QString call(const QString& operation, const QVector<TSoapParam>& params) {
        return rio_->Invoke(kInterfaceName, operation, params);
    }
    THTTPRIO* rio_;
    std::unique_ptr<THTTPRIO> owned_;   // the client made by GetRGWThinClient, when it made one
};

}   // namespace

RGWThinClientPtr GetRGWThinClient(bool useWSDL, const QString& addr, THTTPRIO* rio, int ms) {
    static const QString defWSDL =
        QStringLiteral("http://localhost/MolvarThinClient/RGWThinClient.dll/wsdl/RGWThinClient");
    static const QString defURL =
        QStringLiteral("http://localhost/MolvarThinClient/RGWThinClient.dll/soap/RGWThinClient");
    (void)kRegistered;
    const QString address = !addr.isEmpty() ? addr : (useWSDL ? defWSDL : defURL);
    std::unique_ptr<THTTPRIO> owned;
    if (!rio) {
        owned = std::make_unique<THTTPRIO>();
        rio = owned.get();
    }
    if (useWSDL) {
        rio->WSDLLocation = address;
        rio->Service = QStringLiteral("RGWThinClientservice");
        rio->Port = QStringLiteral("RGWThinClientPort");
    } else {
        rio->URL = address;
    }
    if (ms > 0) {
        rio->ConnectTimeout = ms;
        rio->ReceiveTimeout = ms;
        rio->SendTimeout = ms;
    }
    return std::make_shared<RGWThinClientProxy>(rio, std::move(owned));
}
