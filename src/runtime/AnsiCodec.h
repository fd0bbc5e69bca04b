// The "ANSI code page" of the original: an 8-bit code page (setting `ansicodepage`, default
// windows-1252) used wherever bytes must match files and values written by Windows programs.
#pragma once
#include <QByteArray>
#include <QString>

// Sets the code page by name ("windows-1252", "windows-1251", ...). Returns false and keeps the
// current one for a name the platform does not know.
bool SetAnsiCodePage(const QString& name);
QString AnsiCodePage();
// Characters the code page cannot hold become '?', as the original's conversion did.
QByteArray ToAnsi(const QString& s);
QString FromAnsi(const QByteArray& bytes);
// Fixed windows-1252, whatever the setting.
QByteArray ToCp1252(const QString& s);
QString FromCp1252(const QByteArray& bytes);
// Decodes file bytes: a UTF-8 or UTF-16 BOM decides; otherwise valid UTF-8 is UTF-8 and anything
// else is read in the ANSI code page.
QString DecodeTextBytes(const QByteArray& bytes);
