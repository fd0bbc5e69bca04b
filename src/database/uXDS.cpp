// TXDS construction, slot binding per backend, destruction, and the field and parameter holders.
#include "uXDS.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "RtlFormat.h"

namespace {

const QString kNoConnection = QStringLiteral(
    "Database connection not established. Please varify connection parameters and DB connectivity");

// The connection object behind a record field, whatever smart pointer holds it.
template <typename P> SqlConnection* connOf(const P& p) { return p ? std::to_address(p) : nullptr; }

// Exact decimal text in the dataset layer's form: no trailing zeros, the default decimal separator.
QString decimalText(QString s) {
    if (s.contains(u'.')) {
        while (s.endsWith(u'0')) s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
        s.replace(u'.', FormatSettings.DecimalSeparator);
    }
    return s;
}

}  // namespace

// The text form of a fetched value, as a dataset field's AsString gives it.
QString TXDS::ValueText(const QVariant& v, TFieldType t) {
    if (v.isNull()) return QString();
    switch (t) {
    case ftBCD: case ftFMTBcd: return decimalText(v.toString());
    case ftFloat: case ftCurrency: case ftExtended: case ftSingle: return FloatToStr(v.toDouble());
    case ftDate: return DateToStr(QDateToDateTime(v.toDate()));
    case ftTime: {
        const QTime tm = v.toTime();
        return TimeToStr(EncodeTime(tm.hour(), tm.minute(), tm.second(), tm.msec()));
    }
    case ftDateTime: case ftTimeStamp: return DateTimeToStr(QDateTimeToDateTime(v.toDateTime()));
    case ftBoolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftOraBlob:
        return QString::fromLatin1(v.toByteArray());
    default: return v.toString();
    }
}

// ---- holders ----

int TXValueHolder::AsInteger() const { return value.isEmpty() ? 0 : StrToInt(value); }
double TXValueHolder::AsFloat() const { return value.isEmpty() ? 0 : StrToFloat(value); }
TDateTime TXValueHolder::AsDate() const {
    return StrToDate(value.isEmpty() && gf ? gf->DummyDate : value);
}
TDateTime TXValueHolder::AsDateTime() const {
    return value.isEmpty() && gf ? StrToDate(gf->DummyDate) : StrToDateTime(value);
}

void TXValueHolder::push() {
    if (XSetValue) XSetValue(name, value);
}
void TXValueHolder::SetAsString(const QString& v) { value = v; push(); }
void TXValueHolder::SetAsInteger(int v) { value = IntToStr(v); push(); }
void TXValueHolder::SetAsFloat(double v) { value = FloatToStr(v); push(); }
void TXValueHolder::SetAsDate(TDateTime v) { value = DateToStr(v); push(); }

void TXField::SetAsDateTime(TDateTime v) {
    value = gf->ConvertToDBDateTime(Connection->DbType, v);
    push();
}
void TXParam::SetAsDateTime(TDateTime v) {
    value = TGeneralFunctions::FindAndReplace(gf->DbDateString, QStringLiteral(":value"),
                                              gf->ConvertToDBDateTime(Connection->DbType, v));
    push();
}

// ---- construction ----

TXDS::TXDS(const QString& SName, QObject* AOwner, pConnection c, TGeneralFunctions* gfun)
    : QObject(AOwner) {
    setObjectName(SName);
    if (!c) throw Exception(kNoConnection);
    Connection = c;
    gf = gfun;
    for (TXValueHolder* h : {static_cast<TXValueHolder*>(&xfield), static_cast<TXValueHolder*>(&XParam)}) {
        h->gf = gf;
        h->Connection = Connection;
    }
    createQueryComponents();
    if (Connection->Driver == u"ado") {
        bindAdo();
    } else if (Connection->Driver == u"dbx") {
        bindDbx();
    } else if (gf && (gf->RemoteLogin || gf->MvrLocalDB)) {
        pdoc = std::make_unique<XmlDocument>();
        pdoc->LoadFromXml(QStringLiteral("<params/>"));
        bindRemote();
    }
}

bool TXDS::LowersTableNames() const {
    return Connection && Connection->Driver == u"dbx" && gf && gf->lowercase_tablenames;
}

void TXDS::createQueryComponents() {
    if (Connection->Driver == u"dbx") {
        SqlConnection* conn = connOf(Connection->dbx);
        if (!conn) throw EDatabaseError(kNoConnection);
        Dbx = std::make_unique<SqlQuery>(*conn);
    } else if (Connection->Driver == u"ado") {
        SqlConnection* conn = connOf(Connection->ado);
        for (int attempt = 1; !Ado; ++attempt) {
            trace(QStringLiteral("creating adoquery..."));
            if (conn) {
                Ado = std::make_unique<SqlQuery>(*conn);
                trace(QStringLiteral("creating adoquery created..."));
            } else {
                trace(QStringLiteral("error in getting connection..."));
                if (attempt >= 20) throw Exception(QStringLiteral("Error in creating ado comp..."));
            }
        }
        if (Connection->dbtimeout != 0) {
            trace(QStringLiteral("connection time out : ") + IntToStr(Connection->dbtimeout));
            trace(QStringLiteral("creating adoquery time set..."));
        }
        trace(QStringLiteral("creating adosp..."));
    } else {
        // Neither profile: the facade works through a client dataset only (the thin-client case).
        fcds = true;
    }
}

void TXDS::bindQueryCommon(SqlQuery* q) {
    XFieldByName = [this, q](const QString& s) {
        fillField(q->FieldByName(s), backend_ == Backend::Ado);
        return &xfield;
    };
    XFindField = [this, q](const QString& s) -> TXField* {
        if (!q->FindField(s)) return nullptr;
        return fieldbyname(s);
    };
    XParamByName = [this, q](const QString& s) {
        const SqlParam& p = q->ParamByName(s);
        XParam.value = p.IsNull() ? QString() : ValueText(p.Value(), p.DataType());
        XParam.DataType = p.DataType();
        return &XParam;
    };
    xsetsql = [this, q](const QStringList& s) { fieldEdits_.clear(); q->SetSQL(s.join(u'\n')); };
    xgetsql = [q] { return q->SQL().split(u'\n'); };
    xsetsqltext = [this, q](const QString& s) { fieldEdits_.clear(); q->SetSQL(s); };
    xgetsqltext = [q] { return q->SQL(); };
    XClose = [this, q] { fieldEdits_.clear(); q->Close(); };
    xeof = [q] { return q->Eof(); };
    xisempty = [q] { return q->IsEmpty(); };
    xfirst = [q] { q->First(); };
    xnext = [q] { q->Next(); };
    XGetActive = [q] { return q->Active(); };
    // The holders' writers: a field value replaces the field of the current row (the database is
    // changed only by the row-editing routines); a parameter gets the text as a string parameter.
    xfield.XSetValue = [this, q](const QString& n, const QString& v) {
        q->FieldByName(n);   // the field-not-found error for a name the dataset lacks
        fieldEdits_.insert({q->RecNo(), n.toLower()}, v);
    };
    XParam.XSetValue = [q](const QString& n, const QString& v) { q->ParamByName(n).SetString(v); };
}

void TXDS::bindAdo() {
    backend_ = Backend::Ado;
    SqlQuery* q = Ado.get();
    bindQueryCommon(q);
    XOpen = [this] { aopen(); };
    xexecsql = [this] { aexecsql(); };
    XSetActive = [this, q](bool f) { f ? aopen() : q->Close(); };
    XAssignParam = [this](int n, const QString& v, const QString& t) { AAssignParam(n, v, t); };
    XQuote = [](const QString& t) { return u'\'' + QString(t).replace(u'\'', QStringLiteral("''")) + u'\''; };
    bindEditSlots(true);
    bindLobSlots(true);
}

void TXDS::bindDbx() {
    backend_ = Backend::Dbx;
    SqlQuery* q = Dbx.get();
    bindQueryCommon(q);
    XOpen = [this] { dopen(); };
    xexecsql = [this] { dexecsql(); };
    XSetActive = [this, q](bool f) {
        if (f) guarded([q] { q->Open(); });
        else q->Close();
    };
    XAssignParam = [this](int n, const QString& v, const QString& t) { DAssignParam(n, v, t); };
    XQuote = [](const QString& t) { return t; };
    bindEditSlots(false);
    bindLobSlots(false);
}

void TXDS::notAvailable(const char* what) const {
    throw EDatabaseError(QString::fromLatin1(what) +
                         QStringLiteral(" is not available for the connection driver \"") +
                         (Connection ? Connection->Driver : QString()) + u'"');
}

TXDS::~TXDS() {
    if (!(gf && gf->RemoteLogin) && XClose) {
        try {
            XClose();
        } catch (const Exception& e) {
            trace(QStringLiteral("dbx free error : ") + e.Message());
        }
    }
}

namespace {

// Closes x without raising; false, with the message in error, when the close failed.
bool closeQuietly(TXDS& x, QString& error) {
    try {
        x.close();
        return true;
    } catch (const Exception& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    return false;
}

}  // namespace

void TXDSCloser::operator()(TXDS* x) const {
    if (!x) return;
    QString ignored;
    closeQuietly(*x, ignored);
    delete x;
}

void CloseAndFree(TXDSPtr& ds, const std::function<void(const QString&)>& failed) {
    if (!ds) return;
    QString error;
    if (!closeQuietly(*ds, error) && failed) failed(error);
    delete ds.release();
}

// ---- fields and parameters ----

QString TXDS::fieldText(const QString& name, TFieldType type, const QVariant& v, bool normaliseDateTime) const {
    if (!fieldEdits_.isEmpty()) {
        const auto edited = fieldEdits_.constFind({query().RecNo(), name.toLower()});
        if (edited != fieldEdits_.cend()) return *edited;
    }
    QString text = ValueText(v, type);
    if (normaliseDateTime && type == ftDateTime && !text.isEmpty()) text = DateTimeToStr(StrToDateTime(text));
    return text;
}

void TXDS::fillField(const SqlFieldValue& f, bool normaliseDateTime) {
    xfield.value = fieldText(f.name, f.dataType, f.value, normaliseDateTime);
    xfield.DataType = f.dataType;
    xfield.DataSize = f.DataSize();
}

QList<TXFieldValue> TXDS::GetFields() {
    QList<TXFieldValue> out;
    GetFields(out);
    return out;
}

void TXDS::GetFields(QList<TXFieldValue>& out) {
    const SqlQuery& q = query();
    const SqlRowSetPtr rows = q.RowSet();
    const int count = q.FieldCount();
    const qsizetype at = q.Eof() ? -1 : q.RecNo() - 1;   // the current row, none at the end
    const bool ado = backend_ == Backend::Ado;
    out.resize(count);
    for (int i = 0; i < count; ++i) {
        const SqlColumn& c = rows->columns[i];
        TXFieldValue& f = out[i];
        f.name = c.name;
        f.DataType = c.type;
        f.value = at < 0 ? QString() : fieldText(c.name, c.type, rows->rows[at][i], ado);
    }
}

TXField* TXDS::fieldbyname(const QString& s) {
    xfield.name = s;
    return call(XFieldByName, "Field access")(s);
}

TXField* TXDS::findfield(const QString& s) { return call(XFindField, "Field access")(s); }

TXParam* TXDS::parambyname(const QString& s) {
    XParam.name = s;
    return call(XParamByName, "Parameter access")(s);
}

SqlQuery& TXDS::query() const {
    SqlQuery* q = Dbx ? Dbx.get() : Ado.get();
    if (!q) notAvailable("A query");
    return *q;
}

void TXDS::trace(const QString& line) const {
    if (gf && gf->DoDebug && gf->DoDebug->Msg) gf->DoDebug->Msg(line);
}

void TXDS::logError(const QString& routine, const QString& message) const {
    if (gf && gf->DoDebug) gf->LogError(QStringLiteral("uXDS"), routine, message);
}
