// The compressed container: any bytes either unpack or raise the system's error; what unpacks
// packs and unpacks again to the same data.
#include "FuzzSupport.h"
#include "RtlExceptions.h"
#include "uCompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TStringStream in;
    in.Bytes() = fuzz::bytesOf(data, size);
    TCompress c;
    std::unique_ptr<TStringStream> out;
    try {
        out = c.DecompressStream(in, size > 0 && (data[0] & 1));
    } catch (const Exception&) {
        return -1;
    }
    fuzz::check(in.Position() <= in.Size(), "the input is left past its end");
    std::unique_ptr<TStringStream> packed = c.CompressStream(*out);
    packed->Seek(0, TSeekOrigin::soBeginning);
    std::unique_ptr<TStringStream> again = c.DecompressStream(*packed, false);
    fuzz::check(again->Bytes() == out->Bytes(), "packing and unpacking changes the data");
    fuzz::check(packed->Position() == packed->Size(), "unpacking a packed container leaves bytes behind");
    return 0;
}
