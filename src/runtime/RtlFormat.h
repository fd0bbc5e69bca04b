// Format settings and the strict conversions between text, numbers and dates, as the original
// run time wrote and read them. One process-wide FormatSettings drives them; it is set from the
// locale at start (InitFormatSettingsFromLocale) and replaced by tests.
#pragma once
#include "RtlDateTime.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

class QLocale;

struct TFormatSettings {
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dd mmmm yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QString CurrencyString = QStringLiteral("$");
    int CurrencyDecimals = 2;
    QStringList ShortMonthNames;  // 12 names, "Jan".."Dec" by default
    QStringList LongMonthNames;   // "January".."December"
    QStringList ShortDayNames;    // 7 names, Sunday first
    QStringList LongDayNames;
    int TwoDigitYearCenturyWindow = 50;

    TFormatSettings();  // fills the English names
};

// The process-wide settings every conversion uses unless it is given its own.
extern TFormatSettings FormatSettings;
// Reads the separators and patterns of the user's locale into FormatSettings.
void InitFormatSettingsFromLocale();
// The settings a locale implies (the defaults for the "C" locale); patterns use this layer's letters.
TFormatSettings FormatSettingsFromLocale(const QLocale& locale);
// Puts a known settings value in place for the lifetime of the object (tests).
class ScopedFormatSettings {
public:
    explicit ScopedFormatSettings(const TFormatSettings& fs);
    ~ScopedFormatSettings();
private:
    TFormatSettings saved_;
};

// Integers.
QString IntToStr(int64_t v);
QString IntToHex(uint64_t v, int digits);
int StrToInt(const QString& s);                // EConvertError "'<s>' is not a valid integer value"
int64_t StrToInt64(const QString& s);
int StrToIntDef(const QString& s, int def);
int64_t StrToInt64Def(const QString& s, int64_t def);
bool TryStrToInt(const QString& s, int& out);  // decimal or "$"/"0x" hexadecimal, blanks around allowed
bool TryStrToInt64(const QString& s, int64_t& out);

// Floating point.
// General format with 15 significant digits: fixed notation from 0.0001 up to 15 integer digits
// (decimal exponent -4..14, so 0.00001 prints "1E-5"), otherwise "1.5E20" / "1E-6" / "-1.23456789012346E17"; no trailing zeros, decimal separator
// from the settings.
QString FloatToStr(double v);
QString FloatToStr(double v, const TFormatSettings& fs);
// The number that StrToFloat reads back from FloatToStr(v), worked out without the text: v with
// its shortest decimal digits rounded to 15 significant ones, half away from zero (-0 reads as
// 0). False when that text reads as no number or not exactly: v is not finite, rounds beyond
// the largest double, or is too small for full precision.
bool FloatToStrValue(double v, double& out);
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
QString FloatToStrF(double v, TFloatFormat format, int precision, int digits);
QString FloatToStrF(double v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);
// Picture formats: "0", "#", ".", ",", "E+00", quoted literals and ";"-separated sections.
QString FormatFloat(const QString& format, double v);
QString FormatFloat(const QString& format, double v, const TFormatSettings& fs);
// Strict: surrounding blanks allowed, the decimal separator from the settings, an optional
// exponent; anything else raises EConvertError "'<s>' is not a valid floating point value".
double StrToFloat(const QString& s);
double StrToFloat(const QString& s, const TFormatSettings& fs);
double StrToFloatDef(const QString& s, double def);
bool TryStrToFloat(const QString& s, double& out);
bool TryStrToFloat(const QString& s, double& out, const TFormatSettings& fs);

// Dates and times.
// Pattern letters: d dd ddd dddd ddddd(short date) dddddd(long date), m mm mmm mmmm (minutes
// after h/hh), yy yyyy, h hh, n nn, s ss, z zzz, t tt, am/pm a/p ampm, c, "/" and ":" as the
// separators, '...' and "..." literals.
QString FormatDateTime(const QString& format, TDateTime dt);
QString FormatDateTime(const QString& format, TDateTime dt, const TFormatSettings& fs);
// Short date, then the long time unless the time is exactly midnight.
QString DateTimeToStr(TDateTime dt);
QString DateTimeToStr(TDateTime dt, const TFormatSettings& fs);
QString DateToStr(TDateTime dt);
QString DateToStr(TDateTime dt, const TFormatSettings& fs);
QString TimeToStr(TDateTime dt);
QString TimeToStr(TDateTime dt, const TFormatSettings& fs);
// Reading follows the order of d, m and y in ShortDateFormat with DateSeparator; the time part
// is optional. EConvertError "'<s>' is not a valid date and time" / "... valid date" / "... valid time".
TDateTime StrToDateTime(const QString& s);
TDateTime StrToDateTime(const QString& s, const TFormatSettings& fs);
TDateTime StrToDate(const QString& s);
TDateTime StrToDate(const QString& s, const TFormatSettings& fs);
TDateTime StrToTime(const QString& s);
TDateTime StrToTime(const QString& s, const TFormatSettings& fs);
bool TryStrToDateTime(const QString& s, TDateTime& out);
bool TryStrToDateTime(const QString& s, TDateTime& out, const TFormatSettings& fs);
bool TryStrToDate(const QString& s, TDateTime& out);
bool TryStrToDate(const QString& s, TDateTime& out, const TFormatSettings& fs);
bool TryStrToTime(const QString& s, TDateTime& out);
bool TryStrToTime(const QString& s, TDateTime& out, const TFormatSettings& fs);
TDateTime StrToDateTimeDef(const QString& s, TDateTime def);

// Booleans: "True"/"False" (BoolToStr with useBoolStrs) or "-1"/"0".
QString BoolToStr(bool b, bool useBoolStrs = false);
bool StrToBool(const QString& s);   // EConvertError "'<s>' is not a valid boolean value"
bool StrToBoolDef(const QString& s, bool def);

// Delphi's Format with %s %d %f %.2f %x %g %e %n %m and %% (argument list of QVariant).
QString Format(const QString& format, const QVariantList& args);
QString Format(const QString& format, const QVariantList& args, const TFormatSettings& fs);
// Format that raises EConvertError as soon as the text grows past maxLength characters.
QString FormatAtMost(const QString& format, const QVariantList& args, qsizetype maxLength);
