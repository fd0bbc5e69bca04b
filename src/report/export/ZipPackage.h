// A zip container (DOCX, XLSX and ODS packages) whose entries wait in working files of the run
// until the package is written: memory stays flat however large the parts grow.
#pragma once
#include "RtlExceptions.h"
#include <QByteArray>
#include <QString>
#include <QTemporaryFile>
#include <memory>
#include <vector>

namespace rpt {

class ZipPackage {
public:
    // target: the file the package is for, named by the errors of its working files (a full
    // disk); empty: they name a temporary file.
    explicit ZipPackage(const QString& target = QString());
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    // Adds an entry whose bytes are known; stored entries are not compressed (the ODS "mimetype"
    // must be the first entry and stored). Raises EInOutError when the spool file fails.
    void add(const QString& name, const QByteArray& bytes, bool stored = false);
    // Adds an entry the caller writes into the returned device until write(); the
    // package owns the device. Raises EInOutError when no temporary file can be made.
    QIODevice* addStream(const QString& name, bool stored = false);

    // Writes the package to target, replacing the file whole; raises EFOpenError / EInOutError
    // and leaves nothing behind on failure. The package is compressed in the run's folder
    // (RunFolder.h) with the run's budget consulted as it goes (a stop request raises
    // ERunStopped) and moved over target when whole.
    void write(const QString& target);

private:
    struct Entry {
        QString name;
        QTemporaryFile* file;   // the spool or a stream of its own
        qint64 offset, length;  // length -1: to the end of a stream
        bool stored;
    };
    QTemporaryFile* newFile();
    // The error of a failed write to a working file, naming the target when it is known.
    EInOutError writeFailed(const QString& reason) const;
    QString target_;
    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<QTemporaryFile>> files_;
    QTemporaryFile* spool_ = nullptr;
};

}  // namespace rpt
