// storesave: one session that saves new orders of the store tests' order form, each in its own
// transaction, and prints the number each order received. The concurrency test runs two of them
// at once against the same database.
//
// storesave <folder with mvapps.xml> <structure document> <count>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "StoreServerSupport.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: storesave <folder> <structure document> <count>\n");
        return 2;
    }
    try {
        const QString folder = QString::fromLocal8Bit(argv[1]) + u'/';
        QFile form(QString::fromLocal8Bit(argv[2]));
        if (!form.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Cannot read the structure document"));
        const QString xml = QString::fromUtf8(form.readAll());
        TDBManager dbm;
        dbm.gf->exepath = folder;
        dbm.gf->StartPath = folder;
        dbm.GetServerDT = false;
        dbm.ConnectToDatabase(QStringLiteral("pg"));
        storetest::prepareSession(dbm);
        TMvProvider mv(&dbm);
        TStructDef model(&mv, QStringLiteral("sinv"), QString(), QString(), structtest::parse(xml));
        const int count = QString::fromLocal8Bit(argv[3]).toInt();
        for (int i = 0; i < count; ++i) {
            auto s = storetest::orderStore(model);
            s->SubmitValue(QStringLiteral("docno"), 1, QString(), {}, 0, 0, 0);
            s->SubmitValue(QStringLiteral("item"), 1, QStringLiteral("pen"), {}, 0, 0, 0);
            storetest::hostSave(dbm, *s);
            std::printf("%s\n", qPrintable(s->GetFieldValue(QStringLiteral("docno"), 1)));
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
