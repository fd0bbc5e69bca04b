// TXDS parameters by position: the names of the statement's parameters, binding a typed text
// value to a parameter of the ADO or dbExpress query, and the rewrite that passes a date
// parameter through the dialect's date function.
#include "uXDS.h"

#include "RtlFormat.h"
#include "RtlStrings.h"

namespace {

const QString kOldDateFormat = QStringLiteral("mvr_olddateformat");
const QString kQuotedValue = QStringLiteral("':value'");

// A date picture written for the database: fixed separators whatever the user's locale.
const TFormatSettings& dbPictureSettings() {
    static const TFormatSettings fs = [] {
        TFormatSettings s;
        s.DateSeparator = u'/';
        s.TimeSeparator = u':';
        return s;
    }();
    return fs;
}

// The parameter at a 0-based position; a position outside the list is the caller's error.
SqlParam& paramAt(SqlQuery& q, int no) {
    if (no < 0 || no >= q.Params().Count())
        throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(no));
    return q.Params()[no];
}

QString currentText(const SqlParam& p) { return p.IsNull() ? QString() : p.Value().toString(); }

}  // namespace

TStringList* TXDS::GetParamNames() {
    ParamNames.Clear();
    SqlQuery* q = Connection->Driver == u"ado" ? Ado.get() : Connection->Driver == u"dbx" ? Dbx.get() : nullptr;
    if (q)
        for (const SqlParam& p : q->Params()) ParamNames.Add(p.Name());
    else if (CDS)   // the thin-client facade: the client dataset holds the statement's parameters
        for (const SqlParam& p : CDS->Params()) ParamNames.Add(p.Name());
    return &ParamNames;
}

void TXDS::AssignParam(int ParamNo, const QString& ParamValue, const QString& ParamType) {
    call(XAssignParam, "AssignParam")(ParamNo, ParamValue, ParamType);
}

double TXDS::paramNumber(const QString& text, const QString& routine) const {
    // Empty text is 0; any other text that is no number is refused, never bound as 0: the
    // statement must not run, so that the caller's transaction can leave everything unwritten.
    double v = 0;
    if (text.isEmpty() || TryStrToFloat(text, v)) return v;
    const QString message = QStringLiteral("'%1' is not a valid number").arg(text);
    logError(routine, message);
    throw EConvertError(message);
}

TDateTime TXDS::paramDate(const QString& text, const QString& routine) const {
    try {
        return StrToDateTime(text);
    } catch (const Exception& e) {
        logError(routine, e.Message());
        return StrToDateTime(gf->DummyDate);
    }
}

QString TXDS::statementDateText(TDateTime dt) const {
    if (mvr_dateparams == kOldDateFormat) return FormatDateTime(gf->dbdateformat, dt, dbPictureSettings());
    return gf->ConvertToDBDateTime(Connection->DbType, dt);
}

void TXDS::AAssignParam(int ParamNo, const QString& ParamValue, const QString& ParamType) {
    const QString routine = QStringLiteral("AAssignParam");
    try {
        SqlParam& p = paramAt(*Ado, ParamNo);
        if (p.Assigned() && currentText(p) == ParamValue) return;
        QString value = ParamValue;
        if (ParamType == u"d") {
            const TDateTime dt = paramDate(ParamValue, routine);
            const QString name = p.Name();
            Ado->SetSQL(ConvertDateParam(Ado->SQL(), name));
            value = statementDateText(dt);
        } else if (ParamType == u"n") {
            // The server reads numbers with "." only: a regional decimal separator is normalised,
            // and empty text means 0 as everywhere else. Text that is no number is refused here,
            // as on every other profile: some servers would store it as 0.
            value = FloatToStr(paramNumber(ParamValue, routine), dbPictureSettings());
        }
        // The rewrite above keeps the parameter list; find the parameter again by position.
        SqlParam& bound = paramAt(*Ado, ParamNo);
        bound.SetString(value);
        trace(bound.Name() + u'=' + value);
        XClose();
    } catch (const Exception& e) {
        // Logged and traced, then raised: a statement must not run with a stale value.
        logError(routine, e.Message());
        trace(e.Message());
        throw;
    }
}

void TXDS::DAssignParam(int ParamNo, const QString& ParamValue, const QString& ParamType) {
    const QString routine = QStringLiteral("DAssignParam");
    const QString letter = ParamType.toLower();
    trace(QStringLiteral("Param Type = ") + letter);
    SqlParam* p = &paramAt(*Dbx, ParamNo);
    const QString name = p->Name();
    if (letter == u"n") {
        const double v = paramNumber(ParamValue, routine);
        if (p->Assigned() && !p->IsNull() && p->Value().toDouble() == v) return;
        p->SetFloat(v);
        trace(name + u'=' + FloatToStr(v));
    } else if (letter == u"d") {
        const TDateTime dt = paramDate(ParamValue, routine);
        Dbx->SetSQL(ConvertDateParam(Dbx->SQL(), name));
        p = &paramAt(*Dbx, ParamNo);
        // The wrapped placeholder hands the text to the dialect's date function, so the value
        // goes as text in the form that function reads.
        const QString text = statementDateText(dt);
        if (p->Assigned() && currentText(*p) == text) return;
        p->SetString(text);
        trace(name + u'=' + text);
    } else {
        // An empty text is a value too: a parameter never assigned must still get it.
        if (p->Assigned() && currentText(*p) == ParamValue) return;
        p->SetString(ParamValue);
        trace(name + u'=' + ParamValue);
    }
    XClose();
}

QString TXDS::ConvertDateParam(const QString& SqlText, const QString& ParamName) {
    return gf->datemode == u"8909mode" ? WrapDateParam(SqlText, ParamName) : ReplaceDateParam(SqlText, ParamName);
}

QString TXDS::WrapDateParam(const QString& SqlText, const QString& ParamName) {
    if (mvr_dateparams == kOldDateFormat) return SqlText;
    const QString P = u':' + ParamName.toLower();
    if (mvr_dateparams.contains(u',' + P + u',')) return SqlText;
    const QString F = Trim(Copy(gf->DbDateString, 1, Pos(QStringLiteral("("), gf->DbDateString) - 1).toLower());
    if (mvr_dateparams == u"," && Pos(F, SqlText.toLower()) > 0) {
        mvr_dateparams = kOldDateFormat;
        return SqlText;
    }
    const QString C = Trim(QString(gf->DbDateString).replace(kQuotedValue, P));
    QString S = SqlText;
    if (mvr_dateparams == u",") {
        S.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        S.replace(u'\n', u' ');
        S = TGeneralFunctions::RemoveExtraSpaces(Trim(S));
    }
    for (int i = Pos(P, S.toLower()); i > 0;) {
        const QString taken = Copy(S, i, P.length());
        const QString after = Copy(S, i + P.length(), 1);
        // Past an inserted call, or past a longer name that only starts like P: a placeholder
        // that follows closely must not be skipped.
        int next = i + P.length();
        if ((after.isEmpty() || after == u"," || after == u")" || after == u" ") && Trim(taken).toLower() == P) {
            Delete(S, i, P.length());
            Insert(C, S, i);
            next = i + C.length();
        }
        i = PosEx(P, S.toLower(), next);
    }
    mvr_dateparams += P + u',';
    return S;
}

QString TXDS::ReplaceDateParam(const QString& SqlText, const QString& ParamName) {
    const int at = gf->DbDateString.indexOf(kQuotedValue);
    const QString B = (at < 0 ? gf->DbDateString : gf->DbDateString.left(at)).toLower();
    const QString low = SqlText.toLower();
    const int pos = Pos(u':' + ParamName.toLower(), low);
    const int from = pos - B.length();
    const QString before = from < 1 ? Copy(low, 1, pos - 1) : Copy(low, from, B.length());
    if (before == B) return SqlText;
    const QString placeholder = u':' + ParamName;
    return QString(SqlText).replace(placeholder, QString(gf->DbDateString).replace(kQuotedValue, placeholder));
}
