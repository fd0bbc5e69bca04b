// The program's single command-line argument: comma-separated name=value pairs, optionally
// followed by four mail fields in tags, for example "<?from>...</from>", "<?mailto>...</mailto>",
// "<?sub>...</sub>" and "<?text?>...</text>" (only "<?" and the letter are looked at; the content
// starts 7, 9, 6 and 8 characters after the tag's "<"). Two readings are made of it: the
// connection reading (project, source and trace among the leading pairs) before any connection,
// and the run reading (the run options; every other name becomes a report parameter) after the
// connection of a single run.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// What the connection reading finds.
struct TConnectParameters {
    QString Projectname;   // lower case
    QString source;        // lower case
    QString Trace;         // "true" when a leading pair is named trace
};

// The run options of one run. Values are trimmed and lower-cased, except pdf_pswd and password.
struct TRunOptions {
    QString MvTransid, reportname, mode, output_format, outfile, outpath, pdf_pswd, showfile,
        language, source, host, login, password, Printdialog, silentmode;
    int port = 0;
    // Mail fields, verbatim.
    QString from, mailto, sub, body;
};

// An outfile value as a run uses it: the file name lower-cased; a folder in front of it keeps
// its case (file names are case-sensitive here, so only the part the program names itself is
// folded).
QString LowerFileNamePart(const QString& path);

// Receives one report parameter: lower-cased name and the value with its case kept.
using TRegisterParameter = std::function<void(const QString& name, const QString& value)>;

// The number of commas in text.
int CountCommas(const QString& text);

// The name=value pairs of text, split at its commas; names trimmed and lower-cased, values
// trimmed and cut at a second "=". A field without "=" gives an empty value.
struct TArgPair {
    QString name;
    QString value;
};
QList<TArgPair> SplitArgumentPairs(const QString& text);

// The four mail-field extractions. Each finds the last opening tag "<?" + letter and the last
// closing tag "</" + letter in temp, returns the text in between (empty when there is no
// closing tag or the range is empty) and cuts temp before the character that precedes the
// opening tag. Without an opening tag the result is empty and temp stays as it is.
QString ExtractMailBody(QString& temp);
QString ExtractMailSubject(QString& temp);
QString ExtractMailTo(QString& temp);
QString ExtractMailFrom(QString& temp);

// Every name of the argument's pairs (after the mail fields are cut off, as the run reading cuts
// them) must be given once: a second pair of the same name raises EConvertError
// "duplicate key <name> on the command line" rather than letting the later value win. Fields
// without a name are not compared.
void CheckDuplicateNames(const QString& arg);

// First reading: project, source and trace wherever they stand among the pairs (the mail fields
// are not read). Raises as CheckDuplicateNames does for a name given twice anywhere in the argument.
TConnectParameters ParseConnectParameters(const QString& arg);

// Sets the run option name (lower case) to value as a run reads it: lower-cased, except
// pdf_password and password (kept), outfile (only its file name part is lower-cased), outpath
// (kept) and port (an integer; other text raises EConvertError). A bulk table's columns
// (bulkColumn) name fewer options: "rmode" stands for mode, and transid, source and the mail
// settings are no options there. False, with nothing set, when name is no option.
bool SetRunOption(TRunOptions& o, const QString& name, const QString& value, bool bulkColumn);

// Second reading: cuts the mail fields off, maps the option names onto TRunOptions and hands
// every other name (trace included) to registerParameter. The name "project" is ignored. A port
// that is no integer, or a name given twice, raises EConvertError.
TRunOptions ParseRunParameters(const QString& arg, const TRegisterParameter& registerParameter);

// The argument as the trace may show it: the value of every pair whose name looks secret
// (IsSecretName, SecretNames.h) replaced by "*****", everything else kept.
QString MaskArgumentSecrets(const QString& arg);
