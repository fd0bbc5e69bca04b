// Stored pictures, enhanced metafiles above all (their sizes and offsets are checked before the
// converter library reads them): any bytes give an image or the reason none can be drawn, never
// both and never neither.
#include "FuzzSupport.h"
#include "engine/ViewItems.h"
#include <QGuiApplication>

// Fontconfig keeps what it read of the installed fonts to the end of the process, and the
// process ends without the font database being torn down: that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A metafile's SVG may hold text, drawn with the installed fonts: a GUI application (off screen).
    static int argc = 1;
    static char name[] = "rivlet-fuzz";
    static char* argv[] = {name, nullptr};
    static const bool env = qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    (void)env;
    if (size == 0) return -1;
    QString error;
    const QImage image = rpt::pictureImage(rpt::PictureData{QStringLiteral("TMetafile"), fuzz::bytesOf(data, size)}, error);
    fuzz::check(image.isNull() != error.isEmpty(), "a picture is drawn and refused at once, or neither");
    return 0;
}
