// A second session in a process of its own, for the record edit-lock tests: it connects the
// named connection of the connections file in the current folder as the given user and
// connection number, takes the lock of a record when one is named ("-" takes none), and prints
// "<held> <holder>" for the record it is asked to check.
#include <QCoreApplication>
#include <cstdio>

#include "RtlExceptions.h"
#include "uDBManager.h"
#include "uMvProvider.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 7) {
        std::fprintf(stderr, "usage: lockpeer <connection> <number> <user> <form> <lock id|-> <check id>\n");
        return 2;
    }
    try {
        TDBManager m;
        m.GetServerDT = false;
        m.remoteOpen = false;
        m.ConnectToDatabase(QString::fromLocal8Bit(argv[1]));
        m.Connection->ConnectNo = std::atoi(argv[2]);
        m.gf->username = QString::fromLocal8Bit(argv[3]);
        m.gf->Mvr_LockOnRead = true;
        TMvProvider mv(&m);
        const QString form = QString::fromLocal8Bit(argv[4]);
        if (std::string(argv[5]) != "-") mv.InsertIntoTransControl(form, std::atof(argv[5]));
        const bool held = mv.CheckExistanceInTransControl(std::atof(argv[6]), form);
        std::printf("%d %s\n", held ? 1 : 0, m.gf->RecordLockedBy.toLocal8Bit().constData());
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
