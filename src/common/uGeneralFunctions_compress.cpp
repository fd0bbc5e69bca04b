// File-name helpers of the settings object for cached files stored in the compressed container.
#include "uGeneralFunctions.h"

#include <QFileInfo>

#include "RtlStrings.h"
#include "uCompress.h"

// Looks only at the bare file name and is case-sensitive; a folder whose name starts with the mark
// does not count.
bool TGeneralFunctions::CheckIfCompressedFile(const QString& PFileName)
{
    return ExtractFileName(PFileName).startsWith(QStringLiteral("c__"));
}

QString TGeneralFunctions::DeCompressFile(const QString& PFileName)
{
    const QString name = ExtractFileName(PFileName);
    // Cuts three characters without testing them, so the name must already have passed
    // CheckIfCompressedFile: "/tmp/c__a.pdf" unpacks to "/tmp/a.pdf".
    const QString target = ExtractFilePath(PFileName) + name.mid(3);
    if (!QFileInfo::exists(PFileName))
        return PFileName;
    try {
        TCompress().DecompressFile(PFileName, target);
    } catch (const Exception& e) {
        if (DoDebug && DoDebug->Msg)
            DoDebug->Msg(QStringLiteral("DeCompressFile - ") + PFileName + QStringLiteral(" - ") + e.Message());
        LogError(QStringLiteral("uGeneralFunctions"), QStringLiteral("DeCompressFile"),
                 PFileName + QStringLiteral(" - ") + e.Message());
        // Rethrown after logging, so no caller receives the path of a failed unpacking.
        throw;
    }
    return target;
}
