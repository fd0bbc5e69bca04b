// The dataset layer's field-type enumeration and its mapping from the SQL drivers' column types.
// The numeric positions are part of stored data and of code that maps by number (type letters,
// org_datatype attributes, packet files): never reorder or insert.
#pragma once
#include <QMetaType>
#include <QString>

enum TFieldType : int {
    ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5,
    ftFloat = 6, ftCurrency = 7, ftBCD = 8, ftDate = 9, ftTime = 10, ftDateTime = 11,
    ftBytes = 12, ftVarBytes = 13, ftAutoInc = 14, ftBlob = 15, ftMemo = 16, ftGraphic = 17,
    ftFmtMemo = 18, ftParadoxOle = 19, ftDBaseOle = 20, ftTypedBinary = 21, ftCursor = 22,
    ftFixedChar = 23, ftWideString = 24, ftLargeint = 25, ftADT = 26, ftArray = 27,
    ftReference = 28, ftDataSet = 29, ftOraBlob = 30, ftOraClob = 31, ftVariant = 32,
    ftInterface = 33, ftIDispatch = 34, ftGuid = 35, ftTimeStamp = 36, ftFMTBcd = 37,
    ftFixedWideChar = 38, ftWideMemo = 39, ftOraTimeStamp = 40, ftOraInterval = 41,
    ftLongWord = 42, ftShortint = 43, ftByte = 44, ftExtended = 45, ftConnection = 46,
    ftParams = 47, ftStream = 48, ftTimeStampOffset = 49, ftObject = 50, ftSingle = 51
};

enum class SqlDialect { PostgreSql, MySql, MsSql, Oracle, Access };

// The enumeration's own name ("ftBlob"); "" for a number outside it.
QString FieldTypeName(TFieldType t);

// The type a column of a driver result takes. `nativeType` is QSqlField::typeID() (the PostgreSQL
// type OID, the MySQL field type code, the ODBC SQL type), `metaType` the Qt value type the driver
// delivers (it tells MySQL text from binary blobs), `precision` the declared precision (digits),
// `exactNumericAsBcd` the ADO habit of typing decimals as ftBCD instead of ftFMTBcd.
TFieldType FieldTypeFromColumn(SqlDialect dialect, bool viaOdbc, int nativeType, QMetaType::Type metaType,
                               bool exactNumericAsBcd);
// The type for a plain Qt value type (the fallback when a driver reports no native type).
TFieldType FieldTypeFromMetaType(QMetaType::Type metaType);

// The bytes the dataset layer reserves for one value of a field (`size` = declared size:
// characters of a string field); 0 for large objects and unknown types.
int FieldDataSize(TFieldType t, int size);
