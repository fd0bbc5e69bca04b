// The application settings: the "app" row of mvprops read into the settings object after each
// connection, the probe for the constraint-message table and, in local-database mode, the local
// configuration copies and the companion service's request file.
#include "uDBManager.h"

#include <functional>
#include <memory>

#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStreams.h"
#include "RtlStrings.h"
#include "XmlDoc.h"
#include "uConnect.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

namespace {

// The child of parent named exactly name, appended when absent.
XmlNode findOrCreate(XmlNode parent, const QString& name)
{
    XmlNode n = parent.FindChild(name);
    return n ? n : parent.AddChild(name);
}

// A deep copy of source as the root of a document of its own.
void deepCopy(const XmlNode& source, std::unique_ptr<XmlDocument>& doc, XmlNode& copy)
{
    // The node is written out as text and parsed again, so the copy belongs to the new document
    // and not to the source's. The caller has to keep doc for as long as it uses copy.
    doc = std::make_unique<XmlDocument>();
    doc->LoadFromXml(source.Xml());
    copy = doc->DocumentElement();
}

// A missing element and an empty one both read as an empty string, so the callers need one test
// for the two.
QString textOf(const XmlNode& n) { return n ? n.TextOrEmpty() : QString(); }

// A financial-year date "dd/mm/yyyy": day and month places that are not numbers abort the whole
// settings load; an impossible date is tried once more read as "mm/dd/yyyy" and otherwise
// leaves target unchanged.
void readYearDate(const QString& text, TDateTime& target, TDateTime serverDate, const TFormatSettings& shortFormat,
                  const std::function<void(const QString&)>& trace, const char* label)
{
    if (text.isEmpty()) {
        target = serverDate;
        return;
    }
    // Copy counts from 1: "31/03/2024" gives 31, 3 and 2024. These conversions stand outside the
    // try below, so their exceptions reach the caller.
    const int day = StrToInt(Copy(text, 1, 2));
    const int month = StrToInt(Copy(text, 4, 2));
    const int year = StrToInt(Copy(text, 7, 4));
    trace(QString::fromLatin1(label) + text);
    trace(QStringLiteral("ft : ") + shortFormat.ShortDateFormat);
    // "03/31/2024" first fails as month 31 and then succeeds as 31 March. A date valid both ways,
    // such as "05/04/2024", is settled by the first attempt as 5 April.
    for (const auto& [m, d] : {std::pair{month, day}, std::pair{day, month}}) {
        try {
            const TDateTime dt = EncodeDate(year, m, d);
            target = StrToDate(FormatDateTime(shortFormat.ShortDateFormat, dt, shortFormat));
            return;
        } catch (const Exception&) {
        }
    }
}

int intOr(const XmlNode& n, int current)
{
    // Missing or empty text keeps the current value; text that is not a number raises an
    // exception, which ends the settings load.
    const QString t = textOf(n);
    return t.isEmpty() ? current : StrToInt(t);
}

}  // namespace

void TDBManager::SetDefaults()
{
    trace(QStringLiteral("SetDefaults starts"));
    if (gf->dbmflag == u"mvrman") return;
    std::unique_ptr<TXDS> control;
    try {
        control = std::make_unique<TXDS>(QStringLiteral("control"), nullptr, Connection, gf);
        const QString condition = gf->SQLLower + QStringLiteral("(name)='app'");
        // The path has to be set before the mvprops read below, because PostgreSQL resolves
        // unqualified table names through it: the login user's schema first, then public.
        if (Connection->Dialect() == TDbDialect::PostGre && !LoginUser.isEmpty()) {
            control->SetSqlText(QStringLiteral("SET SEARCH_PATH TO ") + LoginUser + QStringLiteral(",public"));
            control->execsql();
        }
        TStringStream stm;
        ReadMemo(QStringLiteral("props"), QStringLiteral("mvprops"), condition, stm);
        if (!gf->AppXML) gf->AppXML = std::make_unique<XmlDocument>();
        const QString text = stm.Size() > 0 ? Trim(stm.DataString()) : QString();
        // The document needs a root element to parse, so an absent or blank memo is replaced by an
        // empty root, and the load then stops at the test for props.
        gf->AppXML->LoadFromXml(text.isEmpty() ? QStringLiteral("<root/>") : text);
        trace(QStringLiteral("Laoded xmldata"));

        XmlNode root = gf->AppXML->DocumentElement();
        // The first child of the root is copied whatever its name, and the mail element is looked
        // for inside that child.
        if (root.HasChildNodes()) {
            deepCopy(root.Child(0), gf->GlobalPropsDoc, gf->GlobalProps);
            if (XmlNode mail = root.Child(0).FindChild(QStringLiteral("mail"))) deepCopy(mail, gf->MailPropsDoc, gf->mailprops);
        }
        // N is the prefix of a Unicode literal in MS SQL. Without the attribute the setting keeps
        // its value; with a value other than "yes", in any letter case, it is cleared.
        if (Connection->Dialect() == TDbDialect::MsSql && root.HasAttribute(QStringLiteral("unicode")))
            gf->MsSql_Unicode_Char =
                root.Attribute(QStringLiteral("unicode")).toLower() == u"yes" ? QStringLiteral("N") : QString();

        XmlNode props = root.FindChild(QStringLiteral("props"));
        // Leaving here also skips the constraint probe and the local-database steps, and the
        // settings below keep their values.
        if (!props) return;
        const XmlNode readonly = props.FindChild(QStringLiteral("readonlyprops"));
        const QString fontColor = readonly ? readonly.Attribute(QStringLiteral("readonly_fontcolor")) : QString();
        const QString bgColor = readonly ? readonly.Attribute(QStringLiteral("readonly_bgcolor")) : QString();
        gf->ReadOnly_FontColor = Trim(fontColor).isEmpty() ? QStringLiteral("clBlack") : fontColor;
        gf->ReadOnly_BgColor = Trim(bgColor).isEmpty() ? QStringLiteral("clWindow") : bgColor;
        // Anything except a capital "F" turns this on, including a missing element.
        gf->ShowChangePwd = textOf(props.FindChild(QStringLiteral("showchngpwd"))) != u"F";

        // From here on, missing elements are added to the document held in AppXML, so reading the
        // settings also changes it in memory.
        XmlNode envvar = findOrCreate(props, QStringLiteral("envvar"));
        const QString site = textOf(findOrCreate(envvar, QStringLiteral("siteno")));
        // Without a site number the site is 1. The value is set on the connection first and copied
        // to the settings object further down.
        Connection->SiteNo = site.isEmpty() ? 1 : StrToInt(site);
        gf->_MainCurr = textOf(findOrCreate(envvar, QStringLiteral("currency")));
        gf->_Millions = textOf(findOrCreate(envvar, QStringLiteral("millions")));
        gf->Millions = gf->_Millions.toLower() == u"t";
        gf->PostAutoGen = textOf(findOrCreate(envvar, QStringLiteral("postauto"))).toLower() == u"t";
        gf->ShortDateFormat.DecimalSeparator = u'.';
        auto tracer = [this](const QString& line) { trace(line); };
        // An empty start or end of the year falls back to the server date. A date whose places are
        // not numbers ends the load here, with the settings above already assigned.
        readYearDate(textOf(findOrCreate(envvar, QStringLiteral("finyrst"))), gf->finyrst, ServerDateTime,
                     gf->ShortDateFormat, tracer, "fs : ");
        readYearDate(textOf(findOrCreate(envvar, QStringLiteral("finyred"))), gf->finyred, ServerDateTime,
                     gf->ShortDateFormat, tracer, "fe : ");
        gf->SiteNo = Connection->SiteNo;
        gf->SetConnectVariables();

        // Reached by name: a missing element is created empty, as the settings document shows it.
        const QString oraFrom = textOf(findOrCreate(envvar, QStringLiteral("oraerrfrom")));
        const QString oraTo = textOf(findOrCreate(envvar, QStringLiteral("oraerrto")));
        gf->OraErrFrom = oraFrom.isEmpty() ? 0 : StrToFloat(oraFrom);
        gf->OraErrTo = oraTo.isEmpty() ? 0 : StrToFloat(oraTo);
        // A value other than "." leaves the separator as it was.
        if (textOf(findOrCreate(envvar, QStringLiteral("cursep"))) == u".") gf->CurrencySeparator = QStringLiteral(".");
        gf->MvrGetLocaleInfo();

        if (const XmlNode pwd = props.FindChild(QStringLiteral("pwdsetting"))) {
            gf->pwdmaxlogintry = intOr(pwd.FindChild(QStringLiteral("maxlogintry")), gf->pwdmaxlogintry);
            gf->pwdexpdays = intOr(pwd.FindChild(QStringLiteral("pwdexpdays")), gf->pwdexpdays);
            gf->pwdalterdays = intOr(pwd.FindChild(QStringLiteral("pwdalertdays")), gf->pwdalterdays);
            gf->pwdminchars = intOr(pwd.FindChild(QStringLiteral("pwdminchars")), gf->pwdminchars);
            gf->pwdprevnos = intOr(pwd.FindChild(QStringLiteral("pwdprevnos")), gf->pwdprevnos);
            // The two flags can be switched on here but not off: any value except "t" or "T"
            // leaves them unchanged, just as empty numbers do above.
            if (textOf(pwd.FindChild(QStringLiteral("ispwdalphanum"))).toLower() == u"t") gf->pwdalphanum = true;
            if (textOf(pwd.FindChild(QStringLiteral("pwdaes"))).toLower() == u"t") gf->pwd_AES = true;
        }
        gf->GlobalSerialNo = 1;

        control->close();
        control->CDSName = QStringLiteral("DBManager_SetDefaults_MVCONSTRAINTS");
        // The condition 1=2 returns no rows, so opening the query tests just whether the table and
        // its column can be read.
        control->SetSqlText(QStringLiteral("SELECT Constraint_Name FROM %1 where 1=2")
                                .arg(projectTable(QStringLiteral("mvconstraints"))));
        // A failed open is an expected answer, so it is caught here: it is logged, the flag
        // becomes false and the load goes on instead of ending in the outer handler.
        try {
            control->open();
            gf->MvConstraintExist = true;
        } catch (const Exception& e) {
            logError(QStringLiteral("SetDefaults"), e.Message());
            gf->MvConstraintExist = false;
        }
        control->close();
        control.reset();
        if (gf->MvrLocalDB) {
            LoadMvConfigs();
            WriteServiceRequest();
        }
    } catch (const Exception& e) {
        trace(QStringLiteral("Error in SetDefaults ") + e.Message());
        // In local-database mode the caller gets the failure, as a plain Exception carrying the
        // same message. Otherwise it is just traced, and settings assigned before the failure keep
        // their new values.
        if (gf->MvrLocalDB) throw Exception(e.Message());
    }
    trace(QStringLiteral("SetDefaults ends "));
}
