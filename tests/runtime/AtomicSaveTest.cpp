// Whole-file writes on a disk that fills: a save raises and keeps the old file, a working copy
// (a new file of a unique name) raises and leaves no file behind.
#include "AtomicSave.h"
#include "RtlExceptions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

TEST(AtomicSave, AWriteThatRunsOutOfRoomRaisesAndLeavesNoShortFile) {
    // 2,500 bytes stay in the file's write buffer until the end; 40,000 go out at once.
    for (const int size : {2500, 40000}) {
        SCOPED_TRACE(size);
        testsupport::TempDir dir;
        const QByteArray bytes(size, 'n');
        dir.write(QStringLiteral("kept.xml"), "old");
        {
            const testsupport::FileSizeLimit full(1500);
            // Each raises with the reason the system gives.
            for (const QString& error :
                 {testsupport::errorMessageOf<EInOutError>([&] { SaveBytesAtomically(dir.file(QStringLiteral("kept.xml")), bytes); }),
                  testsupport::errorMessageOf<EInOutError>([&] { SaveWorkingCopy(dir.file(QStringLiteral("work.XXXXXX.fr3")), bytes); })})
                EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write file")) && error.endsWith(QStringLiteral("File too large")))
                    << error.toStdString();
        }
        EXPECT_EQ(dir.read(QStringLiteral("kept.xml")), QByteArray("old"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("kept.xml")}));
        // With room, both write the whole; two working copies of one name are files of their own,
        // and each goes with its object.
        SaveBytesAtomically(dir.file(QStringLiteral("kept.xml")), bytes);
        EXPECT_EQ(dir.read(QStringLiteral("kept.xml")), bytes);
        {
            const auto first = SaveWorkingCopy(dir.file(QStringLiteral("work.XXXXXX.fr3")), bytes);
            const auto second = SaveWorkingCopy(dir.file(QStringLiteral("work.XXXXXX.fr3")), "other");
            EXPECT_NE(first->fileName(), second->fileName());
            EXPECT_TRUE(first->fileName().endsWith(QStringLiteral(".fr3"))) << first->fileName().toStdString();
            EXPECT_EQ(dir.read(QDir(dir.path()).relativeFilePath(first->fileName())), bytes);
            EXPECT_EQ(dir.read(QDir(dir.path()).relativeFilePath(second->fileName())), QByteArray("other"));
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("kept.xml")}));
    }
}
