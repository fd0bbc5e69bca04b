// Date and time text: FormatDateTime patterns and the strict StrToDate/StrToTime/StrToDateTime.
#include "RtlFormat.h"
#include "RtlExceptions.h"
#include <cmath>

namespace {

// The fields of one date and time, taken apart once in FormatDateTime and passed by reference
// through the nested patterns, so every part of the text comes from the same value.
struct Parts {
    int year, month, day, hour, minute, second, msec, dayOfWeek;
    explicit Parts(TDateTime dt) {
        DecodeDateTime(dt, year, month, day, hour, minute, second, msec);
        dayOfWeek = DayOfWeek(dt);
    }
};

// Fills with zeros on the left up to the width but never cuts: width 1 leaves 12 as "12", and
// width 2 turns 7 into "07".
QString padded(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Index counts from 1, as months and days of the week do here, so index 1 is names[0]. An index
// outside the list, or a list that is too short, gives no text instead of a read past its end.
QString nameAt(const QStringList& names, int index) {
    return index >= 1 && index <= names.size() ? names[index - 1] : QString();
}

// The comparison takes at most the word's length from s, so a word cut off by the end of the
// string does not match, and nothing is read beyond it.
bool startsWithNoCase(const QString& s, qsizetype at, const char* word) {
    return s.mid(at, qsizetype(qstrlen(word))).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// True when the hour at `from` is followed, before the next hour letter, by an am/pm marker.
bool uses12HourClock(const QString& f, qsizetype from) {
    // Quoted text is passed over, so an "a" inside a literal does not count as a marker. The first
    // unquoted "a" settles the answer: if it begins a day name such as "aaaa", the hour stays on
    // the 24-hour clock.
    bool quoted = false;
    for (qsizetype i = from; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == u'"' || c == u'\'') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == u'a' || c == u'A') {
            return startsWithNoCase(f, i, "am/pm") || startsWithNoCase(f, i, "a/p") || startsWithNoCase(f, i, "ampm");
        } else if (c == u'h' || c == u'H') {
            return false;
        }
    }
    return false;
}

// Walks the pattern one run of equal characters at a time: the letter picks the field and the
// run's length its form. Patterns from the settings are expanded by calling this again with level
// + 1. The level < 2 tests end the recursion, so a ShortDateFormat that itself contains "ddddd" or
// "c" adds nothing at the third level instead of looping forever.
void appendFormat(QString& out, const QString& f, const Parts& p, const TFormatSettings& fs, int level) {
    QChar lastToken;
    qsizetype i = 0;
    while (i < f.size()) {
        const QChar starter = f[i];
        qsizetype count = 1;
        while (i + count < f.size() && f[i + count] == starter)
            ++count;
        QChar token = starter.toUpper();
        if (token.isLetter() && token.unicode() < 128) {
            // In "hh:mm" the second run means minutes because the last letter seen was H; the
            // colon is no letter and does not change that. The run is then remembered as N, so a
            // further "mm" is a month again, as is the one in "hh:nn dd/mm".
            if (token == u'M' && lastToken == u'H')
                token = u'N';
            lastToken = token;
        }
        switch (token.unicode()) {
        case 'Y':
            // One or two letters give the year within its century, 2007 as "07"; three or more
            // give at least four digits.
            out += count <= 2 ? padded(p.year % 100, 2) : padded(p.year, 4);
            break;
        case 'M':
            if (count <= 2)
                out += padded(p.month, int(count));
            else
                out += nameAt(count == 3 ? fs.ShortMonthNames : fs.LongMonthNames, p.month);
            break;
        case 'D':
            if (count <= 2)
                out += padded(p.day, int(count));
            else if (count == 3)
                out += nameAt(fs.ShortDayNames, p.dayOfWeek);
            else if (count == 4)
                out += nameAt(fs.LongDayNames, p.dayOfWeek);
            else if (level < 2)
                appendFormat(out, count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, p, fs, level + 1);
            break;
        case 'H': {
            int h = p.hour;
            // The search starts after this run of hour letters and sees only the current pattern,
            // not the one it may be nested in. On the 12-hour clock, 0 becomes 12 and 13 becomes
            // 1, while 12 stays.
            if (uses12HourClock(f, i + count))
                h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
            out += padded(h, int(std::min<qsizetype>(count, 2)));
            break;
        }
        case 'N':
            out += padded(p.minute, int(std::min<qsizetype>(count, 2)));
            break;
        case 'S':
            out += padded(p.second, int(std::min<qsizetype>(count, 2)));
            break;
        case 'Z':
            out += padded(p.msec, int(std::min<qsizetype>(count, 3)));
            break;
        case 'T':
            if (level < 2)
                appendFormat(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, level + 1);
            break;
        case 'C':
            if (level < 2) {
                appendFormat(out, fs.ShortDateFormat, p, fs, level + 1);
                // At exactly midnight only the date is written, without a trailing blank or zero
                // time.
                if (p.hour || p.minute || p.second || p.msec) {
                    out += u' ';
                    appendFormat(out, fs.LongTimeFormat, p, fs, level + 1);
                }
            }
            break;
        case 'A':
            // Markers and day-name runs are matched letter by letter, not as a run of one letter.
            count = 1;
            // The marker's text is copied from the pattern, so its letter case is kept: in "AM/PM"
            // the afternoon half starts 3 characters in. "ampm" takes the settings' strings
            // instead. "aaaa" must be tried before "aaa", which would match its first three
            // letters.
            if (startsWithNoCase(f, i, "am/pm")) {
                out += f.mid(i + (p.hour >= 12 ? 3 : 0), 2);
                count = 5;
            } else if (startsWithNoCase(f, i, "a/p")) {
                out += f.mid(i + (p.hour >= 12 ? 2 : 0), 1);
                count = 3;
            } else if (startsWithNoCase(f, i, "ampm")) {
                out += p.hour < 12 ? fs.TimeAMString : fs.TimePMString;
                count = 4;
            } else if (startsWithNoCase(f, i, "aaaa")) {
                out += nameAt(fs.LongDayNames, p.dayOfWeek);
                count = 4;
            } else if (startsWithNoCase(f, i, "aaa")) {
                out += nameAt(fs.ShortDayNames, p.dayOfWeek);
                count = 3;
            } else {
                out += starter;
            }
            break;
        case '/':
            out += QString(count, fs.DateSeparator);
            break;
        case ':':
            out += QString(count, fs.TimeSeparator);
            break;
        case '"':
        case '\'': {
            // Text up to the next quote of the same kind is copied as it stands. If there is none,
            // the rest of the pattern is literal; count then steps one past the end, which the
            // loop condition allows for.
            const qsizetype end = f.indexOf(starter, i + 1);
            const qsizetype stop = end < 0 ? f.size() : end;
            out += f.mid(i + 1, stop - i - 1);
            count = stop - i + 1;
            break;
        }
        default:
            out += QString(count, starter);
            break;
        }
        i += count;
    }
}

// ---- reading ----

class Scanner {
public:
    // Keeps references to the text and the settings, so both must outlive the scanner.
    Scanner(const QString& s, const TFormatSettings& fs) : s_(s), fs_(fs) {}

    bool atEnd() const { return pos_ >= s_.size(); }
    qsizetype pos() const { return pos_; }
    void setPos(qsizetype p) { pos_ = p; }

    bool skipBlanks() {
        const qsizetype start = pos_;
        while (pos_ < s_.size() && (s_[pos_] == u' ' || s_[pos_] == u'\t'))
            ++pos_;
        return pos_ > start;
    }

    // Up to four digits (reading stops once the number reaches 1000), after optional blanks.
    bool number(int& value, int& digits) {
        // Blanks skipped here stay skipped even when no digit follows; a caller that wants to go
        // back must save pos() itself.
        skipBlanks();
        value = 0;
        digits = 0;
        // The stop at 1000 keeps the value at 9999 or less, so it cannot overflow. Leading zeros
        // do not bring the stop nearer, but they are counted in digits. The test for codes below
        // 128 is needed because isDigit also accepts the digits of other scripts, for which
        // subtracting '0' gives no digit value.
        while (pos_ < s_.size() && s_[pos_].isDigit() && s_[pos_].unicode() < 128 && value < 1000) {
            value = value * 10 + (s_[pos_].unicode() - '0');
            ++digits;
            ++pos_;
        }
        return digits > 0;
    }

    // Takes c after optional blanks. On a mismatch the position goes back to before the blanks, so
    // callers can try an optional separator at no cost.
    bool character(QChar c) {
        const qsizetype start = pos_;
        skipBlanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        pos_ = start;
        return false;
    }

    // Matches without regard to case and restores the position on failure, as character() does. An
    // empty word is refused, since it would match everywhere and an empty AM string in the
    // settings would turn every time into a morning one. What follows the word is not looked at.
    bool word(const QString& w) {
        const qsizetype start = pos_;
        skipBlanks();
        if (!w.isEmpty() && s_.mid(pos_, w.size()).compare(w, Qt::CaseInsensitive) == 0) {
            pos_ += w.size();
            return true;
        }
        pos_ = start;
        return false;
    }

    // A date separator: the setting's character (blanks around it allowed), or blanks alone
    // when `blanksAllowed`.
    bool dateSeparator(bool blanksAllowed, bool& byBlanks) {
        if (character(fs_.DateSeparator)) {
            byBlanks = false;
            return true;
        }
        const qsizetype start = pos_;
        // Blanks count as a separator only when a digit follows, so trailing blanks, or blanks
        // before an AM marker, do not start another number.
        if (blanksAllowed && skipBlanks() && !atEnd() && s_[pos_].isDigit()) {
            byBlanks = true;
            return true;
        }
        pos_ = start;
        return false;
    }

private:
    const QString& s_;
    const TFormatSettings& fs_;
    qsizetype pos_ = 0;
};

enum class DateOrder { DMY, MDY, YMD };

// The first of d, m and y in the short date pattern decides the reading order.
DateOrder dateOrder(const QString& shortDate) {
    for (QChar c : shortDate) {
        switch (c.toUpper().unicode()) {
        case 'D': return DateOrder::DMY;
        case 'M': return DateOrder::MDY;
        case 'Y': return DateOrder::YMD;
        default: break;
        }
    }
    return DateOrder::MDY;
}

// Places the year in the hundred years that begin `window` years before the current one. In 2024
// with a window of 50 the base is 1974: 80 becomes 1980, while 24 first becomes 1924, lies before
// the base and moves to 2024. With a window of 0 the year just gets the current century.
int expandTwoDigitYear(int year, int window) {
    const int current = QDate::currentDate().year();
    const int base = current - window;
    year += base / 100 * 100;
    if (window > 0 && year < base)
        year += 100;
    return year;
}

// Reads two or three numbers and leaves the scanner after them and any blanks, at the end or at
// the start of a time. Text that remains is not an error here; the callers decide.
bool scanDate(Scanner& sc, const TFormatSettings& fs, TDateTime& out) {
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    bool firstByBlanks = false, secondByBlanks = false;
    if (!sc.number(n1, l1) || !sc.dateSeparator(true, firstByBlanks) || !sc.number(n2, l2))
        return false;
    const qsizetype afterTwo = sc.pos();
    // Both separators must be of the same kind. In "1/2 10:30" the blank after the 2 therefore
    // ends the date, and 10 is left for the time.
    bool three = sc.dateSeparator(firstByBlanks, secondByBlanks) && firstByBlanks == secondByBlanks
                 && sc.number(n3, l3);
    if (three && firstByBlanks && sc.character(fs.TimeSeparator))
        three = false;  // "d m h:n": the blank-separated number was an hour
    // The attempt at a third number may have moved past a separator, the number and even a colon;
    // going back lets scanTime read them from the start.
    if (!three)
        sc.setPos(afterTwo);
    int y, m, d;
    int yearDigits = 4;
    const DateOrder order = dateOrder(fs.ShortDateFormat);
    if (three) {
        switch (order) {
        case DateOrder::DMY: d = n1; m = n2; y = n3; yearDigits = l3; break;
        case DateOrder::MDY: m = n1; d = n2; y = n3; yearDigits = l3; break;
        case DateOrder::YMD: y = n1; m = n2; d = n3; yearDigits = l1; break;
        }
        // The digits typed decide, not the value: "24" is expanded, "0024" stays the year 24.
        if (yearDigits <= 2)
            y = expandTwoDigitYear(y, fs.TwoDigitYearCenturyWindow);
        // Patterns such as "yyyy/mm/dd/" end with a separator; the text may too.
        if (fs.ShortDateFormat.trimmed().endsWith(u'/'))
            sc.character(fs.DateSeparator);
    } else {
        // Without a third number the year is the current one, and a year-first order reads the two
        // numbers as month and day.
        y = QDate::currentDate().year();
        if (order == DateOrder::DMY) {
            d = n1;
            m = n2;
        } else {
            m = n1;
            d = n2;
        }
    }
    sc.skipBlanks();
    return TryEncodeDate(y, m, d, out);
}

// The settings' strings are tried before the fixed English ones. baseHour is what the hour is
// added to, and it stays unchanged when no marker is found.
bool scanMarker(Scanner& sc, const TFormatSettings& fs, int& baseHour) {
    if (sc.word(fs.TimeAMString) || sc.word(QStringLiteral("AM")))
        baseHour = 0;
    else if (sc.word(fs.TimePMString) || sc.word(QStringLiteral("PM")))
        baseHour = 12;
    else
        return false;
    return true;
}

bool scanTime(Scanner& sc, const TFormatSettings& fs, TDateTime& out) {
    // -1 means no marker yet. One may stand before the hour or after the time, and the second
    // place is tried only if the first had none.
    int baseHour = -1;
    scanMarker(sc, fs, baseHour);
    int hour, minute = 0, second = 0, msec = 0, digits;
    if (!sc.number(hour, digits))
        return false;
    if (sc.character(fs.TimeSeparator)) {
        if (!sc.number(minute, digits))
            return false;
        if (sc.character(fs.TimeSeparator)) {
            if (!sc.number(second, digits))
                return false;
            if (sc.character(fs.DecimalSeparator)) {
                // Fractions of a second: ".5" is 500 milliseconds.
                if (!sc.number(msec, digits) || digits > 3)
                    return false;
                // Scales by the digits typed, zeros included: "05" is the value 5 with two digits,
                // so one step gives 50 milliseconds.
                for (; digits < 3; ++digits)
                    msec *= 10;
            }
        }
    }
    if (baseHour < 0)
        scanMarker(sc, fs, baseHour);
    if (baseHour >= 0) {
        // With a marker the hour must be 1 to 12, and 12 counts as 0 before the base is added: 12
        // AM is 0, 12 PM is 12 and 1 PM is 13.
        if (hour == 0 || hour > 12)
            return false;
        hour = (hour == 12 ? 0 : hour) + baseHour;
    }
    sc.skipBlanks();
    return TryEncodeTime(hour, minute, second, msec, out);
}

using TryRead = bool (*)(const QString&, TDateTime&, const TFormatSettings&);

// Runs a Try... reader and raises "'<s>' is not a valid <what>" when it fails.
TDateTime strictRead(TryRead read, const QString& s, const TFormatSettings& fs, const char* what) {
    TDateTime r;
    if (!read(s, r, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid %2").arg(s, QLatin1String(what)));
    return r;
}

}  // namespace

QString FormatDateTime(const QString& format, TDateTime dt) {
    return FormatDateTime(format, dt, FormatSettings);
}

QString FormatDateTime(const QString& format, TDateTime dt, const TFormatSettings& fs) {
    QString out;
    // An empty pattern means "c", the short date with the long time.
    appendFormat(out, format.isEmpty() ? QStringLiteral("c") : format, Parts(dt), fs, 0);
    return out;
}

QString DateTimeToStr(TDateTime dt) {
    return DateTimeToStr(dt, FormatSettings);
}

QString DateTimeToStr(TDateTime dt, const TFormatSettings& fs) {
    return FormatDateTime(QStringLiteral("c"), dt, fs);
}

QString DateToStr(TDateTime dt) {
    return DateToStr(dt, FormatSettings);
}

QString DateToStr(TDateTime dt, const TFormatSettings& fs) {
    // Five d's select the settings' ShortDateFormat in appendFormat.
    return FormatDateTime(QStringLiteral("ddddd"), dt, fs);
}

QString TimeToStr(TDateTime dt) {
    return TimeToStr(dt, FormatSettings);
}

QString TimeToStr(TDateTime dt, const TFormatSettings& fs) {
    // Two t's select LongTimeFormat; a single one would give ShortTimeFormat.
    return FormatDateTime(QStringLiteral("tt"), dt, fs);
}

bool TryStrToDate(const QString& s, TDateTime& out) {
    return TryStrToDate(s, out, FormatSettings);
}

bool TryStrToDate(const QString& s, TDateTime& out, const TFormatSettings& fs) {
    Scanner sc(s, fs);
    TDateTime d;
    // The whole text must be used up, apart from trailing blanks, which scanDate has already
    // skipped. On failure out is left untouched.
    if (!scanDate(sc, fs, d) || !sc.atEnd())
        return false;
    out = d;
    return true;
}

bool TryStrToTime(const QString& s, TDateTime& out) {
    return TryStrToTime(s, out, FormatSettings);
}

bool TryStrToTime(const QString& s, TDateTime& out, const TFormatSettings& fs) {
    Scanner sc(s, fs);
    TDateTime t;
    if (!scanTime(sc, fs, t) || !sc.atEnd())
        return false;
    out = t;
    return true;
}

bool TryStrToDateTime(const QString& s, TDateTime& out) {
    return TryStrToDateTime(s, out, FormatSettings);
}

bool TryStrToDateTime(const QString& s, TDateTime& out, const TFormatSettings& fs) {
    Scanner sc(s, fs);
    TDateTime date, time = 0;
    // A date that ends the text leaves time at 0. If anything else follows, it must be a complete
    // time.
    if (scanDate(sc, fs, date) && (sc.atEnd() || (scanTime(sc, fs, time) && sc.atEnd()))) {
        // The time is a fraction of a day counted away from zero, also for days before day 0: day
        // -2 at 06:00 is -2.25, not -1.75.
        out = date >= 0 ? date + time : date - time;
        return true;
    }
    // A time alone is a valid date and time on day 0.
    return TryStrToTime(s, out, fs);
}

TDateTime StrToDate(const QString& s) {
    return StrToDate(s, FormatSettings);
}

TDateTime StrToDate(const QString& s, const TFormatSettings& fs) {
    return strictRead(TryStrToDate, s, fs, "date");
}

TDateTime StrToTime(const QString& s) {
    return StrToTime(s, FormatSettings);
}

TDateTime StrToTime(const QString& s, const TFormatSettings& fs) {
    return strictRead(TryStrToTime, s, fs, "time");
}

TDateTime StrToDateTime(const QString& s) {
    return StrToDateTime(s, FormatSettings);
}

TDateTime StrToDateTime(const QString& s, const TFormatSettings& fs) {
    return strictRead(TryStrToDateTime, s, fs, "date and time");
}

TDateTime StrToDateTimeDef(const QString& s, TDateTime def) {
    TDateTime r;
    return TryStrToDateTime(s, r) ? r : def;
}
