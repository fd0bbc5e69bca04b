// Whole-file writes on a disk that fills: a save raises and keeps the old file.
#include "AtomicSave.h"
#include "RtlExceptions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

TEST(AtomicSave, AWriteThatRunsOutOfRoomRaisesAndLeavesNoShortFile) {
    // 2,500 bytes stay in the file's write buffer until the end; 40,000 go out at once.
    for (const int size : {2500, 40000}) {
        SCOPED_TRACE(size);
        testsupport::TempDir dir;
        const QByteArray bytes(size, 'n');
        dir.write(QStringLiteral("kept.xml"), "old");
        {
            const testsupport::FileSizeLimit full(1500);
            // It raises with the reason the system gives.
            const QString error =
                testsupport::errorMessageOf<EInOutError>([&] { SaveBytesAtomically(dir.file(QStringLiteral("kept.xml")), bytes); });
            EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write file")) && error.endsWith(QStringLiteral("File too large")))
                << error.toStdString();
        }
        EXPECT_EQ(dir.read(QStringLiteral("kept.xml")), QByteArray("old"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("kept.xml")}));
        // With room, it writes the whole.
        SaveBytesAtomically(dir.file(QStringLiteral("kept.xml")), bytes);
        EXPECT_EQ(dir.read(QStringLiteral("kept.xml")), bytes);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("kept.xml")}));
    }
}
