// TCompress: the compressed container of stored layouts, cached structure files and compressed
// data packets. A container is the length of the uncompressed data (signed 32-bit, little-endian)
// followed by the data as a zlib stream (default level, 15-bit window).
//
// Every operation raises on failure: a missing or unreadable input, data that is no valid zlib
// stream, a stored length that differs from the size of the inflated data, or a write failure.
// The file operations write the output to a temporary file beside it and rename it over the
// output only when the whole result is written, so a failure never touches an existing output.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "RtlExceptions.h"
#include "RtlStreams.h"

// The zlib library refused the data (corrupt stream) or failed to compress.
RIVLET_DECLARE_EXCEPTION(ECompressionError, Exception)
RIVLET_DECLARE_EXCEPTION(EDecompressionError, ECompressionError)
// A container whose stored length is above the limit its reader sets.
RIVLET_DECLARE_EXCEPTION(EDecompressionLimitError, EDecompressionError)

class TCompress {
public:
    // Writes the container of the file inFile to OutFile.
    void CompressFile(const QString& inFile, const QString& OutFile);
    // Restores the data of the container file inFile into OutFile.
    void DecompressFile(const QString& inFile, const QString& OutFile);
    // The data of a whole container held in memory (a stored layout). Its stored length, where a
    // zlib stream follows it, is checked against maxLength before anything is inflated
    // (EDecompressionLimitError; anything else is damaged, EDecompressionError), and the
    // inflated data against the stored length while they come (EDecompressionError as soon as
    // they hold more), so a few kilobytes that would inflate to gigabytes take no more than
    // maxLength. A large layout takes a while to inflate: poll, when given, is called before
    // each 64 KB of output, and what it raises (a stop request) ends the decompression.
    QByteArray DecompressBytes(const QByteArray& container, int64_t maxLength, const std::function<void()>& poll = {});

    // The container of the whole input, from its start whatever its position; the new stream
    // belongs to the caller and is positioned at its end. The string overload gives a string
    // stream in the ANSI code page.
    std::unique_ptr<TMemoryStream> CompressStream(TMemoryStream& inFile);
    std::unique_ptr<TStringStream> CompressStream(TStringStream& inFile);

    // The data of the container that starts at the input's position, in a new string stream
    // (UTF-8 text when utfdecode, else the ANSI code page) positioned at its end. The input is
    // left just behind the zlib stream.
    std::unique_ptr<TStringStream> DecompressStream(TStringStream& inFile, bool utfdecode);
    // The same with the result's text in code page 1252, whatever the ANSI code page.
    std::unique_ptr<TStringStream> DecompressLicStringStream(TStringStream& inFile);
};
