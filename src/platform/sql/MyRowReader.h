// A select on an open QMYSQL connection read row by row with the client library on the driver's
// own handle. The driver stores every result whole in client memory before its first row is
// read (mysql_store_result, and mysql_stmt_store_result for prepared statements); this reader
// asks for the rows one at a time (mysql_use_result), so a result of millions of rows takes the
// memory of one. Values bound to the statement are written into its text as literals (the
// server reads them as it reads bound values). Each value is given as the driver gives a value
// of its text results, for the connection to normalise.
//
// A row is refused before its values are copied when it would hold more than the limits allow:
// the client library reads a row whole into its packet buffer, so that buffer is bounded for
// the reads (a longer row ends the read with the library's own error, and the connection with
// it), and each value's length is checked against the limit of its kind before it is converted.
// While the reader lives, nothing else may run on the connection (the server is still sending
// its rows): the connection takes the rest of the rows first. Dropping the reader reads and
// discards whatever rows the server has not sent yet: the connection cancels a statement left
// before its end first, or gives the connection up when it cannot (see StatementCancel in
// SqlConnection.cpp), and the reading then ends at once.
#pragma once
#include <QSqlError>
#include <QSqlRecord>
#include <QVariantList>
#include <memory>

class QSqlDriver;
struct st_mysql;
struct st_mysql_res;

class MyRowReader {
public:
    struct Limits {
        qint64 rowBytes = 0;    // a row's packet
        qint64 textBytes = 0;   // a text value (UTF-8)
    };

    // The handle of an open QMYSQL driver, or null when the driver holds none.
    static st_mysql* HandleOf(QSqlDriver* driver);
    // The socket of the handle's connection; -1 for none.
    static int SocketOf(st_mysql* mysql);
    // The server's id of the handle's connection, as the server gave it at the login (what
    // connection_id() answers, without a statement); 0 for none.
    static qint64 ThreadIdOf(st_mysql* mysql);
    // text with each placeholder marker (at markers, one character each) replaced by the literal
    // of its value, texts escaped by the client library for mysql's connection (its character set
    // and the server's backslash mode); empty when a value has no literal that reads back the same
    // (a double that is not finite, a text the library cannot escape).
    static QString WithLiterals(st_mysql* mysql, const QString& text, const QList<qsizetype>& markers, const QVariantList& values);

    // Sends text and starts reading its rows; null with error set when the server refuses it.
    static std::unique_ptr<MyRowReader> Start(st_mysql* mysql, const QString& text, const Limits& limits, QSqlError& error);
    ~MyRowReader();
    MyRowReader(const MyRowReader&) = delete;
    MyRowReader& operator=(const MyRowReader&) = delete;

    // The columns as the driver describes a result (name, type, length, precision, SQL type).
    const QSqlRecord& Record() const { return record_; }
    // Whether the result has columns (false for a statement that returns no rows).
    bool IsSelect() const { return result_ != nullptr; }
    // The next row's values in the driver's forms; false at the end, or with error set when the
    // rows broke off. Raises EDatabaseError (CursorRowTooLarge) for a row or a text over the
    // limits; after a row over them the connection is unusable (its next statement finds it lost).
    bool Next(QVariantList& row, QSqlError& error);

private:
    MyRowReader(st_mysql* mysql, st_mysql_res* result, const Limits& limits);
    QVariant value(int column, const char* data, unsigned long length) const;

    st_mysql* mysql_;
    st_mysql_res* result_;
    Limits limits_;
    QSqlRecord record_;
    QList<int> metaTypes_;        // the driver's Qt type of each column
    QList<bool> bits_;            // BIT columns, read as big-endian bytes
    QList<unsigned long> bitLengths_;
    qint64 rowNumber_ = 0;
};
