// The stored-property decoder: any bytes either decode or raise the system's error; what decodes
// encodes to the very same bytes, and the value accessors read every decoded value.
#include "FuzzSupport.h"
#include "RtlExceptions.h"
#include "model/PropData.h"

namespace {

void readValue(const rpt::PropValue& v)
{
    try {
        if (v.isString()) {
            rpt::PropValue copy = v;
            copy.setText(v.text());
            fuzz::check(copy.text() == v.text(), "a string value set to its own text reads back differently");
        }
        if (v.isInteger()) v.real();
    } catch (const Exception&) {
    }
    for (const rpt::PropValue& item : v.items) readValue(item);
    for (const rpt::PropCollectionItem& item : v.collection) {
        if (item.order) readValue(*item.order);
        for (const rpt::PropProperty& p : item.properties) readValue(p.value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    rpt::PropStream stream;
    try {
        stream = rpt::decodePropStream(bytes);
    } catch (const Exception&) {
        return -1;
    }
    fuzz::check(rpt::encodePropStream(stream) == bytes, "decoding and encoding a property stream changes its bytes");
    for (const rpt::PropProperty& p : stream) readValue(p.value);
    // Names are looked up as C strings: a name holding a NUL byte cannot be asked for.
    if (!stream.empty() && !stream.front().name.contains('\0'))
        fuzz::check(rpt::findProperty(stream, stream.front().name.constData()) != nullptr,
                    "a decoded property is not found by its name");
    return 0;
}
