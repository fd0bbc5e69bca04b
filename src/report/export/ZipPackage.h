// A zip container built in memory (DOCX and ODS packages), written out as a whole file.
#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

namespace rpt {

class ZipPackage {
public:
    // Adds an entry; stored entries are not compressed (the ODS "mimetype" must be the first
    // entry and stored).
    void add(const QString& name, QByteArray bytes, bool stored = false);
    // The zip file bytes; raises EInOutError when libzip fails.
    QByteArray bytes() const;

private:
    struct Entry { QString name; QByteArray bytes; bool stored; };
    std::vector<Entry> entries_;
};

}  // namespace rpt
