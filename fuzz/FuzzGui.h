// For the fuzz targets that measure or draw text: the GUI application the installed fonts need.
#pragma once
#include <QGuiApplication>

namespace fuzz {

// One QGuiApplication for the whole run, off screen.
inline void startGuiApplication()
{
    static int argc = 1;
    static char name[] = "rivlet-fuzz";
    static char* argv[] = {name, nullptr};
    static const bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    (void)offscreen;
}

}  // namespace fuzz
