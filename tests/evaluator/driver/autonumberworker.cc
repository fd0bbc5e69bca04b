// autonumberworker: one session taking auto-numbers, so that a test can run two sessions in
// separate processes at once. Run it in a folder whose mvapps.xml names the connection "c":
//
//   autonumberworker <count> <transid> <field> <prefix> <prefixfield> <active:0|1> <schema> <table>
//
// It connects, prints "ready", waits for one line on standard input (so that both sessions start
// together), then gives the field of row 1 of the form table <count> values, each in a
// transaction of its own, and prints one value per line. Exit status 0, or 1 with "error: ...".
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <iostream>
#include <string>

#include "RtlExceptions.h"
#include "UParse.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uMvProvider.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    QTextStream out(stdout);
    if (a.size() != 8) {
        std::fputs("usage: autonumberworker <count> <transid> <field> <prefix> <prefixfield> <active> <schema> <table>\n",
                   stderr);
        return 2;
    }
    try {
        TDBManager m;
        m.gf->exepath = QDir::currentPath();
        m.remoteOpen = false;
        m.ConnectToDatabase(QStringLiteral("c"));
        TMvProvider mv(&m);
        TEVAL ev(&mv, &m);
        out << "ready" << Qt::endl;
        std::string go;
        std::getline(std::cin, go);
        const int count = a[0].toInt();
        for (int i = 0; i < count; ++i) {
            TAutoGenRec r;
            r.Transid = a[1];
            r.FieldName = a[2];
            r.Prefix = a[3];
            r.PrefixField = a[4];
            r.Active = a[5] == u"1";
            r.Schema = a[6];
            r.TableName = a[7];
            r.RType = QStringLiteral("auto");
            r.RecordId = 1;
            ev.AutoGenPost(&r, &mv);
            out << r.Value << Qt::endl;
        }
    } catch (const Exception& e) {
        out << "error: " << e.Message() << Qt::endl;
        return 1;
    }
    return 0;
}
