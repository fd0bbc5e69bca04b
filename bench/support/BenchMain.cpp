// Entry point of every benchmark executable: an application object on the offscreen platform
// (fonts, painters and PDF writers need one; the designer's windows need the widgets one), the C number format, then Google Benchmark,
// or the child mode named on the command line (see ChildRun.h).
#include "ChildRun.h"
#include <QApplication>
#include <benchmark/benchmark.h>
#include <clocale>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // A child mode runs as a whole process of its own that a benchmark measures from outside.
    if (const int rc = benchchild::runChildMode(argc, argv); rc >= 0)
        return rc;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
