// Data packets: any bytes either read (binary or XML form) or raise the system's error; a packet
// that was read writes in each form (or that form refuses it with the system's error) to bytes
// that read back to a packet writing the same bytes, and loads into a client dataset.
#include "FuzzSupport.h"
#include "RtlExceptions.h"
#include "cds/DataPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    TDataPacket packet;
    try {
        packet = ReadDataPacket(bytes);
    } catch (const Exception&) {
        return -1;
    }
    for (TDataPacketFormat format : {TDataPacketFormat::dfBinary, TDataPacketFormat::dfXML, TDataPacketFormat::dfXMLUTF8}) {
        // A form may refuse what it cannot hold (the binary form's names are at most 255 bytes).
        QByteArray written;
        try {
            written = WriteDataPacket(packet, format);
        } catch (const Exception&) {
            continue;
        }
        TDataPacket reread;
        try {
            reread = ReadDataPacket(written);
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            fuzz::fail("a written packet does not read back");
        }
        fuzz::check(reread.Fields.size() == packet.Fields.size() && reread.Rows.size() == packet.Rows.size(),
                    "a written packet reads back with other fields or rows");
        fuzz::check(WriteDataPacket(reread, format) == written, "a packet read back writes other bytes");
    }
    ClientDataSet ds;
    try {
        LoadPacket(ds, packet);
        PacketOf(ds);
    } catch (const Exception&) {
    }
    return 0;
}
