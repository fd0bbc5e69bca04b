// Stored pictures, enhanced metafiles above all (their sizes and offsets are checked before the
// converter library reads them): any bytes give an image or the reason none can be drawn, never
// both and never neither.
#include "FuzzGui.h"
#include "FuzzSupport.h"
#include "engine/ViewItems.h"

// The font database fontconfig reads lives to the end of the process (see richtext.cpp).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::startGuiApplication();   // a metafile's SVG may hold text
    if (size == 0) return -1;
    QString error;
    const QImage image = rpt::pictureImage(rpt::PictureData{QStringLiteral("TMetafile"), fuzz::bytesOf(data, size)}, error);
    fuzz::check(image.isNull() != error.isEmpty(), "a picture is drawn and refused at once, or neither");
    return 0;
}
