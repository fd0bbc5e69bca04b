// domrp of the transaction evaluator runs the material requirements run of the planning layer.
#include <gtest/gtest.h>

#include "FormEvalTestSupport.h"
#include "UTarvoEVAL.h"
#include "UiServices.h"

using namespace Qt::StringLiterals;

TEST(TarvoPlanning, DomrpRunsTheMaterialRequirementsRun)
{
    OfflineSession s;
    auto ui = std::make_unique<NonInteractiveUi>();
    ui->SetSink({});
    SetUi(std::move(ui));
    TTarvoEVAL ev(s.mvr.get());
    s.recording->ClearLog();
    // Both dates given: the demand dates are not read; whatever the run meets on this empty
    // session is its own affair (logged), never the script's.
    ASSERT_TRUE(ev.Evaluate(u"domrp({01/03/2026}, {31/03/2026})"_s)) << ev.ErrorMsg.toStdString();
    EXPECT_EQ(ev.Value, QString());
    const QStringList st = s.recording->Statements();
    EXPECT_FALSE(st.filter(u"mrptable"_s, Qt::CaseInsensitive).isEmpty()) << st.join(u" | "_s).toStdString();
    EXPECT_TRUE(st.filter(u"min(demanddate)"_s).isEmpty());
    SetUi(std::make_unique<NonInteractiveUi>());
}
