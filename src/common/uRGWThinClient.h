// RGWThinClient: the operations of the thin-client web service, and GetRGWThinClient, which binds
// them to a SOAP-over-HTTP client. Every parameter goes out as an xsd:string element with the
// operation's parameter name (case matters: `s` and `S` are different names); GetCds answers
// base64Binary, decoded here to bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class THTTPRIO;

using TByteDynArray = QByteArray;

// The namespace the service is registered under; the SOAP action of an operation is this text,
// "#" and the operation's name.
inline const QString kRGWThinClientNamespace = QStringLiteral("urn:uRGWThinClient-RGWThinClient");

class RGWThinClient {
public:
    virtual ~RGWThinClient() = default;

    virtual QString DoFormLoad(const QString& xml, const QString& sxml) = 0;
    virtual QString GetDepentendFieldValues(const QString& xml, const QString& sxml) = 0;
    virtual QString LoadData(const QString& s, const QString& sxml) = 0;
    virtual QString LoadDataFromHTML(const QString& s, const QString& sxml) = 0;
    virtual QString SaveData(const QString& xml, const QString& sxml) = 0;
    virtual QString DeleteData(const QString& S) = 0;
    virtual QString GetFillGridValues(const QString& xml, const QString& sxml) = 0;
    virtual QString DoFillGridValues(const QString& xml, const QString& sxml) = 0;
    virtual QString GetFieldChoices(const QString& s, const QString& sxml) = 0;
    virtual QString AddGridRowValues(const QString& xml, const QString& sxml) = 0;
    virtual QString DeleteGridRowValues(const QString& xml, const QString& sxml) = 0;
    virtual QString LoadDCCombos(const QString& xml, const QString& sxml) = 0;
    virtual QString SetAtachments(const QString& S, const QString& sxml) = 0;
    virtual QString ViewAtachments(const QString& S, const QString& sxml) = 0;
    virtual QString RemoveAtachments(const QString& S, const QString& sxml) = 0;
    virtual QString GetHistoryData(const QString& S, const QString& sxml) = 0;
    virtual QString GetSearchResult(const QString& s, const QString& sxml) = 0;
    virtual QString AutoGetSearchResult(const QString& s, const QString& sxml) = 0;
    virtual QString AutoGetSearchResultNew(const QString& s, const QString& sxml) = 0;
    virtual QString WorkFlowAction(const QString& xml) = 0;
    virtual QString ViewComments(const QString& xml) = 0;
    virtual QString GetSearchVal(const QString& s, const QString& sxml) = 0;
    virtual QString GetRecordId(const QString& xml) = 0;
    virtual QString DeleteRows(const QString& S) = 0;
    virtual QString RefreshGridDependents(const QString& xml, const QString& sxml) = 0;
    virtual QString GetSubGridDropDown(const QString& xml, const QString& sxml) = 0;
    virtual QString RefreshDC(const QString& xml, const QString& sxml) = 0;
    virtual QString ExportData(const QString& S) = 0;
    virtual QString ImportData(const QString& S) = 0;
    virtual QString GetWFButtons(const QString& xml) = 0;
    virtual QString StartWFAction(const QString& xml) = 0;
    virtual QString UnlockTstructsRecord(const QString& xml) = 0;
    virtual QString FastDoFormLoad(const QString& xml, const QString& sxml) = 0;
    virtual QString FastLoadData(const QString& xml, const QString& sxml) = 0;
    virtual QString FastGetDepentendFieldValues(const QString& xml, const QString& sxml) = 0;
    virtual QString FastLoadDCCombos(const QString& xml, const QString& sxml) = 0;
    virtual QString FastDoFillGridValues(const QString& xml, const QString& sxml) = 0;
    virtual QString FastGetSearchResult(const QString& xml, const QString& sxml) = 0;
    virtual QString FastFieldChoices(const QString& xml, const QString& sxml) = 0;
    virtual TByteDynArray GetCds(const QString& xml) = 0;
    virtual QString UploadFile(const QString& xml) = 0;
};

using RGWThinClientPtr = std::shared_ptr<RGWThinClient>;

// The service bound to a SOAP client. An empty addr means the development default on the local
// web server: the WSDL document "/MolvarThinClient/RGWThinClient.dll/wsdl/RGWThinClient" when
// useWSDL, else the endpoint "/MolvarThinClient/RGWThinClient.dll/soap/RGWThinClient". With
// useWSDL the address is the WSDL location (service "RGWThinClientservice", port
// "RGWThinClientPort"), otherwise the endpoint. Without rio a new client is made and owned by
// the result (freed with its last reference); a given rio stays the caller's and must outlive the
// result. A time-out above 0 becomes the client's connect, send and receive time-out; 0 keeps
// the defaults.
RGWThinClientPtr GetRGWThinClient(bool useWSDL = false, const QString& addr = QString(),
                                  THTTPRIO* rio = nullptr, int ms = 0);
