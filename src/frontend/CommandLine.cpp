#include "CommandLine.h"

#include <QSet>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "SecretNames.h"

int CountCommas(const QString& text)
{
    return int(text.count(u','));
}

namespace {

// The part of field before its first "=" and the part between the first and the second.
TArgPair splitPair(const QString& field)
{
    const QStringList parts = field.split(u'=');
    TArgPair p;
    p.name = parts.value(0).trimmed().toLower();
    p.value = parts.value(1).trimmed();
    return p;
}

// One mail field: the last opening tag "<?" + letter (length tagLength), the last closing tag
// "</" + letter; temp is cut before the separating character in front of the opening tag.
QString extractMailField(QString& temp, QChar letter, int tagLength)
{
    const QString open = QStringLiteral("<?") + letter;
    const QString close = QStringLiteral("</") + letter;
    const qsizetype o = temp.lastIndexOf(open);
    if (o < 0) return QString();
    const qsizetype start = o + tagLength;
    const qsizetype c = temp.lastIndexOf(close);
    QString content;
    if (c >= 0 && c > start) content = temp.mid(start, c - start);
    temp = temp.left(qMax<qsizetype>(0, o - 1));
    return content;
}

}  // namespace

QString LowerFileNamePart(const QString& path)
{
    const qsizetype slash = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.left(slash + 1) + path.mid(slash + 1).toLower();
}

QList<TArgPair> SplitArgumentPairs(const QString& text)
{
    QList<TArgPair> pairs;
    const QStringList fields = text.split(u',');
    pairs.reserve(fields.size());
    for (const QString& f : fields) pairs << splitPair(f);
    return pairs;
}

QString ExtractMailBody(QString& temp) { return extractMailField(temp, u't', 8); }
QString ExtractMailSubject(QString& temp) { return extractMailField(temp, u's', 6); }
QString ExtractMailTo(QString& temp) { return extractMailField(temp, u'm', 9); }
QString ExtractMailFrom(QString& temp) { return extractMailField(temp, u'f', 7); }

namespace {

// The argument without its trailing mail fields, cut in the run reading's order.
QString pairsPartOf(const QString& arg)
{
    QString temp = arg;
    ExtractMailBody(temp);
    ExtractMailSubject(temp);
    ExtractMailTo(temp);
    ExtractMailFrom(temp);
    return temp;
}

void checkDuplicatePairs(const QList<TArgPair>& pairs)
{
    QSet<QString> seen;
    for (const TArgPair& p : pairs) {
        if (p.name.isEmpty()) continue;
        if (seen.contains(p.name))
            throw EConvertError(QStringLiteral("duplicate key %1 on the command line").arg(p.name));
        seen.insert(p.name);
    }
}

}  // namespace

void CheckDuplicateNames(const QString& arg)
{
    checkDuplicatePairs(SplitArgumentPairs(pairsPartOf(arg)));
}

TConnectParameters ParseConnectParameters(const QString& arg)
{
    CheckDuplicateNames(arg);
    // project, source and trace are read wherever they stand among the pairs (never inside the
    // mail fields): a run whose first pair is another option still connects its project.
    TConnectParameters r;
    for (const TArgPair& p : SplitArgumentPairs(pairsPartOf(arg))) {
        if (p.name == u"project")
            r.Projectname = p.value.toLower();
        else if (p.name == u"source")
            r.source = p.value.toLower();
        else if (p.name == u"trace")
            r.Trace = QStringLiteral("true");
    }
    return r;
}

bool SetRunOption(TRunOptions& o, const QString& name, const QString& value, bool bulkColumn)
{
    const QString lower = value.toLower();
    const QString& n = name;
    if (n == (bulkColumn ? u"rmode" : u"mode")) o.mode = lower;
    else if (n == u"report") o.reportname = lower;
    else if (n == u"output") o.output_format = lower;
    else if (n == u"outfile") o.outfile = LowerFileNamePart(value);
    else if (n == u"outpath") o.outpath = value;   // a folder keeps its case on this system
    else if (n == u"pdf_password") o.pdf_pswd = value;
    else if (n == u"showfile") o.showfile = lower;
    else if (n == u"language") o.language = lower;
    else if (n == u"printdialog") o.Printdialog = lower;
    else if (n == u"silentmode") o.silentmode = lower;
    else if (bulkColumn) return false;
    else if (n == u"transid") o.MvTransid = lower;
    else if (n == u"source") o.source = lower;
    else if (n == u"host") o.host = lower;
    else if (n == u"login") o.login = lower;
    else if (n == u"password") o.password = value;
    else if (n == u"port") o.port = StrToInt(value);
    else return false;
    return true;
}

TRunOptions ParseRunParameters(const QString& arg, const TRegisterParameter& registerParameter)
{
    TRunOptions o;
    QString temp = arg;
    o.body = ExtractMailBody(temp);
    o.sub = ExtractMailSubject(temp);
    o.mailto = ExtractMailTo(temp);
    o.from = ExtractMailFrom(temp);

    const QList<TArgPair> pairs = SplitArgumentPairs(temp);
    checkDuplicatePairs(pairs);
    for (const TArgPair& p : pairs) {
        if (p.name == u"project") continue;
        if (!SetRunOption(o, p.name, p.value, false) && registerParameter) registerParameter(p.name, p.value);
    }
    return o;
}

QString MaskArgumentSecrets(const QString& arg)
{
    // The mail fields (after the pairs) can hold commas and are kept as written. They are cut off
    // exactly as the run reading cuts them, so a value that merely holds "<?" is still masked.
    const QString pairsPart = pairsPartOf(arg);
    const QString tail = arg.mid(pairsPart.size());
    QStringList fields = pairsPart.split(u',');
    for (QString& f : fields) {
        const qsizetype eq = f.indexOf(u'=');
        if (eq < 0) continue;
        if (IsSecretName(f.left(eq))) f = f.left(eq + 1) + QStringLiteral("*****");
    }
    return fields.join(u',') + tail;
}
