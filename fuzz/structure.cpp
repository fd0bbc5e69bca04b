// Structure documents: any text either loads into the form model or raises the system's error,
// and the same text loads twice to the same model. The model is built over an offline recording
// connection in a temporary folder, as structdump does, so nothing reaches a server; static lists
// get no rows.
#include "FuzzSupport.h"
#include "RtlExceptions.h"
#include "sql/RecordingSqlConnection.h"
#include "uDBManager.h"
#include "uMvProvider.h"
#include "uStructDef.h"

#include <QTemporaryDir>

namespace {

// The managers' start folder: their dialect profile and the static-list cache go there.
QString startPath;

// What a loaded model is made of, as text: frames, fields, fill grids and pop grids in order.
QString outline(const TStructDef& m)
{
    QString s = m.Transid + u'|' + m.framenames + u'|' + m.gridstring + u'|' + m.tables + u'|' + m.PrimaryFields;
    for (const auto& frame : m.frames)
        s += QStringLiteral("|dc%1:%2:%3:%4").arg(frame->FrameNo).arg(frame->StartIndex).arg(frame->FieldCount).arg(frame->TableName);
    for (const auto& f : m.flds) s += QStringLiteral("|f:%1:%2:%3").arg(f->FieldName).arg(f->FrameNo).arg(f->DataType);
    for (const auto& g : m.fgs) s += QStringLiteral("|g:%1:%2:%3").arg(g->fname).arg(g->TargetFrame).arg(g->SourceFrame);
    for (const auto& p : m.popgrids) s += QStringLiteral("|p:%1:%2").arg(p->FrameNo).arg(p->Parent);
    return s;
}

// Loads the text into a model over a fresh offline manager; false when the system refuses it.
bool load(const QString& text, QString& out)
{
    auto doc = std::make_shared<XmlDocument>();
    try {
        doc->LoadFromXml(text);
    } catch (const Exception&) {
        return false;
    }
    TDBManager dbm(false);
    dbm.gf->StartPath = startPath;
    TConnection offline;
    offline.DbType = QStringLiteral("postgre");
    offline.Driver = QStringLiteral("dbx");
    auto c = std::make_unique<RecordingSqlConnection>(SqlDialect::PostgreSql, DriverProfile::Dbx);
    c->Open();
    offline.dbx = std::move(c);
    dbm.Connection = &offline;
    bool ok = true;
    try {
        TMvProvider mv(&dbm);
        TStructDef m(&mv, QString(), QString(), QString(), doc);
        out = outline(m);
    } catch (const Exception&) {
        ok = false;
    }
    dbm.Connection = nullptr;
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    static QTemporaryDir dir;
    if (!dir.isValid()) fuzz::fail("no temporary folder");
    startPath = dir.path() + u'/';
    TDBManager dbm(false);
    dbm.gf->StartPath = startPath;
    WriteDialectProfile(*dbm.gf, QStringLiteral("postgre"), false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    QString first, second;
    if (!load(text, first)) return -1;
    fuzz::check(load(text, second), "a document that loaded once is refused the second time");
    fuzz::check(first == second, "the same document loads to another model");
    return 0;
}
