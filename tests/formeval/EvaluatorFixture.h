// The fixture most transaction evaluator tests share: an evaluator over the offline session, and
// checks of expressions by the texts they give.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "FormEvalTestSupport.h"
#include "UTarvoEVAL.h"

// Evaluates an expression that must not fail and gives its text.
inline QString evaluated(TTarvoEVAL& ev, const QString& expr)
{
    EXPECT_TRUE(ev.Evaluate(expr)) << expr.toStdString() << ": " << ev.ErrorMsg.toStdString();
    return ev.Value;
}

// The error an action raises while raiseonactionerr is set (empty when it raises none); the
// pending action error is cleared again afterwards.
inline QString actionError(TTarvoEVAL& ev, TGeneralFunctions& gf, const QString& expr)
{
    ev.raiseonactionerr = true;
    gf.ErrorInActionExecution.clear();
    QString message;
    try {
        ev.Evaluate(expr);
    } catch (const Exception& e) {
        message = e.Message();
    }
    ev.raiseonactionerr = false;
    gf.ErrorInActionExecution.clear();
    return message;
}

class EvaluatorTest : public ::testing::Test {
protected:
    void SetUp() override { ev = std::make_unique<TTarvoEVAL>(s.mvr.get()); }
    QString eval(const QString& expr) { return evaluated(*ev, expr); }
    // Evaluates each case and checks its text; no case may fail or write a log line.
    void check(std::initializer_list<ExprCase> cases)
    {
        for (const ExprCase& c : cases) {
            SCOPED_TRACE(c.expr);
            ASSERT_TRUE(ev->Evaluate(QString::fromLatin1(c.expr))) << ev->ErrorMsg.toStdString();
            EXPECT_EQ(ev->Value, QString::fromLatin1(c.expected));
        }
        EXPECT_EQ(s.logLines(), QStringList());
    }
    // The log lines of the dispatcher's failure path.
    QStringList failures() const { return s.logLines().filter(QStringLiteral("\\uTarvoEval\\CallFunction - ")); }

    OfflineSession s;
    std::unique_ptr<TTarvoEVAL> ev;
};
