// The command line: any argument is read by both readings (or refused with the system's error)
// without crashing, and the trace's masking of secrets gives the same text when applied twice.
#include "CommandLine.h"
#include "FuzzSupport.h"
#include "RtlExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString arg = fuzz::textOf(data, size);
    fuzz::check(CountCommas(arg) == arg.count(u','), "commas miscounted");
    const QString masked = MaskArgumentSecrets(arg);
    fuzz::check(MaskArgumentSecrets(masked) == masked, "masking a masked argument changes it");
    try {
        ParseConnectParameters(arg);
        QStringList names;
        ParseRunParameters(arg, [&](const QString& n, const QString&) { names << n; });
        fuzz::check(!names.contains(QStringLiteral("project")), "project became a report parameter");
    } catch (const Exception&) {
    }
    return 0;
}
