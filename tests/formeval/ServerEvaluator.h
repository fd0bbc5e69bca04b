// The fixture of the transaction evaluator's tests on the test servers: a manager connected to
// the server of the parameter, the session's provider, an evaluator over it, and its trace lines.
#pragma once

#include "EvaluatorFixture.h"
#include "InventoryTestSupport.h"
#include "uMvProvider.h"

class ServerEvaluator : public inventorytest::ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (!dbm)
            return;
        mv = std::make_unique<TMvProvider>(dbm.get());
        ev = std::make_unique<TTarvoEVAL>(mv.get());
        dbm->gf->DoDebug->Msg = [this](const QString& line) { trace << line; };
    }
    void TearDown() override
    {
        ev.reset();
        mv.reset();
        if (dbm)
            dbm->gf->DoDebug->Msg = nullptr;   // the trace list goes before the manager
    }

    std::unique_ptr<TMvProvider> mv;
    std::unique_ptr<TTarvoEVAL> ev;
    QStringList trace;
};
