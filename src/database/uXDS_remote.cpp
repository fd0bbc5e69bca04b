// TXDS thin-client backend: every statement travels to the thin-client web service as one
// request document through GetCds, and the rows come back as a data packet loaded into CDS.
// Parameters live twice: in CDS's parameter list and as the "p<n>" elements of pnode that the
// request carries.
#include <QFile>
#include <QScopeGuard>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "cds/DataPacket.h"
#include "sql/SqlPlaceholders.h"
#include "uRGWThinClient.h"
#include "uXDS.h"
#include "AtomicSave.h"

namespace {

const QString kServiceError = QStringLiteral("serviceerror");
const QString kMemoParam = QStringLiteral("MemoParam");
const QString kParamsRoot = QStringLiteral("<params/>");
constexpr int kMaxRetries = 3;

// The part of a name behind its first backslash ("folder\name" gives "name").
QString afterBackslash(const QString& s) {
    const qsizetype at = s.indexOf(u'\\');
    return at < 0 ? s : s.mid(at + 1);
}

bool isNumberType(TFieldType t) {
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint: case ftFMTBcd: case ftLongWord: case ftShortint: case ftByte:
    case ftExtended: case ftSingle: return true;
    default: return false;
    }
}
bool isDateType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp; }
bool isBlobType(TFieldType t) {
    return t == ftBlob || t == ftGraphic || t == ftOraBlob || t == ftTypedBinary || t == ftBytes || t == ftVarBytes;
}
bool isMemoType(TFieldType t) { return t == ftMemo || t == ftWideMemo || t == ftFmtMemo || t == ftOraClob; }

// The type letter of a parameter element for a parameter's data type.
QString typeLetter(TFieldType t) {
    if (isNumberType(t)) return QStringLiteral("n");
    if (isDateType(t)) return QStringLiteral("d");
    if (isBlobType(t)) return QStringLiteral("b");
    if (isMemoType(t)) return QStringLiteral("t");
    return QStringLiteral("c");
}

QString paramText(const SqlParam& p) {
    if (p.IsNull()) return QString();
    if (isBlobType(p.DataType())) return QString::fromLatin1(p.Value().toByteArray());
    return TXDS::ValueText(p.Value(), p.DataType());
}

// The settings whose values are secrets: they stay out of the copy of the local settings that
// requests carry (and request files keep).
bool isSecretSetting(const QString& name) {
    const QString n = name.toLower();
    return n.contains(QLatin1String("pwd")) || n.contains(QLatin1String("password")) ||
           n.contains(QLatin1String("aeskey")) || n.contains(QLatin1String("secret"));
}

void dropSecrets(XmlNode node) {
    for (int i = node.AttributeCount() - 1; i >= 0; --i)
        if (isSecretSetting(node.AttributeName(i))) node.RemoveAttribute(node.AttributeName(i));
    for (int i = node.ChildCount() - 1; i >= 0; --i) {
        XmlNode c = node.Child(i);
        if (!c.IsElement()) continue;
        if (isSecretSetting(c.NodeName())) node.RemoveChild(c);
        else dropSecrets(c);
    }
}

}  // namespace

void TXDS::logLine(const QString& line) const {
    if (gf && gf->DoDebug) gf->DoDebug->Log(gf->Mvr_logstr + line);
}

// ---- construction of the backend ----

void TXDS::createRemoteDataSet() {
    if (CDS) return;
    CDS = std::make_unique<TClientDataSet>();
    CDSName = QStringLiteral("CDS__") + objectName();
}

void TXDS::bindRemote() {
    backend_ = Backend::Remote;
    createRemoteDataSet();
    pdoc = std::make_unique<XmlDocument>();
    pdoc->LoadFromXml(kParamsRoot);
    pnode = pdoc->DocumentElement();
    xsetsql = [](const QStringList&) {};
    xgetsql = [] { return QStringList(); };
    xsetsqltext = [this](const QString& s) { rsetsqltext(s); };
    xgetsqltext = [this] { return CDS->CommandText; };
    XFieldByName = [this](const QString& s) {
        rfillField(s);
        return &xfield;
    };
    XFindField = [this](const QString& s) -> TXField* {
        if (!CDS->FindField(s)) return nullptr;
        rfillField(s);
        return &xfield;
    };
    XParamByName = [this](const QString& s) {
        const SqlParam& p = CDS->Params().ParamByName(s);
        XParam.value = paramText(p);
        XParam.DataType = p.DataType();
        return &XParam;
    };
    XParam.XSetValue = [this](const QString& n, const QString& v) { RSetParamValue(n, v); };
    xeof = [this] { return CDS->Eof(); };
    xisempty = [this] { return !CDS->Active() || CDS->IsEmpty(); };
    xfirst = [this] { CDS->First(); };
    xnext = [this] { CDS->Next(); };
    XGetActive = [this] { return CDS->Active(); };
    XSetActive = [this](bool f) { f ? ropen() : CDS->Close(); };
    XOpen = [this] { ropen(); };
    XClose = [this] { rclose(); };
    xexecsql = [this] { rexec(); };
    XAssignParam = [this](int n, const QString& v, const QString& t) { RAssignParam(n, v, t); };
    XInsert = [this](const QString& t) { rinsert(t); };
    XUpdate = [this](const QString& t, const QString& w) { rupdate(t, w); };
    XDelete = [this](const QString& t, const QString& w) { rdelete(t, w); };
    XFindRecord = [this](const QString& t, const QString& w) { return RFindRecord(t, w); };
    XReadMemo = [this](const QString& f, const QString& file) { RReadBlob(f, file); };
    XReadBlob = [this](const QString& f, const QString& file) { RReadBlob(f, file); };
    XReadStream = [this](const QString& f, const QString& t, TStringStream& stm) { RReadStream(f, t, stm); };
    XWriteMemo = [this](const QString& f, const QString& t, const QString& w, const QString& file) {
        RWriteMemo(f, t, w, file);
    };
    XWriteBlob = [this](const QString& f, const QString& t, const QString& w, const QString& file) {
        RWriteBlob(f, t, w, file);
    };
    XWriteStream = [this](const QString& f, const QString& t, const QString& w, TStringStream& stm, bool b) {
        RWriteStream(f, t, w, stm, b);
    };
}

void TXDS::SetCDSName(const QString& Name) { CDSName = Name; }

// ---- statement, fields and parameters ----

void TXDS::rsetsqltext(const QString& s) {
    // The parameter elements belong to the statement: a new statement starts without them, so
    // that no value of the last one travels with it.
    if (s != CDS->CommandText) pnode.RemoveChildren();
    setCdsCommand(s);
}

void TXDS::rfillField(const QString& s) {
    const CdsField f = CDS->FieldByName(s);
    xfield.value = ValueText(f.Value(), f.DataType());
    xfield.DataType = f.DataType();
    xfield.DataSize = FieldDataSize(f.DataType(), f.Size());
}

void TXDS::RSetParamValue(const QString& Name, const QString& Value) {
    SqlParams& params = CDS->Params();
    SqlParam& p = params.ParamByName(Name);
    int position = 0;
    while (&params[position] != &p) ++position;
    // The value goes into the parameter as text; blob and memo parameters keep their content.
    if (!isBlobType(p.DataType()) && !isMemoType(p.DataType()))
        p.SetValue(p.DataType() == ftUnknown ? ftString : p.DataType(), Value);
    const QString letter = typeLetter(p.DataType());
    const QString elementName = QStringLiteral("p") + QString::number(position);
    XmlNode e = pnode.FindChild(elementName);
    if (letter == u"d") {
        const TDateTime dt = paramDate(Value, QStringLiteral("RAssignParam"));
        if (!e) e = pnode.AddChild(elementName);
        e.SetText(DateTimeToStr(dt));
    } else if (letter == u"n") {
        const double v = paramNumber(Value, QStringLiteral("RAssignParam"));
        if (e && gf->strtofloatz(e.Text()) != v) CDS->Close();
        if (!e) e = pnode.AddChild(elementName);
        e.SetText(FloatToStr(v));
        trace(elementName + u'=' + e.Text());
    } else {
        if (e && e.Text() != Value) CDS->Close();
        if (!e) e = pnode.AddChild(elementName);
        e.SetText(Value);
        trace(elementName + u'=' + Value);
    }
    e.SetAttribute(QStringLiteral("type"), letter);
}

void TXDS::RAssignParam(int ParamNo, const QString& ParamValue, const QString& ParamType) {
    const QString routine = QStringLiteral("RAssignParam");
    const QString letter = ParamType.toLower();
    SqlParams& params = CDS->Params();
    if (ParamNo < 0 || ParamNo >= params.Count())
        throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(ParamNo));
    SqlParam& p = params[ParamNo];
    const QString elementName = QStringLiteral("p") + QString::number(ParamNo);
    XmlNode e = pnode.FindChild(elementName);
    const bool existed = bool(e);
    if (!e) e = pnode.AddChild(elementName);
    if (letter == u"n") {
        const double v = paramNumber(ParamValue, routine);
        if (existed && gf->strtofloatz(e.Text()) != v) CDS->Close();
        e.SetText(FloatToStr(v));
        trace(elementName + u'=' + e.Text());
        e.SetAttribute(QStringLiteral("type"), QStringLiteral("n"));
        if (!(p.Assigned() && !p.IsNull() && p.Value().toDouble() == v)) {
            p.SetFloat(v);
            trace(p.Name() + u'=' + FloatToStr(v));
        }
    } else if (letter == u"d") {
        const TDateTime dt = paramDate(ParamValue, routine);
        e.SetText(DateTimeToStr(dt));
        e.SetAttribute(QStringLiteral("type"), QStringLiteral("d"));
        const QDateTime value = DateTimeToQDateTime(dt);
        if (!(p.Assigned() && p.Value().toDateTime() == value)) {
            p.SetDateTime(value);
            trace(p.Name() + u'=' + e.Text());
        }
    } else {
        if (existed && e.Text() != ParamValue) CDS->Close();
        e.SetText(ParamValue);
        trace(elementName + u'=' + ParamValue);
        e.SetAttribute(QStringLiteral("type"), QStringLiteral("c"));
        // Empty text leaves a parameter without a value as it is.
        if (!(ParamValue.isEmpty() && !p.Assigned()) && paramText(p) != ParamValue) {
            p.SetString(ParamValue);
            trace(p.Name() + u'=' + ParamValue);
        }
    }
}

void TXDS::AssignCdsParamsToParamsNode() {
    if (pnode.HasChildNodes()) return;
    try {
        for (int i = 0; i < CDS->Params().Count(); ++i) {
            const SqlParam& p = CDS->Params()[i];
            QString value = paramText(p);
            if (bIsLOBField && (isBlobType(p.DataType()) || isMemoType(p.DataType()))) {
                const QByteArray bytes =
                    isMemoType(p.DataType()) ? p.Value().toString().toUtf8() : p.Value().toByteArray();
                value = QString::fromLatin1(bytes.toBase64());
            }
            const QString name = p.Name();
            RSetParamValue(name, value);
            trace(name + u'=' + (bIsLOBField ? QStringLiteral("<%1 bytes>").arg(value.size()) : value));
        }
    } catch (const Exception& e) {
        logError(QStringLiteral("AssignCdsParamsToParamsNode"), e.Message());
        trace(e.Message());
    }
}

// ---- the request and the service call ----

void AppendConnectionElement(XmlNode root, const TConnection& con) {
    XmlNode c = root.AddChild(afterBackslash(con.ConnectionName));
    c.AddChild(QStringLiteral("type")).SetText(QStringLiteral("db"));
    c.AddChild(QStringLiteral("structurl"));
    c.AddChild(QStringLiteral("db")).SetText(con.DbType);
    c.AddChild(QStringLiteral("driver")).SetText(con.DBDriver);
    c.AddChild(QStringLiteral("version")).SetText(con.MsDBverno);
    c.AddChild(QStringLiteral("dbcon")).SetText(con.DbName);
    c.AddChild(QStringLiteral("dbuser")).SetText(con.ProjectName);
    c.AddChild(QStringLiteral("pwd"));
    c.AddChild(QStringLiteral("dataurl"));
}

void AppendLocalSettingsCopy(XmlNode root, const XmlNode& props) {
    if (props) dropSecrets(root.AppendCopy(props));
}

void TXDS::AddConnectionNode(XmlNode root) {
    if (!gf->MvrLocalDB) AppendConnectionElement(root, *Connection);
}

void TXDS::AddPropsNode(XmlNode root) { AppendLocalSettingsCopy(root, gf->LocalProps); }

QString TXDS::MaskedRequest(const QString& xml) {
    if (xml.isEmpty()) return xml;
    try {
        XmlDocument doc;
        doc.LoadFromXml(xml);
        XmlNode root = doc.DocumentElement();
        const XmlNode params = root.NodeName() == u"params" ? root : root.FindChild(QStringLiteral("params"));
        for (int i = 0; params && i < params.ChildCount(); ++i)
            if (params.Child(i).IsElement()) params.Child(i).SetText(QStringLiteral("***"));
        return root.Xml();
    } catch (const Exception&) {
        return QString();
    }
}

QByteArray TXDS::BuildRequestXml(RGWThinClient& client) {
    const QString mvrapp = afterBackslash(Connection->ProjectName);
    LDS_RequestXML.clear();
    XmlDocument doc;
    doc.LoadFromXml(QStringLiteral("<root></root>"));
    XmlNode root = doc.DocumentElement();
    if (bIsLOBField) root.SetAttribute(QStringLiteral("iswritelob"), QStringLiteral("true"));
    root.SetAttribute(QStringLiteral("mvrapp"), mvrapp);
    root.SetAttribute(QStringLiteral("sessionid"), gf->d_sessionid.isEmpty() ? gf->NowString() : gf->d_sessionid);
    const bool tracing = gf->DoDebug && gf->DoDebug->Active();
    root.SetAttribute(QStringLiteral("trace"), tracing ? QStringLiteral("true") : QStringLiteral("false"));
    AddConnectionNode(root);
    AddPropsNode(root);
    root.AddChild(QStringLiteral("sql")).SetText(CDS->CommandText);
    if (pnode) {
        AssignCdsParamsToParamsNode();
        root.AppendCopy(pnode);
    }
    LDS_RequestXML = root.Xml();
    trace(QStringLiteral(">>Calling web service Getcds"));
    trace(CDS->CommandText);
    trace(LDS_RequestXML);
    trace(QStringLiteral("LDS_RequestXML ") + LDS_RequestXML);
    return client.GetCds(LDS_RequestXML);
}

bool TXDS::IsRetryableServiceError(const QString& message) {
    const QString m = message.toLower();
    if (m == u"invalid source array" || m == u"invalid class typecast") return true;
    for (const char* start : {"access violation", "the operation timed out",
                              "the server name or address could not be resolved", "invalid pointer operation"})
        if (m.startsWith(QLatin1String(start))) return true;
    return false;
}

void TXDS::resetRows() {
    // A fetch starts from nothing: a failed or empty answer must not leave the rows (or the
    // fields) of an earlier statement behind.
    CDS->Close();
    CDS->FieldDefs().clear();
    packetLoaded_ = false;
    lastPacketRequest_.clear();
}

void TXDS::GetDataFromServer() {
    for (;;) {
        remoteError_.clear();
        serviceError_.clear();
        try {
            const bool online = gf->InternetCheck ? gf->InternetCheck() : TGeneralFunctions::IsInterNetConnected();
            if (!online && (gf->IsLDSDirectSave || gf->bIsRivlet))
                throw Exception(QStringLiteral("Network connection failed. Please check your network connection."));
            const std::shared_ptr<RGWThinClient> client = gf->SetHttpRio(QStringLiteral("RGWThinClient"));
            if (!client) throw Exception(QStringLiteral("Error in web service call. RGWService object not created."));
            const QByteArray reply = BuildRequestXml(*client);
            if (!reply.isEmpty()) {
                const TDataPacket packet = ReadDataPacket(reply);
                if (packet.Fields.size() == 1 && packet.Fields[0].name.toLower() == kServiceError) {
                    serviceError_ = packet.Rows.isEmpty() ? QString() : packet.Rows[0].value(0).toString();
                    trace(QStringLiteral("Serviceerror in GetDataFromServer ") + serviceError_);
                    trace(QStringLiteral("LDS RequestXML ") + LDS_RequestXML);
                    throw Exception(serviceError_);
                }
                LoadPacket(*CDS, packet);
                packetLoaded_ = true;
                lastPacketRequest_ = packet.Param(QStringLiteral("ldsrequestxml"));
            } else {
                trace(QStringLiteral("GetDataFromServer service call completed"));
            }
            GetDataRetries = 0;
            return;
        } catch (const Exception& e) {
            remoteError_ = e.Message();
            trace(QStringLiteral("Error in GetDataFromServer ") + remoteError_);
            // The request in the error log keeps its shape but not its parameter values, which
            // may be secrets; the trace (switched on by the user) has it whole.
            const QString request = MaskedRequest(LDS_RequestXML);
            logLine(QStringLiteral("Error in GetDataFromServer ") + remoteError_);
            logLine(QStringLiteral("Serviceerror in GetDataFromServer ") + serviceError_);
            logLine(QStringLiteral("LDS RequestXML ") + request);
            if (IsRetryableServiceError(remoteError_) && GetDataRetries < kMaxRetries) {
                ++GetDataRetries;
                continue;
            }
            throw Exception(remoteError_);
        }
    }
}

// ---- running statements ----

void TXDS::rclose() {
    CDSName.clear();
}

void TXDS::sendWrite() {
    trace(CDS->CommandText);
    GetDataRetries = 0;
    if (gf->IsLDSDirectSave || gf->bIsRivlet) GetDataFromServer();
}

void TXDS::rexec() {
    try {
        sendWrite();
    } catch (const Exception& e) {
        logError(QStringLiteral("rexec"), e.Message());
        throw Exception(e.Message());
    }
}

QString TXDS::literalStatement(bool insert, const QString& table, const QString& where) {
    if (BeforePost) BeforePost(this);
    if (gf->RemoteLogin) GeneratePlainValueLists();
    else GenerateValueLists();
    if (insert ? InsFields.isEmpty() : UpdFields.isEmpty()) return QString();
    InsFields.chop(1);
    InsValues.chop(1);
    UpdFields.chop(1);
    if (insert)
        return QStringLiteral("insert into ") + table + QStringLiteral(" (") + InsFields +
               QStringLiteral(") values (") + InsValues + u')';
    return QStringLiteral("update ") + table + QStringLiteral(" set ") + UpdFields +
           (where.isEmpty() ? QString() : QStringLiteral(" where ") + where);
}

void TXDS::rinsert(const QString& table) {
    if (Connection->Dialect() == TDbDialect::PostGre) {
        const QString s = literalStatement(true, table, QString());
        if (s.isEmpty()) return;
        rsetsqltext(s);
    } else {
        GenerateParamLists();
        // The generated lists end with a separating comma.
        if (InsFields.endsWith(u',')) InsFields.chop(1);
        if (InsValues.endsWith(u',')) InsValues.chop(1);
        rsetsqltext(QStringLiteral("insert into ") + table + QStringLiteral(" (") + InsFields +
                    QStringLiteral(") values (") + InsValues + u')');
        AssignParamList();
    }
    sendWrite();
}

void TXDS::rupdate(const QString& table, const QString& where) {
    if (Connection->Dialect() == TDbDialect::PostGre) {
        const QString s = literalStatement(false, table, where);
        if (s.isEmpty()) return;
        rsetsqltext(s);
    } else {
        GenerateParamLists();
        if (UpdFields.endsWith(u',')) UpdFields.chop(1);
        rsetsqltext(QStringLiteral("update ") + table + QStringLiteral(" set ") + UpdFields +
                    (where.isEmpty() ? QString() : QStringLiteral(" where ") + where));
        AssignParamList();
    }
    sendWrite();
}

void TXDS::rdelete(const QString& table, const QString& where) {
    rsetsqltext(QStringLiteral("delete from ") + table + (where.isEmpty() ? QString() : QStringLiteral(" where ") + where));
    sendWrite();
}

bool TXDS::RFindRecord(const QString& table, const QString& where) {
    rsetsqltext(QStringLiteral("select * from ") + table + QStringLiteral(" where ") + where);
    trace(CDS->CommandText);
    GetDataRetries = 0;
    resetRows();
    GetDataFromServer();
    return CDS->Active() && !CDS->IsEmpty();
}

// ---- large objects ----

void TXDS::writeLob(const QString& field, const QString& table, const QString& where, const SqlParam& value) {
    const QString s = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + field +
                      QStringLiteral(" = :MemoParam WHERE ") + where;
    trace(s);
    pnode.RemoveChildren();
    CDS->CommandText = s;
    CDS->Params().Clear();
    CDS->Params().Add(kMemoParam) = value;
    bIsLOBField = true;
    const auto reset = qScopeGuard([this] { bIsLOBField = false; });
    execsql();
}

void TXDS::RWriteMemo(const QString& fname, const QString& table, const QString& where, const QString& filename) {
    // The file's text travels whole, line breaks and edge blanks included: a memo comes back as
    // it was written.
    SqlParam p(kMemoParam);
    p.SetString(QString::fromUtf8(ReadFileBytes(filename)));
    writeLob(fname, table, where, p);
}

void TXDS::RWriteBlob(const QString& fname, const QString& table, const QString& where, const QString& filename) {
    SqlParam p(kMemoParam);
    p.SetBlob(ReadFileBytes(filename));
    writeLob(fname, table, where, p);
}

void TXDS::RWriteStream(const QString& fname, const QString& table, const QString& where, TStringStream& stm,
                        bool isblob) {
    const QString t = gf->lowercase_tablenames ? table.toLower() : table;
    SqlParam p(kMemoParam);
    if (isblob) p.SetBlob(stm.Bytes());
    else p.SetString(stm.DataString());
    writeLob(fname, t, where, p);
}

void TXDS::RReadBlob(const QString& fname, const QString& filename) {
    const QVariant v = CDS->FieldByName(fname).Value();
    SaveBytesAtomically(filename, v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8());
}

void TXDS::RReadStream(const QString& fname, const QString& table, TStringStream& stm) {
    const CdsField f = CDS->FieldByName(fname);
    const QVariant v = f.Value();
    if (table == u"tstructs")
        stm.WriteBytes(v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8());
    else
        stm.WriteString(ValueText(v, f.DataType()));
}
