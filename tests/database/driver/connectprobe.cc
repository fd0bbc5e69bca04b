// A session held open by a process of its own, for the tests of connection numbers: it connects
// the named connection of the connections file in the current folder, takes its number, prints
// "<number> <counter>" and then the given count of record ids, one per line, and keeps the
// session (and so the number) until its standard input ends.
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "RtlExceptions.h"
#include "uDBManager.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: connectprobe <connection> <ids>\n");
        return 2;
    }
    try {
        TDBManager m;
        m.GetServerDT = false;
        m.SetDefaultValues = false;
        m.gf->SetConnectVariables();
        m.ConnectToDatabase(QString::fromLocal8Bit(argv[1]));
        m.Connection->SiteNo = 1;
        std::printf("%d %lld\n", m.Connection->ConnectNo, static_cast<long long>(m.Connection->LastNo));
        for (int i = 0, n = std::atoi(argv[2]); i < n; ++i)
            std::printf("%lld\n", static_cast<long long>(m.Gen_id(m.Connection)));
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
