// TMvProvider: tree views (mvrtreeviews) and tree tables, role access rows, the project's
// bill-of-materials definition (the mvprops row "bom": statements of the BOM worker and of the
// material requirements run, one XML document), and the tree requests that only the thin-client
// service answers.
#include <QScopeGuard>

#include "RtlExceptions.h"
#include "RtlStreams.h"
#include "uDBManager.h"
#include "uMvProvider.h"
#include "uXDS.h"

// Reads and writes the rows behind tree views, tree tables and role access, and hands tree edits
// on to a remote service. The save methods share one pattern: with a remote login the whole call
// is forwarded, otherwise column values are submitted to a dataset and a single AddOrEdit writes
// them to the row that its condition picks. The tree saves share the provider's dataset x and
// clear it on leaving, while the role save takes a dataset of its own and adds a transaction. The
// two readers return a new XML document that has a bare root when nothing is stored.
TXmlDoc TMvProvider::GetTreeViews(const QString& TreeName) {
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(QStringLiteral("<root></root>"));
    // Both sides of the comparison are lower-cased, so "Main" also finds rows stored under "MAIN".
    // The sort on the view name fixes the numbering of the rows below.
    std::unique_ptr<TXDS> ds = bufferedQuery(QStringLiteral("select viewname viewname from mvrtreeviews where ") +
                                                 gf().SQLLower + QStringLiteral("(treename) = ") +
                                                 QuotedValue(TreeName.toLower()) + QStringLiteral(" order by 1"),
                                             {});
    XmlNode root = doc->DocumentElement();
    // The position becomes part of the element name: views A and B give row1 with the text A and
    // row2 with the text B.
    for (int n = 1; !ds->eof(); ds->next(), ++n)
        root.AddChild(QStringLiteral("row") + QString::number(n))
            .SetText(ds->fieldbyname(QStringLiteral("viewname"))->AsString());
    ds->close();
    return doc;
}

// The lower-cased vname is the key, so saving under a name that differs only in case addresses the
// same row.
void TMvProvider::SaveTreeViews(const QString& name, const QString& viewname, const QString& treename,
                                const QString& appon, const QString& showasbutton, const QString& imgname) {
    if (gf().RemoteLogin) return RemoteSaveTreeViews(name, viewname, treename, appon, showasbutton, imgname);
    // x outlives this call, so values left in it would mix with the next save; the guard clears
    // them even when a Submit or AddOrEdit throws.
    const auto clear = qScopeGuard([this] { x->ClearEdit(); });
    // The pairs point at the caller's strings instead of copying them, which holds because the
    // list is used up within this call.
    const std::pair<const char*, const QString*> columns[] = {{"vname", &name},      {"viewname", &viewname},
                                                              {"treename", &treename}, {"applyon", &appon},
                                                              {"type", &showasbutton}, {"img", &imgname}};
    for (const auto& [column, value] : columns) x->Submit(QString::fromLatin1(column), *value, QStringLiteral("c"));
    x->AddOrEdit(QStringLiteral("mvrtreeviews"),
                 gf().SQLLower + QStringLiteral("(vname)=") + QuotedValue(name.toLower()));
}

void TMvProvider::SetTreeTable(const QString& Tablename, const QString& name, const QString& transid,
                               const QString& transdesc, const QString& treeorder, const QString& treelevel,
                               const QString& transidname, const QString& parent, const QString& gori,
                               const QString& ptable, const QString& pfield, const QString& recordid) {
    if (gf().RemoteLogin)
        return RemoteSetTreeTable(
            {Tablename, name, transid, transdesc, treeorder, treelevel, transidname, parent, gori, ptable, pfield, recordid});
    // A table name goes into the statement as an identifier and cannot be quoted like a value, so
    // it is checked before anything is submitted.
    RequireIdentifier(Tablename, QStringLiteral("table"));
    const auto clear = qScopeGuard([this] { x->ClearEdit(); });
    const std::pair<const char*, const QString*> columns[] = {
        {"name", &name},     {"transid", &transid}, {"transdesc", &transdesc},     {"treeorder", &treeorder},
        {"treelevel", &treelevel}, {"transidname", &transidname}, {"parent", &parent}, {"gori", &gori},
        {"ptable", &ptable}, {"pfield", &pfield},   {"recordid", &recordid}};
    for (const auto& [column, value] : columns) x->Submit(QString::fromLatin1(column), *value, QStringLiteral("c"));
    x->AddOrEdit(Tablename, gf().SQLLower + QStringLiteral("(name)=") + QuotedValue(name.toLower()));
}

void TMvProvider::SetRoles(const QString& sname, const QString& filename, const QString& rolename) {
    if (gf().RemoteLogin) return RemoteSetRoles(sname, filename, rolename);
    RequireIdentifier(sname, QStringLiteral("table"));
    // The same condition serves the head row and the memo write, so both address one role; the
    // name is compared as given, without lower-casing.
    const QString key = QStringLiteral("rolename =") + QuotedValue(rolename);
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    // The stamp takes the database server's clock, so rows saved from different machines are dated
    // alike.
    const QString stamp = gf().ConvertToDBDateTime(dbm->Connection->DbType, dbm->GetServerDateTime());
    ds->Submit(QStringLiteral("rolename"), rolename, QStringLiteral("c"));
    ds->Submit(QStringLiteral("blobno"), QStringLiteral("1"), QStringLiteral("n"));
    ds->Submit(QStringLiteral("updatedon"), stamp, QStringLiteral("c"));
    // The head row and the access text's rows are one unit.
    TDBTransaction unit(*dbm);
    // Only the head row: the continuation rows of a long access text stay continuation rows,
    // and the memo write below replaces them all.
    ds->AddOrEdit(sname, u'(' + key + QStringLiteral(") and blobno=1"));
    // An empty filename leaves the stored access text alone; the call then writes just the head
    // row.
    if (!filename.isEmpty()) dbm->WriteMemo(QStringLiteral("roleaccess"), sname, key, filename);
    unit.Commit();
}

TXmlDoc TMvProvider::GetBOMXML() {
    // The memo is read through a stream: the text is parsed as it is stored, with no work file
    // to go stale between two reads.
    TStringStream stm;
    dbm->ReadMemo(QStringLiteral("props"), QStringLiteral("mvprops"), gf().SQLLower + QStringLiteral("(name)='bom'"), stm);
    const QString text = stm.DataString().trimmed();
    auto doc = std::make_shared<XmlDocument>();
    // Blank text counts as no definition and gives an empty root, so callers can read the document
    // element without a check of their own.
    doc->LoadFromXml(text.isEmpty() ? QStringLiteral("<root></root>") : text);
    return doc;
}

void TMvProvider::MoveNode(double Treeid, double Parent, double NewParent, double Recordid, const QString& Name,
                           const QString& gori, const QString& transid, const QString& ptable, const QString& pfield,
                           const QString& treename) {
    // With a local login the call returns without touching the tree.
    if (gf().RemoteLogin)
        RemoteMoveNode(Treeid, Parent, NewParent, Recordid, Name, gori, transid, ptable, pfield, treename);
}

void TMvProvider::SortNode(const QString& nm1, const QString& nm2, double Treeid, double parent, const QString& pname,
                           const QString& treename) {
    if (gf().RemoteLogin) RemoteSortNode(nm1, nm2, Treeid, parent, pname, treename);
}
