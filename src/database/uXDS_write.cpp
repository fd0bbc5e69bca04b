// TXDS write buffer: the fields of the row to write, collected by Submit, and the generators that
// turn them into the pieces of an insert or update statement, with the values as literals or as
// positional parameters.
#include "uXDS.h"

#include <QRegularExpression>

#include "RtlFormat.h"
#include "RtlStrings.h"

namespace {

const QString kSeparator = QStringLiteral("~@#~");
const QString kTerminator = QStringLiteral("`");
const QString kQuotedValue = QStringLiteral("':value'");

// The text inside an SQL string literal: quotes doubled, and on MySQL and MariaDB, which read a
// backslash as an escape, backslashes doubled too.
QString literalText(const QString& v, const QString& dbType) {
    QString q = QString(v).replace(u'\'', QStringLiteral("''"));
    const TDbDialect dialect = DbDialectOf(dbType);
    if (dialect == TDbDialect::MySql || dialect == TDbDialect::MariaDb) q.replace(u'\\', QStringLiteral("\\\\"));
    return q;
}

// A number value as SQL text: "0" for empty, the session's decimal separator written as ".".
// Anything but a plain number raises, so that the text can neither break nor change the statement.
QString numberLiteral(const QString& field, const QString& v, const QString& decimalSeparator) {
    QString x = Trim(v);
    if (x.isEmpty()) return QStringLiteral("0");
    if (decimalSeparator != u".") x.replace(decimalSeparator, QStringLiteral("."));
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(x).hasMatch())
        throw EConvertError(QStringLiteral("'%1' is not a valid number for the field %2").arg(v, field));
    return x;
}

}  // namespace

void TXDS::Submit(const QString& FieldName, const QString& FieldValue, const QString& DataType) {
    // One letter per field keeps FTypes in step with Flds: an empty type would shift every later one.
    if (DataType.isEmpty()) throw Exception(QStringLiteral("No data type given for the field ") + FieldName);
    const QString name = FieldName.toLower();
    const QChar letter = DataType.toLower().at(0);
    QString value = FieldValue;
    if (letter == u'd' && !value.isEmpty())
        value = gf->ConvertToDBDateTime(Connection->DbType, StrToDateTime(value));
    const int at = Flds.IndexOf(name);
    if (at < 0) {
        Flds.Add(name);
        Vals.Add(value);
        FTypes += letter;
        Commands += u'r';
    } else {
        Vals[at] = value;
        FTypes[at] = letter;
        Commands[at] = u'r';
    }
}

namespace {

// The literal lists of a write buffer. The plain form writes dates as they were submitted and
// texts without the unicode prefix.
void literalLists(const TStringList& Flds, const TStringList& Vals, const QString& FTypes, const QString& dbType,
                  const QString& dateTemplate, const QString& decimalSeparator, const QString& textPrefix,
                  bool plain, QString& InsFields, QString& InsValues, QString& UpdFields) {
    InsFields.clear();
    UpdFields.clear();
    InsValues.clear();
    for (int i = 0; i < Flds.Count(); ++i) {
        const QString f = Flds[i], v = Vals[i];
        const QChar t = FTypes.at(i);
        InsFields += f + u',';
        if (t == u'd' || t == u'n') {
            const QString x = t == u'n' ? numberLiteral(f, v, decimalSeparator)
                              : v.isEmpty() ? QStringLiteral("null")
                              : plain       ? v
                                            : QString(dateTemplate).replace(QStringLiteral(":value"), v);
            InsValues += x + u',';
            UpdFields += f + u'=' + x + u',';
        } else {
            const QString q = (plain ? QString() : textPrefix) + u'\'' + literalText(v, dbType) + u'\'';
            InsValues += (v.isEmpty() ? QStringLiteral("null") : q) + u',';
            UpdFields += f + u'=' + q + u',';
        }
    }
}

}  // namespace

void TXDS::GenerateValueLists() {
    literalLists(Flds, Vals, FTypes, Connection->DbType, gf->DbDateString, gf->LocDecimalSeparator,
                 gf->MsSql_Unicode_Char, false, InsFields, InsValues, UpdFields);
}

void TXDS::GeneratePlainValueLists() {
    literalLists(Flds, Vals, FTypes, Connection->DbType, gf->DbDateString, gf->LocDecimalSeparator,
                 QString(), true, InsFields, InsValues, UpdFields);
}

void TXDS::GenerateParamLists() {
    if (gf->RemoteLogin) {
        GeneratePlainValueLists();
        prmFields = kTerminator;
        pTypes.clear();
        return;
    }
    InsFields.clear();
    UpdFields.clear();
    prmFields.clear();
    InsValues.clear();
    pTypes.clear();
    for (int i = 0; i < Flds.Count(); ++i) {
        const QString f = Flds[i], v = Vals[i];
        QString p;
        if (FTypes.at(i) == u'd') {
            // Outside local-database mode the date goes as text into the dialect's date function.
            if (!gf->MvrLocalDB) FTypes[i] = u'c';
            if (!v.isEmpty()) {
                p = gf->MvrLocalDB ? u':' + f : QString(gf->DbDateString).replace(kQuotedValue, u':' + f);
                prmFields += v + kSeparator;
                pTypes += FTypes.at(i);
                UpdFields += f + u'=' + p + u',';
            } else {
                p = QStringLiteral("null");
                UpdFields += f + QStringLiteral("=null,");
            }
        } else if (FTypes.at(i) == u'n') {
            prmFields += (v.isEmpty() ? QStringLiteral("0") : v) + kSeparator;
            pTypes += u'n';
            UpdFields += f + QStringLiteral("= :") + f + u',';
        } else if (!v.isEmpty()) {
            p = u':' + f;
            prmFields += v + kSeparator;
            pTypes += FTypes.at(i);
            UpdFields += f + u'=' + p + u',';
        } else {
            p = QStringLiteral("null");
            UpdFields += f + QStringLiteral("=null,");
        }
        InsFields += f + u',';
        InsValues += (p.isEmpty() ? u':' + f : p) + u',';
    }
    prmFields += kTerminator;
}

void TXDS::AssignParamList() {
    // A list that lost its terminator ends with its last piece instead of running on.
    const int pieces = prmFields.count(kSeparator) + 1;
    for (prmNo = 1; prmNo <= pieces; ++prmNo) {
        prmValues = TGeneralFunctions::GetNthString(prmFields, prmNo, kSeparator);
        if (prmValues == kTerminator) break;
        AssignParam(prmNo - 1, prmValues, pTypes.mid(prmNo - 1, 1));
    }
}

QString TXDS::GenerateInsertQuery(const QString& TableName) {
    // Numbers get "." as their decimal separator here too: the text is SQL that others run.
    GenerateValueLists();
    InsFields.chop(1);
    InsValues.chop(1);
    UpdFields.chop(1);
    if (Inserting)
        return QStringLiteral("insert into ") + TableName + QStringLiteral(" (") + InsFields +
               QStringLiteral(") values (") + InsValues + QStringLiteral(");");
    QString s = QStringLiteral("update ") + TableName + QStringLiteral(" set ") + UpdFields;
    if (!updatecondition.isEmpty()) s += QStringLiteral(" where ") + updatecondition;
    return s;
}

void TXDS::ClearEdit() {
    FTypes.clear();
    pTypes.clear();
    Flds.Clear();
    Vals.Clear();
    Commands.clear();
    Editing = false;
    Updatetable.clear();
    updatecondition.clear();
}
