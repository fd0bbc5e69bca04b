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
    // The run reads the project's bill-of-materials definition first, and fails on this session
    // without one: the failure is the run's, logged by the built-in.
    const QStringList st = s.recording->Statements();
    EXPECT_EQ(st.value(0), u"select props from mvprops where (name)='bom' order by blobno"_s) << st.join(u" | "_s).toStdString();
    EXPECT_TRUE(st.filter(u"min(demanddate)"_s).isEmpty());
    EXPECT_EQ(s.logLines().filter(u"LOG\\uParse\\DoMRP - "_s).size(), 1) << s.logLines().join(u" | "_s).toStdString();
    SetUi(std::make_unique<NonInteractiveUi>());
}
