// The settings object itself: defaults, ownership, the local settings store, the session serials,
// the record-id widths, the Boolean setting texts and the error-line helper.
#include "uGeneralFunctions.h"

#include "AtomicSave.h"
#include "RtlStrings.h"
#include "cds/ClientDataSet.h"

namespace {

QString padLeft(const QString& s, int width)
{
    return s.length() >= width ? s : QString(width - s.length(), u'0') + s;
}

QString digits(double v)
{
    // A whole number from 1 to below 10^15 is written exactly by the integer formatter, without the
    // general floating-point one.
    if (v >= 1 && v < 1e15 && v == double(qint64(v))) return QString::number(qint64(v));
    return QString::number(v, 'f', 0);
}

// Room for the serial text of a connection number of up to 10 digits and a counter below 10^15.
constexpr qsizetype kSerialRoom = 32;

// Writes the decimal digits of v at least `width` wide (zeros in front) into out; returns the end.
char* putDigits(char* out, quint64 v, int width)
{
    char tmp[24];
    char* p = tmp + sizeof tmp;
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    for (qsizetype n = tmp + sizeof tmp - p; n < width; ++n) *out++ = '0';
    while (p < tmp + sizeof tmp) *out++ = *p++;
    return out;
}

// The serial text for the usual serials (a connection number from 0, a counter that is a whole
// number from 1 to below 10^15), written as ASCII into out without a text made on the way;
// answers its length, or -1 for any other serial, left to the general formatting.
qsizetype serialDigits(int sesCount, double serial, char (&out)[kSerialRoom])
{
    if (sesCount < 0 || !(serial >= 1 && serial < 1e15 && serial == double(qint64(serial)))) return -1;
    char* end = putDigits(out, quint64(sesCount), 3);
    end = putDigits(end, quint64(serial), 5);
    return end - out;
}

// The serial text: the connection number to 3 digits and the counter to 5, zeros in front.
QString serialText(int sesCount, double serial)
{
    char text[kSerialRoom];
    const qsizetype len = serialDigits(sesCount, serial, text);
    if (len >= 0) return QString::fromLatin1(text, len);
    return padLeft(QString::number(sesCount), 3) + padLeft(digits(serial), 5);
}

}  // namespace

TGeneralFunctions::TGeneralFunctions()
    : DoDebug(std::make_unique<TDoDebug>()),
      ShortDateFormat(FormatSettings)
{
    const QString sep(ShortDateFormat.DateSeparator);
    DummyDate = QStringLiteral("01") + sep + QStringLiteral("01") + sep + QStringLiteral("1900");
    defstrtrns = QStringLiteral("mvrol,mvusr,mvroles,mvusers,PageIvmvusers");
    InitLDSKeys();
    LDS_Config_CDS = std::make_shared<TClientDataSet>();
}

TGeneralFunctions::~TGeneralFunctions()
{
    DoDebug.reset();
    if (AutoGenData) {
        for (pAutoGenRec rec : *AutoGenData)
            delete rec;
        AutoGenData->clear();
    }
    if (LDS_Config_CDS && LDS_Config_CDS->Active())
        LDS_Config_CDS->Close();
    LDS_Config_CDS.reset();
}

// ---- local settings store ----

QString TGeneralFunctions::StartPathFile(const QString& name) const
{
    return StartPath.isEmpty() ? name : IncludeTrailingPathDelimiter(StartPath) + name;
}

void TGeneralFunctions::LoadLocalSettings(const QString& fileName)
{
    const bool empty = ReadFileBytes(fileName).trimmed().isEmpty();   // EFOpenError when missing
    auto doc = std::make_unique<XmlDocument>();
    if (empty)
        doc->LoadFromXml(QStringLiteral("<root/>"));
    else
        doc->LoadFromFile(fileName);
    if (!doc->DocumentElement())
        throw EXmlError(QStringLiteral("\"%1\" has no root element").arg(fileName));
    MvProps = std::move(doc);
    LocalProps = MvProps->DocumentElement();
}

void TGeneralFunctions::SetRegistry(const QString& RegistryString, const QString& KeyValue)
{
    if (!MvProps || !LocalProps)
        throw EXmlError(QStringLiteral("Local settings are not loaded"));
    const QString name = LowerCase(RegistryString);
    XmlNode node = LocalProps.FindChild(name);
    if (!node)
        node = LocalProps.AddChild(name);
    node.SetText(KeyValue);
    MvProps->SaveToFile(StartPathFile(QStringLiteral("mvprops.xml")));
}

QString TGeneralFunctions::GetRegistry(const QString& RegistryString) const
{
    const XmlNode node = LocalProps ? LocalProps.FindChild(RegistryString) : XmlNode();
    return node ? node.Text() : QString();
}

QString TGeneralFunctions::GetGlobalProperty(const QString& propname) const
{
    const XmlNode node = GlobalProps ? GlobalProps.FindChild(propname) : XmlNode();
    return node ? node.Text() : QString();
}

// ---- option prefixes and key codes ----

QString TGeneralFunctions::GetOptionNamePrefix(const QString& OptionType)
{
    static const struct { const char* type; const char* prefix; } table[] = {
        {"fillgrid", "F_B"},      {"search", "S_B"},       {"docopen", "D_C"},
        {"bulkpost", "B_P"},      {"exprset", "E_S"},      {"newform", "N_F"},
        {"openform", "O_F"},      {"previewreport", "P_R"}, {"printreport", "T_R"},
        {"params", "P_M"},        {"sendxl", "S_X"},       {"sendword", "S_W"},
        {"sendmail", "S_M"},      {"savexml", "S_L"},      {"savehtml", "S_H"},
        {"savecsv", "S_C"},       {"saveprint", "S_F"},    {"graph", "T_G"},
        {"nextview", "N_V"},      {"sort", "S_O"},         {"filter", "F_I"},
        {"group", "G_R"},
    };
    for (const auto& e : table)
        if (OptionType == QLatin1String(e.type))
            return QString::fromLatin1(e.prefix);
    return QStringLiteral("RGW");
}

uint16_t TGeneralFunctions::GetKeyCode(const QString& KeyString)
{
    static const struct { const char* name; uint16_t code; } keys[] = {
        {"f2", 113}, {"f3", 114}, {"f4", 115}, {"f5", 116}, {"f6", 117},
        {"f7", 118}, {"f8", 119}, {"f9", 120}, {"f10", 121}, {"f12", 123},
    };
    const QString name = LowerCase(Trim(KeyString));
    for (const auto& k : keys)
        if (name == QLatin1String(k.name))
            return k.code;
    return 0;
}

// ---- session serials and record-id widths ----

QString TGeneralFunctions::nextSerialText()
{
    GlobalSerialNo += 1;
    return serialText(SesCount, GlobalSerialNo);
}

QString TGeneralFunctions::NextSerialName(QLatin1StringView prefix)
{
    GlobalSerialNo += 1;
    char text[kSerialRoom];
    const qsizetype len = serialDigits(SesCount, GlobalSerialNo, text);
    if (len >= 0 && len <= 15) {
        // Digits only and exact as a double: the number is the text without its leading zeros,
        // written straight after the prefix into a text of its final size.
        qsizetype from = 0;
        while (from < len - 1 && text[from] == '0') ++from;
        QString name(prefix.size() + len - from, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(name.data());
        for (const char c : prefix) *out++ = char16_t(uchar(c));
        for (qsizetype i = from; i < len; ++i) *out++ = char16_t(text[i]);
        return name;
    }
    // Any other serial: its text read as a number, as GenerateNumber reads it.
    return QString(prefix) + QString::number(serialText(SesCount, GlobalSerialNo).toDouble(), 'f', 0);
}

double TGeneralFunctions::GenerateNumber()
{
    return nextSerialText().toDouble();
}

QString TGeneralFunctions::GetNumber()
{
    return nextSerialText();
}

double TGeneralFunctions::Gen_id(const QString& TableName, int Incr)
{
    return nextSerialText().toDouble();
}

QString TGeneralFunctions::NowString()
{
    return NowStringAt(Now());
}

QString TGeneralFunctions::NowStringAt(TDateTime now)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(now, y, mo, d, h, mi, s, ms);
    const QString stamp = padLeft(QString::number(y), 4) + padLeft(QString::number(mo), 2)
                          + padLeft(QString::number(d), 2) + padLeft(QString::number(h), 2)
                          + padLeft(QString::number(mi), 2) + padLeft(QString::number(s), 2);
    nownum = stamp == lastnowstring ? nownum + 1 : 1;
    lastnowstring = stamp;
    return stamp + padLeft(QString::number(nownum), 4) + padLeft(QString::number(SesCount), 4)
           + padLeft(QString::number(SiteNo), LenMaxSiteNo);
}

void TGeneralFunctions::SetConnectVariables()
{
    LenMaxSiteNo = QString::number(MaxSiteNo).length();
    MaxConnectNo = 9999;
    const int nines = 11 - LenMaxSiteNo;
    MaxLastNo = nines > 0 ? QString(nines, u'9').toDouble() : 0;
    MaxRecid = digits(MaxConnectNo).length() + LenMaxSiteNo + digits(MaxLastNo).length();
}

// ---- Boolean setting texts and error lines ----

QString TGeneralFunctions::Bool2Str(bool f)
{
    return f ? QStringLiteral("t") : QStringLiteral("f");
}

bool TGeneralFunctions::Str2Bool(const QString& s)
{
    return LowerCase(s) == QLatin1String("t");
}

void TGeneralFunctions::LogError(const QString& unit, const QString& routine, const QString& message)
{
    DoDebug->Log(Mvr_logstr + u'\\' + unit + u'\\' + routine + QStringLiteral(" - ") + message);
}
