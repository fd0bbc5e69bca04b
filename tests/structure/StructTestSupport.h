// Shared pieces of the form-model tests: models over a recording connection (no server needed
// for definitions and values), small structure documents built from a few helpers, and the
// trace lines a model wrote.
#pragma once
#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "ProviderTestSupport.h"
#include "uStructDef.h"

namespace structtest {

// A document of one header (transid "sinv") and the given nodes.
inline QString doc(const QString& body, const QString& header = QString()) {
    return QStringLiteral("<root><sinv><a1>sinv</a1><a2>Sales</a2>") + header + QStringLiteral("</sinv>") + body +
           QStringLiteral("</root>");
}

// A frame node; extra elements come first, so that they win over the defaults.
inline QString frameNode(int n, const QString& table, bool grid = false, const QString& extra = QString()) {
    return QStringLiteral("<dc%1 cat=\"dc\">%4<a2>F%1</a2><a3>%1</a3><a5>%2</a5><a6>%3</a6></dc%1>")
        .arg(n)
        .arg(table, grid ? QStringLiteral("True") : QStringLiteral("False"), extra);
}

// A saved, optional, character field accepted from the user; extra elements win.
inline QString fieldNode(const QString& name, const QString& extra = QString(), const QString& attrs = QString()) {
    return QStringLiteral("<%1 cat=\"field\"%3>%2<a1>%1</a1><a2>Cap</a2><a3>Character</a3><a4>10</a4><a5>0</a5>"
                          "<a6>to be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15></%1>")
        .arg(name, extra, attrs);
}

inline TXmlDoc parse(const QString& xml) {
    auto d = std::make_shared<XmlDocument>();
    d->LoadFromXml(xml);
    return d;
}

inline QString fixtureText(const QString& name) {
    QFile f(testsupport::fixturePath(QStringLiteral("structure/") + name));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// Models over a recorded MS SQL connection: construction makes its datasets but runs nothing.
class RecordedModel : public providertest::ProviderFixture, public ::testing::Test {
protected:
    QStringList traces;   // first: the manager traces until it is gone
    Recorded rec;
    std::unique_ptr<TMvProvider> mv;

    void SetUp() override {
        rec = record(QStringLiteral("ms sql"));
        rec.dbm->gf->username = QStringLiteral("Admin");
        rec.dbm->gf->MaxRecid = 15;
        rec.dbm->gf->DoDebug->Msg = [this](const QString& line) { traces << line; };
        mv = std::make_unique<TMvProvider>(rec.dbm.get());
        rec.conn->ClearLog();
    }
    TGeneralFunctions& gf() const { return *rec.dbm->gf; }
    std::unique_ptr<TStructDef> load(const QString& xml) {
        return std::make_unique<TStructDef>(mv.get(), QStringLiteral("sinv"), QString(), QString(), parse(xml));
    }
};

}  // namespace structtest
