// Client-dataset data packets: the rows of a dataset with its field definitions and the packet's
// optional parameters, in the binary form (the one cache files use) or the XML form (DATAPACKET,
// METADATA/FIELDS/FIELD, METADATA/PARAMS, ROWDATA/ROW). A reader tells the forms apart by their
// first bytes.
//
// Binary form, all numbers little-endian:
//   header    bytes 96 19 E0 BD, int32 1, int32 18, uint16 field count, int32 record count,
//             int32 3, uint16 header size (offset of the first record)
//   field     uint8 name length, name (UTF-8), uint16 size, uint16 type, uint16 attributes,
//             uint16 property count, properties
//   packet    uint16 property count, properties
//   property  uint8 name length, name, uint16 size, uint16 type, data (a varying property: its
//             length in `size` bytes, then that many bytes)
//   record    status byte, two status bits per field (4 fields a byte, 1 = null, 2 = unchanged),
//             then the data of every field that is neither
// Type codes (low 6 bits; 0x40 marks a varying-length value prefixed by its length in `size`
// bytes): 1 signed integer, 2 unsigned integer, 3 Boolean (2 bytes), 4 IEEE float, 5 BCD (34
// bytes), 6 date (int32 days from 0001-01-01, that day being 1), 7 time (int32 milliseconds of
// the day), 8 date-time (double milliseconds from 0001-01-01 counted the same way), 9 8-bit text
// (UTF-8 here), 10 UTF-16 text, 11 bytes. Field properties WIDTH, DECIMALS and SUBTYPE carry what
// the type code alone does not say (text width, decimal places, memo/blob kinds).
//
// Record status bits: 1 original of a changed row, 2 deleted, 4 inserted, 8 changed, 0x20 unused.
// Reading applies them: a changed row replaces its original (its unchanged fields taken from
// it), deleted and unused rows are dropped. Written packets hold plain rows (status 0).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

#include "cds/ClientDataSet.h"

enum class TDataPacketFormat { dfBinary, dfXML, dfXMLUTF8 };

struct TDataPacket {
    QList<FieldDef> Fields;
    QList<QVariantList> Rows;   // values as the client dataset holds them
    // The packet's optional parameters (METADATA/PARAMS attributes), in order.
    QList<QPair<QString, QString>> Params;
    QString Param(const QString& name) const;   // "" when absent
};

// True when the bytes start with the binary form's signature.
bool IsBinaryDataPacket(const QByteArray& bytes);
// Reads either form. Raises EDatabaseError for bytes that are neither, a packet cut short, an
// unknown field type, and "Operation not applicable" for a change log that does not fit the rows.
TDataPacket ReadDataPacket(const QByteArray& bytes);
QByteArray WriteDataPacket(const TDataPacket& packet, TDataPacketFormat format);

// The client dataset as a packet (every row, the filter ignored) and back. Loading replaces the
// field definitions and rows and leaves the dataset open on its first row.
TDataPacket PacketOf(const ClientDataSet& ds);
void LoadPacket(ClientDataSet& ds, const TDataPacket& packet);
void LoadPacketBytes(ClientDataSet& ds, const QByteArray& bytes);
void LoadPacketFile(ClientDataSet& ds, const QString& fileName);
// Writes the dataset to a file in the given form; the file is replaced whole.
void SavePacketFile(const ClientDataSet& ds, const QString& fileName, TDataPacketFormat format);
