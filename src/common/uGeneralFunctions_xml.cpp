// XML node look-ups and writes, fonts read from XML nodes, list and INI files, and the
// rapid-import error log.
#include "uGeneralFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "AnsiCodec.h"
#include "IniFile.h"
#include "RtlStrings.h"
#include "uGraphics.h"

XmlNode TGeneralFunctions::SeekNode(const XmlNode& N, const QString& Name, const QString& Attr,
                                    const QString& Value)
{
    for (int i = 0; i < N.ChildCount(); ++i) {
        const XmlNode c = N.Child(i);
        if (c.HasAttribute(Attr) && c.NodeName() == Name && c.Attribute(Attr) == Value)
            return c;
    }
    return XmlNode();
}

XmlNode TGeneralFunctions::SeekNode(const XmlNode& N, const QString& Name, const QString& Value)
{
    for (int i = 0; i < N.ChildCount(); ++i) {
        const XmlNode c = N.Child(i);
        if (c.NodeName() != Name)
            continue;
        // Text() raises for a child that holds elements; an element without text has no value.
        const QString text = c.Text();
        if (!text.isEmpty() && text == Value)
            return c;
    }
    return XmlNode();
}

XmlNode TGeneralFunctions::FindNode(const XmlNode& n, const QString& name)
{
    const QString wanted = LowerCase(name);
    for (int i = 0; i < n.ChildCount(); ++i) {
        const XmlNode c = n.Child(i);
        if (LowerCase(c.NodeName()) == wanted)
            return c;
    }
    return XmlNode();
}

XmlNode TGeneralFunctions::writenode(XmlNode pnode, const QString& name, const QString& value)
{
    XmlNode child = pnode.FindChild(name);
    if (!child)
        child = pnode.AddChild(name);
    child.SetText(value);
    return child;
}

std::unique_ptr<TFont> TGeneralFunctions::GetFontProp(const XmlNode& xnode)
{
    auto font = std::make_unique<TFont>();
    const QString name = xnode.ChildText(QStringLiteral("name"));
    if (!name.isEmpty())
        font->SetName(name);
    const QString size = xnode.ChildText(QStringLiteral("size"));
    if (!size.isEmpty())
        font->SetSize(StrToInt(size));
    const QString charset = xnode.ChildText(QStringLiteral("charset"));
    if (!charset.isEmpty())
        font->CharSet = getcharacterset(charset);
    const QString style = xnode.ChildText(QStringLiteral("style"));
    if (!style.isEmpty()) {
        font->ClearStyle();
        font->setBold(style.contains(u'b'));
        font->setUnderline(style.contains(u'u'));
        font->setItalic(style.contains(u'i'));
        font->setStrikeOut(style.contains(u's'));
    }
    return font;
}

QString TGeneralFunctions::GetFontProps(const QString& OrgStr, const QString& SearchStr)
{
    QString s = OrgStr;
    const int at = Pos(SearchStr, s);
    if (at > 1)
        s = Copy(s, at);
    const int comma = Pos(QStringLiteral(","), s);
    if (comma > 0)
        s = Copy(s, 1, comma - 1);
    return GetValueFromStringList(s, QStringLiteral("r"));
}

QString TGeneralFunctions::ReadListFile(const QString& filename, const QString& key)
{
    if (!QFile::exists(filename))
        return QString();
    TStringList lines;
    lines.LoadFromFile(filename);
    return lines.Values(key);
}

namespace {

QString iniFileName(const QString& folder, const QString& name)
{
    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    return IncludeTrailingPathDelimiter(dir) + name;
}

}  // namespace

void TGeneralFunctions::IWrite(const QString& ININame, const QString& Context,
                               const QString& RegistryString, const QString& KeyValue) const
{
    TIniFile ini(iniFileName(IniFolder, ININame));
    ini.WriteString(Context, RegistryString, KeyValue);
}

QString TGeneralFunctions::IRead(const QString& ININame, const QString& Context,
                                 const QString& RegistryString) const
{
    const QString file = iniFileName(IniFolder, ININame);
    if (!QFile::exists(file))
        return QString();
    return TIniFile(file).ReadString(Context, RegistryString, QString());
}

void TGeneralFunctions::WriteRapidImportLog(const QString& message)
{
    WriteRapidImportLogAt(message, Now());
}

void TGeneralFunctions::WriteRapidImportLogAt(const QString& message, TDateTime now)
{
    int y, m, d;
    DecodeDate(now, y, m, d);
    const QString folder = StartPathFile(QStringLiteral("RapidImportLog"));
    QDir().mkpath(folder);
    const QString fileName = IncludeTrailingPathDelimiter(folder) +
                             QStringLiteral("MvrRapidImport_RapidImportError_%1%2%3.log").arg(y).arg(m).arg(d);
    // Every error of the day is kept: the file is appended to, never rewritten.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    file.write(ToAnsi(DateTimeToStr(now) + QStringLiteral(" : ") + message + QStringLiteral("\r\n")));
}
