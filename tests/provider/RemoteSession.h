// A thin-client session for the request tests: a provider over a recording connection whose
// requests go to the loopback QVS service, with the traced lines and shown messages kept.
#pragma once
#include <gtest/gtest.h>

#include <QDir>

#include "ProviderTestSupport.h"
#include "ThinClientPeer.h"
#include "UiServices.h"
#include "uMvProvider.h"

namespace providertest {

class RemoteSession : public ProviderFixture, public ::testing::Test {
protected:
    QStringList traced;   // first: it outlives the session that traces into it
    ThinClientPeer peer;
    Recorded rec;
    std::unique_ptr<TMvProvider> mv;
    NonInteractiveUi* ui = nullptr;

    // Application "acct", session "S-9f3a", user "ann" of role "clerk"; both addresses the peer.
    void startSession(ThinClientPeer::QvsAnswer answer) {
        rec = record(QStringLiteral("postgre"));
        mv = std::make_unique<TMvProvider>(rec.dbm.get());
        TGeneralFunctions& g = gf();
        g.RemoteLogin = true;
        g.AppName = QStringLiteral("acct");
        g.SessionId = QStringLiteral("S-9f3a");
        g.userroles = QStringLiteral("clerk");
        g.username = QStringLiteral("ann");
        g.dataURL = g.structURL = peer.qvsHost();
        ui = new NonInteractiveUi;
        SetUi(std::unique_ptr<UiServices>(ui));
        ui->SetSink([](const QString&) {});
        g.DoDebug->Msg = [this](const QString& line) { traced.append(line); };
        peer.answerQvs(std::move(answer));
        for (const char* d : {"Structures/acct", "temp", "docs", "images", "out"})
            QDir().mkpath(dir.file(QString::fromLatin1(d)));
    }
    TGeneralFunctions& gf() { return *rec.dbm->gf; }
    void traceOn() {
        gf().DoDebug->SwitchTracing(true);
        gf().DoDebug->Msg = [this](const QString& line) { traced.append(line); };
    }
    // Another address of the same peer, standing for a structure server apart from the data one.
    void separateStructureServer() {
        gf().structURL = QStringLiteral("localhost:") + peer.qvsHost().section(u':', 1);
    }
    QStringList operations() const {
        QStringList ops;
        for (const auto& c : peer.qvsCalls()) ops.append(c.operation);
        return ops;
    }
    // The envelope's head: application and session id.
    static QString head() { return QStringLiteral("<root mvrapp=\"acct\" sessionid=\"S-9f3a\""); }
};

}  // namespace providertest
