// structdump <structure.xml> [--rapid-load ID --connection NAME]
//
// Loads a structure document into the form model and prints the model as stable text: the
// header values, frames, fields with their key members, fill grids, pop grids and lists. With
// --rapid-load it connects the named connection of "mvapps.xml" in the current folder, loads the
// stored transaction of that primary record id and prints its values and record ids as well.
// Without it no database is used: the model is built over an offline connection in a temporary
// folder (static lists are given one empty row each).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

#include "RtlExceptions.h"
#include "StructXml.h"
#include "sql/RecordingSqlConnection.h"
#include "uDBManager.h"
#include "uMvProvider.h"
#include "uStructDef.h"

namespace {

// Writes a form model as labelled lines in a fixed order, so that two runs can be compared as
// text. main checks the arguments, prepares either a recorded offline connection or the named real
// one, and builds a TStructDef over a TMvProvider. The model goes to dumpModel and, after a stored
// transaction was loaded, to dumpValues. Both write to one shared stream, which main flushes on
// success and on an exception alike. The exit code is 0 when done, 1 after an exception and 2 for
// unusable arguments.
QTextStream out(stdout);

QString yes(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }
// A null list prints as "-" and an empty one as nothing, so the two can be told apart in the dump.
QString list(const TStringList* l) { return l ? l->toQStringList().join(QStringLiteral(" | ")) : QStringLiteral("-"); }
QString list(const TStringList& l) { return list(&l); }

void dumpModel(const TStructDef& m) {
    out << "form " << m.Transid << " \"" << m.Caption << "\"\n";
    out << "primary table: " << m.PrimaryTable << "; schema: " << m.SchemaName << "; primary fields: " << m.PrimaryFields
        << "\n";
    out << "frames: " << m.framenames << "; grids: " << m.gridstring << "; tables: " << m.tables << "\n";
    out << "table list: " << list(m.TableList) << "\n";
    out << "tracking: " << yes(m.track) << ", all fields " << yes(m.TrackAllFields) << ", changes " << yes(m.track_chng)
        << ", fields " << list(m.TrackFieldsList) << "\n";
    out << "parents: " << list(m.ParentList) << "\n";
    out << "pop parents: " << list(m.PopParentList) << "\n";
    out << "image fields: " << list(m.ImgFldList) << "; auto-numbered: " << list(m.AutogenFields)
        << "; old fields: " << list(m.oldfields) << "; dynamic labels: " << m.DynamicLabels
        << "; detail frames: " << m.MastFrameNos << "\n";
    for (const auto& frame : m.frames) {
        out << "frame " << frame->FrameNo << " \"" << frame->caption << "\" table " << frame->TableName << " grid "
            << yes(frame->AsGrid) << " popup " << yes(frame->Popup) << " start " << frame->StartIndex << " count "
            << frame->FieldCount << " read-only " << yes(frame->ReadOnly) << "\n";
        for (const auto& f : m.flds) {
            // Fields are printed under their frame in the order of flds; one whose number matches
            // no frame does not appear.
            if (f->FrameNo != frame->FrameNo) continue;
            out << "  field " << f->FieldName << " \"" << f->Caption << "\" type " << f->DataType << " " << f->Width
                << "," << f->Dec << " mode " << f->ModeofEntry << " order " << f->orderno << " table "
                << (f->Tablename.isEmpty() ? QStringLiteral("-") : f->Tablename) << "\n";
            QStringList flags;
            // The order of this table is the order of the names on the flags line.
            const std::pair<const char*, bool> named[] = {
                {"empty-allowed", f->Empty},   {"no-duplicate", f->NoDuplicate}, {"hidden", f->hidden},
                {"read-only", f->readonly},    {"source-key", f->SourceKey},     {"from-list", f->FromList},
                {"params", f->HasParams},      {"dynamic", f->DynamicParams},    {"hyperlink", f->HasHyperLink},
                {"grid-parents", f->HasGridParents}};
            for (const auto& [name, on] : named)
                if (on) flags << QString::fromLatin1(name);
            if (!flags.isEmpty()) out << "    flags: " << flags.join(u' ') << "\n";
            // Either part is enough for the line, so a table without a field prints as the table
            // name and a bare dot.
            if (!f->SourceField.isEmpty() || !f->Sourcetable.isEmpty())
                out << "    source: " << f->Sourcetable << "." << f->SourceField << " kind " << f->SelType << "\n";
            if (f->SQL) out << "    sql: " << list(f->SQL.get()) << "\n";
            if (!f->cexp.isEmpty()) out << "    expression: " << f->cexp << "\n";
            // If only one of the two lists exists, the other prints as "-".
            if (f->Dependents || f->deps)
                out << "    dependents: " << list(f->Dependents.get()) << " types " << f->DependentTypes << " deps "
                    << list(f->deps.get()) << " frames " << f->DepFrames << "\n";
        }
    }
    for (const auto& g : m.fgs)
        out << "fill grid " << g->fname << " \"" << g->name << "\" dc" << g->TargetFrame << " from dc" << g->SourceFrame
            << " add rows " << g->AddRows << " map " << list(g->Map) << " captions " << list(g->Caps) << "\n";
    for (const auto& p : m.popgrids)
        out << "pop grid of frame " << p->FrameNo << " parent " << p->Parent << " fields " << p->ParentField
            << " button " << p->ShowButtons << "\n";
}

void dumpValues(TStructDef& m) {
    for (const auto& frame : m.frames) out << "rows of frame " << frame->FrameNo << ": " << frame->Rowcount << "\n";
    for (const auto& f : m.flds) {
        // A plain field has one value whatever its frame's row count; a grid field without rows
        // prints no line.
        const int rows = f->AsGrid ? m.GetRowCount(f->FrameNo) : 1;
        for (int r = 1; r <= rows; ++r) {
            // The value of a field with pwchar set is replaced by the same five stars even when
            // empty, so the dump shows neither its text nor its length.
            const QString v = f->pwchar ? QStringLiteral("*****") : m.GetFieldValue(f.get(), r);
            out << "value " << f->FieldName << "[" << r << "] = " << v;
            // An id of 0 is left out. Format 'f' with no decimals writes 100100011000001 in full,
            // where the default format would give 1.001e+14.
            if (const double id = m.GetIDValue(f.get(), r)) out << " id " << QString::number(id, 'f', 0);
            out << "\n";
        }
    }
    out << "record ids:\n";
    for (int i = 0; i < m.RecordIdList.Count(); ++i) out << "  " << m.RecordIdList[i] << "\n";
}

// Counts the nodes directly below the root that have a non-empty a25 inside their a7. main queues
// one answer for each, so this count must agree with the number of list queries made while the
// model is built.
int staticLists(const XmlNode& root) {
    int n = 0;
    for (int i = 0; i < root.ChildCount(); ++i) {
        const XmlNode a7 = root.Child(i).FindChild(QStringLiteral("a7"));
        const XmlNode a25 = a7 ? a7.FindChild(QStringLiteral("a25")) : XmlNode();
        if (a25 && a25.ChildCount() > 0) ++n;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The document must come first. An option can therefore not be at index 0, and the tests for
    // "> 0" below mean "given", as indexOf returns -1 for a missing one.
    if (args.isEmpty() || args[0].startsWith(u'-')) {
        std::fprintf(stderr, "usage: structdump <structure.xml> [--rapid-load ID --connection NAME]\n");
        return 2;
    }
    const QString file = QFileInfo(args[0]).absoluteFilePath();
    const int at = args.indexOf(QStringLiteral("--rapid-load"));
    // value() gives an empty string past the end of the list, so an option without its argument is
    // caught by the check below.
    const QString recordId = at > 0 ? args.value(at + 1) : QString();
    const int ac = args.indexOf(QStringLiteral("--connection"));
    const QString connection = ac > 0 ? args.value(ac + 1) : QString();
    if (at > 0 && (recordId.isEmpty() || connection.isEmpty())) {
        std::fprintf(stderr, "--rapid-load needs a record id and --connection NAME\n");
        return 2;
    }
    try {
        auto doc = std::make_shared<XmlDocument>();
        doc->LoadFromFile(file);
        // Declared before dbm, so the folder is removed only after the manager is gone.
        QTemporaryDir offlineDir;
        // Must come before the manager is made and before StartPath is taken from the current
        // folder. The document has been read by then, from a path made absolute in the caller's
        // folder.
        if (at < 0) QDir::setCurrent(offlineDir.path());   // the manager's connections file goes there
        TDBManager dbm;
        dbm.gf->StartPath = QDir::currentPath() + u'/';
        TConnection offline;
        RecordingSqlConnection* rec = nullptr;
        if (at > 0) {
            dbm.remoteOpen = false;
            dbm.ConnectToDatabase(connection);
        } else {
            WriteDialectProfile(*dbm.gf, QStringLiteral("postgre"), false);
            offline.DbType = QStringLiteral("postgre");
            offline.Driver = QStringLiteral("dbx");
            auto c = std::make_unique<RecordingSqlConnection>(SqlDialect::PostgreSql, DriverProfile::Dbx);
            c->Open();
            // Kept because c is moved into offline, which owns the connection from then on; the
            // answers are queued through this pointer.
            rec = c.get();
            offline.dbx = std::move(c);
            dbm.Connection = &offline;
            SqlRowSet blank;
            blank.columns.append(SqlColumn{QStringLiteral("lval"), ftString, 250});
            blank.rows.append(QVariantList{QString()});
            // Queued before the model is built, since its constructor runs the list queries. A
            // document with two static lists gets two one-row answers.
            for (int i = staticLists(doc->DocumentElement()); i > 0; --i) rec->AnswerRows(blank);
        }
        int rc = 0;
        {
            // The inner block ends the model first and then the provider, while dbm still has its
            // connection.
            TMvProvider mv(&dbm);
            TStructDef m(&mv, QString(), QString(), QString(), doc);
            dumpModel(m);
            if (at > 0) {
                // Must run before dumpValues, which prints what this load stored. Text that is not
                // a number becomes record id 0.
                m.RapidLoadTrans(recordId.toDouble());
                dumpValues(m);
            }
        }
        // offline was declared after dbm and is destroyed before it, so the manager must not keep
        // its address.
        if (at < 0) dbm.Connection = nullptr;
        out.flush();
        return rc;
    } catch (const std::exception& e) {
        // Sends the part of the dump already written to standard output before the message goes to
        // standard error.
        out.flush();
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
