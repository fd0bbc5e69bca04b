// Field-type names and the mapping from driver column types (PostgreSQL OIDs, MySQL field codes,
// ODBC SQL types) to the dataset layer's field types.
#include "sql/FieldType.h"

#include <array>

namespace {

// FieldTypeName uses the number of a field type as the index here, so the names must stand in the
// order of the TFieldType values; index 9, for one, is "ftDate". A type inserted there needs its
// name at the same place here.
constexpr std::array<const char*, 52> kNames = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency",
    "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo",
    "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar",
    "ftWideString", "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob",
    "ftVariant", "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar",
    "ftWideMemo", "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint", "ftByte", "ftExtended",
    "ftConnection", "ftParams", "ftStream", "ftTimeStampOffset", "ftObject", "ftSingle"};

// Tells binary columns from text ones where the driver's code is the same for both.
bool isBinary(QMetaType::Type m) { return m == QMetaType::QByteArray; }

// PostgreSQL type OIDs as QPSQL reports them.
TFieldType fromPostgresOid(int oid, QMetaType::Type meta, TFieldType exact) {
    switch (oid) {
    case 16: return ftBoolean;                       // bool
    case 17: return ftBlob;                          // bytea
    case 18: case 1042: return ftFixedChar;          // "char", bpchar
    case 19: case 1043: return ftString;             // name, varchar
    case 20: return ftLargeint;                      // int8
    case 21: return ftSmallint;                      // int2
    case 23: case 26: return ftInteger;              // int4, oid
    case 25: case 114: case 142: case 3802: return ftMemo;  // text, json, xml, jsonb
    case 700: case 701: return ftFloat;              // float4, float8
    case 790: return ftCurrency;                     // money
    case 1082: return ftDate;
    case 1083: case 1266: return ftTime;             // time, timetz
    case 1114: case 1184: return ftTimeStamp;        // timestamp, timestamptz
    case 1700: return exact;                         // numeric
    case 2950: return ftGuid;                        // uuid
    // An OID not listed, such as that of an array or a user's enum type, is judged by the Qt type
    // of the column.
    default: return FieldTypeFromMetaType(meta);
    }
}

// MySQL/MariaDB field type codes as QMYSQL reports them.
TFieldType fromMySqlType(int code, QMetaType::Type meta, TFieldType exact) {
    switch (code) {
    case 0: case 246: return exact;                  // DECIMAL, NEWDECIMAL
    case 1: case 2: return ftSmallint;               // TINY, SHORT
    case 3: case 9: return ftInteger;                // LONG, INT24
    case 4: case 5: return ftFloat;                  // FLOAT, DOUBLE
    case 7: return ftTimeStamp;                      // TIMESTAMP
    case 8: return ftLargeint;                       // LONGLONG
    case 10: case 14: return ftDate;                 // DATE, NEWDATE
    case 11: return ftTime;
    case 12: return ftDateTime;
    case 13: return ftSmallint;                      // YEAR
    // VARCHAR and VARBINARY share a code, so the Qt type decides: 253 with QByteArray gives
    // ftVarBytes, with QString ftString.
    case 15: case 253: return isBinary(meta) ? ftVarBytes : ftString;   // VARCHAR, VAR_STRING
    case 254: return isBinary(meta) ? ftBytes : ftFixedChar;           // STRING (CHAR)
    // A BIT column can hold up to 64 bits, hence the widest integer type.
    case 16: return ftLargeint;                      // BIT
    case 245: return ftMemo;                         // JSON
    case 247: case 248: return ftString;             // ENUM, SET
    // Text and binary columns share these codes as well: a TEXT column becomes ftMemo and a BLOB
    // column ftBlob.
    case 249: case 250: case 251: case 252: return isBinary(meta) ? ftBlob : ftMemo;  // blobs and texts
    default: return FieldTypeFromMetaType(meta);
    }
}

// ODBC SQL data types.
TFieldType fromOdbcType(SqlDialect dialect, int sqlType, QMetaType::Type meta, TFieldType exact) {
    // The dialect matters just for the long types, where Oracle gets ftOraClob or ftOraBlob and
    // the others ftMemo, ftWideMemo or ftBlob.
    switch (sqlType) {
    case 1: return ftFixedChar;                      // SQL_CHAR
    case 2: case 3: return exact;                    // SQL_NUMERIC, SQL_DECIMAL
    case 4: return ftInteger;
    case 5: case -6: return ftSmallint;              // SQL_SMALLINT, SQL_TINYINT
    case 6: case 7: case 8: return ftFloat;          // SQL_FLOAT, SQL_REAL, SQL_DOUBLE
    case 9: case 91: return ftDate;
    case 10: case 92: return ftTime;
    case 11: case 93: return ftDateTime;
    case 12: return ftString;                        // SQL_VARCHAR
    case -1: return dialect == SqlDialect::Oracle ? ftOraClob : ftMemo;        // SQL_LONGVARCHAR
    case -2: return ftBytes;
    case -3: return ftVarBytes;
    case -4: return dialect == SqlDialect::Oracle ? ftOraBlob : ftBlob;        // SQL_LONGVARBINARY
    case -5: return ftLargeint;
    case -7: return ftBoolean;                       // SQL_BIT
    case -8: return ftFixedWideChar;                 // SQL_WCHAR
    case -9: return ftWideString;                    // SQL_WVARCHAR
    case -10: return dialect == SqlDialect::Oracle ? ftOraClob : ftWideMemo;   // SQL_WLONGVARCHAR
    case -11: return ftGuid;
    default: return FieldTypeFromMetaType(meta);
    }
}

}  // namespace

QString FieldTypeName(TFieldType t) {
    const int i = static_cast<int>(t);
    // A number outside the table, negative ones included, gives a null string instead of a read
    // past the array.
    if (i < 0 || i >= static_cast<int>(kNames.size())) return {};
    return QString::fromLatin1(kNames[static_cast<size_t>(i)]);
}

// The fallback for native codes that the mappings above do not list. It sees just the Qt type, so
// finer differences are lost: a QString is ftString however long the column, and a QByteArray is
// ftBlob.
TFieldType FieldTypeFromMetaType(QMetaType::Type metaType) {
    switch (metaType) {
    case QMetaType::Bool: return ftBoolean;
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char: case QMetaType::SChar:
    case QMetaType::UChar: return ftSmallint;
    case QMetaType::Int: return ftInteger;
    // An unsigned 32-bit value can reach 4294967295, more than a signed 32-bit integer holds, so
    // UInt joins the 64-bit types.
    case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long:
    case QMetaType::ULong: return ftLargeint;
    case QMetaType::Double: case QMetaType::Float: return ftFloat;
    case QMetaType::QDate: return ftDate;
    case QMetaType::QTime: return ftTime;
    case QMetaType::QDateTime: return ftDateTime;
    case QMetaType::QByteArray: return ftBlob;
    case QMetaType::QString: case QMetaType::QChar: return ftString;
    default: return ftUnknown;
    }
}

// Chooses the mapping before nativeType is read, because one number means different things in
// each: 12 is ftString among the ODBC codes and ftDateTime among the MySQL ones.
TFieldType FieldTypeFromColumn(SqlDialect dialect, bool viaOdbc, int nativeType, QMetaType::Type metaType,
                               bool exactNumericAsBcd) {
    // The three mappings hand this back for their exact decimal codes, so the caller's choice
    // holds for every dialect.
    const TFieldType exact = exactNumericAsBcd ? ftBCD : ftFMTBcd;
    // This comes first because a PostgreSQL or MySQL server reached through ODBC reports ODBC
    // codes. The three dialects named here use those codes even when viaOdbc is false.
    if (viaOdbc || dialect == SqlDialect::MsSql || dialect == SqlDialect::Access || dialect == SqlDialect::Oracle)
        return fromOdbcType(dialect, nativeType, metaType, exact);
    if (dialect == SqlDialect::PostgreSql) return fromPostgresOid(nativeType, metaType, exact);
    // Whatever dialect is left is read with the MySQL codes.
    return fromMySqlType(nativeType, metaType, exact);
}

// The size passed in counts for text and byte types only; the others ignore it, so ftInteger is 4
// in any case.
int FieldDataSize(TFieldType t, int size) {
    switch (t) {
    // Room for one character more than the size: 20 gives 21, and 42 for the wide types below at
    // two bytes a character.
    case ftString: case ftFixedChar: return size + 1;
    case ftWideString: case ftFixedWideChar: return (size + 1) * 2;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: case ftLongWord: return 4;
    case ftShortint: case ftByte: return 1;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return 8;
    case ftExtended: return 10;
    case ftSingle: return 4;
    case ftBCD: case ftFMTBcd: return 34;
    case ftTimeStamp: return 16;
    case ftBytes: return size;
    case ftVarBytes: return size + 2;
    case ftGuid: return 39;
    // Types not listed, among them ftMemo, ftBlob and ftUnknown, give 0 whatever size is passed.
    default: return 0;
    }
}
