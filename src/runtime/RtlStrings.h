// Text helpers with the original run time's 1-based, clamped positions: an index or count out
// of range never fails, it is clamped (Copy("abc", 0, 2) == "ab", Copy("abc", 5, 1) == "").
#pragma once
#include <QString>
#include <QStringList>

QString Copy(const QString& s, int index, int count);
QString Copy(const QString& s, int index);                 // to the end
int Pos(const QString& sub, const QString& s);              // 1-based, 0 when absent or sub empty
int PosEx(const QString& sub, const QString& s, int offset = 1);
void Delete(QString& s, int index, int count);
void Insert(const QString& sub, QString& s, int index);     // index clamped to 1..length+1
void SetLength(QString& s, int len);                        // pads with NUL chars or cuts
int Length(const QString& s);

QString Trim(const QString& s);        // removes chars <= ' ' at both ends
QString TrimLeft(const QString& s);
QString TrimRight(const QString& s);
QString UpperCase(const QString& s);   // ASCII letters only
QString LowerCase(const QString& s);
QString AnsiUpperCase(const QString& s);   // every letter
QString AnsiLowerCase(const QString& s);
int CompareStr(const QString& a, const QString& b);    // ordinal; <0, 0, >0
int CompareText(const QString& a, const QString& b);   // ASCII case-insensitive
bool SameText(const QString& a, const QString& b);
bool SameStr(const QString& a, const QString& b);
int AnsiCompareText(const QString& a, const QString& b);
int AnsiCompareStr(const QString& a, const QString& b);    // lower case before upper on a tie
bool AnsiSameText(const QString& a, const QString& b);
int AnsiPos(const QString& sub, const QString& s);

enum ReplaceFlag { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
QString StringReplace(const QString& s, const QString& oldPattern, const QString& newPattern, int flags);
QString StringOfChar(QChar c, int count);
QString DupeString(const QString& s, int count);
QString ReverseString(const QString& s);
QString LeftStr(const QString& s, int count);
QString RightStr(const QString& s, int count);
QString MidStr(const QString& s, int start, int count);
bool StartsStr(const QString& sub, const QString& s);
bool EndsStr(const QString& sub, const QString& s);
bool StartsText(const QString& sub, const QString& s);
bool EndsText(const QString& sub, const QString& s);
bool ContainsText(const QString& s, const QString& sub);
bool ContainsStr(const QString& s, const QString& sub);
int IndexText(const QString& s, const QStringList& values);   // -1 when absent
int IndexStr(const QString& s, const QStringList& values);

QString QuotedStr(const QString& s);                      // 'it''s'
QString AnsiQuotedStr(const QString& s, QChar quote);
QString AnsiDequotedStr(const QString& s, QChar quote);   // unchanged when not quoted
QString ExtractQuotedStr(QString& s, QChar quote);        // consumes the quoted part
QString AdjustLineBreaks(const QString& s);               // every break becomes CRLF
QString WrapText(const QString& s, int maxCol);

bool IsDelimiter(const QString& delimiters, const QString& s, int index);
int LastDelimiter(const QString& delimiters, const QString& s);   // 1-based, 0 when none

// File-name helpers over "/" and "\" separators alike (names stored by the original use "\").
QString ExtractFileName(const QString& path);
QString ExtractFilePath(const QString& path);    // keeps the trailing separator
QString ExtractFileDir(const QString& path);     // without the trailing separator
QString ExtractFileExt(const QString& path);     // with the dot
QString ChangeFileExt(const QString& path, const QString& ext);
QString IncludeTrailingPathDelimiter(const QString& path);   // adds "/"
QString ExcludeTrailingPathDelimiter(const QString& path);
