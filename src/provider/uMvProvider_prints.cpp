// TMvProvider: print forms (the template blob in prints with its layout structure in
// printprops, staged in StartPath/docs/), the PDF forms of a form (pdfprops), and the report
// links of the front end's report storage (rivletlink, molvarreports), read by form, caption
// and output.
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "RtlExceptions.h"
#include "sql/SqlPlaceholders.h"
#include "uDBManager.h"
#include "uMvProvider.h"
#include "uXDS.h"

namespace {

// The file extension of a report's output: "msword" is a Word document, no output a PDF.
QString outputExtension(const QString& output) {
    // Letter case is ignored only for "msword"; any other output comes back as written, so "PDF"
    // stays "PDF".
    if (output.toLower() == u"msword") return QStringLiteral("doc");
    if (output.isEmpty()) return QStringLiteral("pdf");
    return output;
}

// The file name of a path written with "\" (a Windows path), "/" or a drive's ":".
QString fileNamePart(const QString& path) {
    // A separator that does not occur gives -1, so a bare name is returned whole. In
    // "C:\forms\bill.docx" the last backslash, at 8, wins over the colon at 1 and leaves
    // "bill.docx".
    const qsizetype cut = std::max({path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'), path.lastIndexOf(u':')});
    return path.mid(cut + 1);
}

}  // namespace

// Returns an open dataset that the caller owns. The values are bound as text in the order of the
// placeholders, so values[0] belongs to the first one in sql. With no values the parameter list is
// left alone, and sql has to be complete.
std::unique_ptr<TXDS> TMvProvider::bufferedQuery(const QString& sql, const QStringList& values) {
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    ds->SetClientDatasetMode(true);
    ds->CDS->CommandText = sql;
    if (!values.isEmpty()) {
        ds->CDS->Params().Reshape(ParseSqlParams(sql, dialect(), PlaceholderStyle::Keep).Names());
        for (int i = 0; i < values.size(); ++i) ds->AssignParam(i, values[i], QStringLiteral("c"));
    }
    ds->open();
    return ds;
}

// The result is the file in docs/, not the return value, which is an empty string on every path.
// The sources are tried in turn: a file already there, the remote service, the structure server,
// the own database. A file already there wins, so a changed template is not fetched while the old
// file remains.
QString TMvProvider::GetPrintTemplate(const QString& sname, const QString& pname, const QString& fname) {
    // The name is checked before it becomes part of a path that is written to and may be removed
    // below.
    requireFileName(fname);
    const QString path = gf().StartPath + QStringLiteral("docs/") + fname;
    if (QFileInfo::exists(path)) return QString();
    if (gf().RemoteLogin) {
        RemoteGetPrintTemplate(sname, pname, fname);
        return QString();
    }
    // The structure server ends the search only if the file has arrived; otherwise the database is
    // read.
    if (readlocal && !gf().structURL.trimmed().isEmpty()) {
        RemoteGetPrintTemplateFromStructServer(sname, pname, fname);
        if (QFileInfo::exists(path)) return QString();
    }
    dbm->ReadBlob(QStringLiteral("template"), QStringLiteral("prints"),
                  gf().SQLLower + QStringLiteral("(name)=") + QuotedValue(pname.toLower()), path);
    // An empty file would stand for the template for good: without a stored template, none.
    if (QFileInfo(path).size() == 0) QFile::remove(path);
    return QString();
}

// Stores the layout structure first and the template file second. bImportPrintDoc decides where
// the file is: in docs/ under its bare name, or at the full path the layout gives.
void TMvProvider::SetPrintTemplate(const QString& name, const QString& sname, const QString& printdoctype,
                                   XmlDocument& PropsXML) {
    XmlNode root = PropsXML.DocumentElement();
    QString file;
    if (!bImportPrintDoc) {
        SetStructure(QStringLiteral("printprops"), name, name, PropsXML, false);
        // Folders in the stored path are dropped, so the template is taken from docs/ wherever the
        // layout says it lay.
        const QString fn = fileNamePart(root.Attribute(QStringLiteral("filename")));
        requireFileName(fn);
        file = gf().StartPath + QStringLiteral("docs/") + fn;
    } else {
        // An imported template is named "<anything>$<name>.<extension>": the layout keeps <name>.
        file = root.Attribute(QStringLiteral("filename"));
        // For "C:\in\x$Bill.docx" the bare name is "x$Bill.docx" and the layout is saved with
        // "Bill". The variable file keeps the full path, because the template is still read from
        // there.
        QString fn = fileNamePart(file);
        const qsizetype dollar = fn.indexOf(u'$');
        // Without a "$" neither the layout nor the template is stored.
        if (dollar < 0) return;
        fn = ExtractFilenameWithoutExtension(fn.mid(dollar + 1));
        root.SetAttribute(QStringLiteral("filename"), fn);
        SetStructure(QStringLiteral("printprops"), name, name, PropsXML, false);
    }
    // The layout has been passed to SetStructure by now; what remains for the service is the
    // template itself.
    if (gf().RemoteLogin) return RemoteSetPrintTemplate(name, sname, printdoctype, file);
    // The same condition serves the delete, the new row and the blob, so all three address one
    // name. Letter case is ignored: storing "Bill" replaces "BILL".
    const QString where = gf().SQLLower + QStringLiteral("(name)=") + QuotedValue(name.toLower());
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    // The old template stays until the new one is stored whole.
    inTransaction(QStringLiteral("SetPrintTemplate"), [&] {
        ds->SetSqlText(QStringLiteral("delete from prints where ") + where);
        ds->execsql();
        ds->Submit(QStringLiteral("name"), name, QStringLiteral("c"));
        ds->Submit(QStringLiteral("caption"), name, QStringLiteral("c"));
        ds->Submit(QStringLiteral("sname"), sname, QStringLiteral("c"));
        ds->Submit(QStringLiteral("printdoctype"), printdoctype.toUpper(), QStringLiteral("c"));
        ds->Submit(QStringLiteral("blobno"), QStringLiteral("1"), QStringLiteral("n"));
        ds->AddOrEdit(QStringLiteral("prints"), where);
        // The blob comes last because its condition has to find the row written just before.
        dbm->WriteBlob(QStringLiteral("template"), QStringLiteral("prints"), where, file);
    });
}

// Here sname is the table of the layout, not a form. The same name is removed from that table and
// then from prints, each time for all users, as no transid is passed.
void TMvProvider::DeletePrintForm(const QString& sname, const QString& name) {
    DeleteStrucutre(sname, name, QString());
    DeleteStrucutre(QStringLiteral("prints"), name, QString());
}

// Merges the forms of the structure server, if one is set, with those in pdfprops. The members xml
// and s are overwritten by the request and x by the query.
TXmlDoc TMvProvider::GetPDFs(const QString& stransid) {
    if (gf().RemoteLogin) return RemoteGetPDFs(stransid);
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(QStringLiteral("<root></root>"));
    if (!gf().structURL.trimmed().isEmpty()) {
        // The structure server's forms come first; its answer is taken as it stands.
        newRequest(xml, {{QStringLiteral("stransid"), stransid}});
        RequestOptions o;
        o.noTrace = true;
        o.structureServer = true;
        s = send(QStringLiteral("GetPDFs"), *xml, o);
        doc = answerDocument(s);
    }
    XmlNode root = doc->DocumentElement();
    // Closes x on an exception too, so that a failed read does not leave the shared dataset open.
    const auto closeX = qScopeGuard([this] { x->close(); });
    x->close();
    x->SetSqlText(QStringLiteral("select distinct caption,name from pdfprops where ") + gf().SQLLower +
                  QStringLiteral("(transid) = ") + QuotedValue(stransid.toLower()) + QStringLiteral("order by caption"));
    x->open();
    for (; !x->eof(); x->next()) {
        const QString name = x->fieldbyname(QStringLiteral("name"))->AsString();
        // The first entry of a name stays, so the server's caption wins over the local one. It
        // also covers a name stored with two captions, which "distinct" returns as two rows.
        if (root.FindChild(name).IsNull())
            root.AddChild(name).SetText(x->fieldbyname(QStringLiteral("caption"))->AsString());
    }
    return doc;
}

QString TMvProvider::CreatePDF(const QString& transid, const QString& formname, const QString& filename,
                               const QString& temppth, double recid, const TStringList* RecidList) {
    // Only the remote service makes a PDF; with a local login the result is an empty string.
    if (gf().RemoteLogin) return RemoteCreatePDF(transid, formname, filename, temppth, recid, RecidList);
    return QString();
}

QString TMvProvider::RemoveFileExtension(const QString& s) {
    // Cut at the last dot: a caption may hold dots of its own ("Sales.2024.fr3").
    return ExtractFilenameWithoutExtension(s);
}

// Turns "a.fr3,b.fr3" into 'a','b' for use in an IN list. The first empty item ends the list, and
// an empty list gives an empty string, which the caller has to handle.
QString TMvProvider::QuotedNameList(const QString& list) const {
    QStringList quoted;
    for (int i = 1;; ++i) {
        const QString item = TGeneralFunctions::GetNthString(list, i);
        if (item.isEmpty()) break;
        quoted << QuotedValue(RemoveFileExtension(item));
    }
    return quoted.join(u',');
}

// Tells which storage knows the report: "pdf", "rivlet" or an empty string for none. With OnlyPDF,
// formname is one caption and is compared whole; otherwise it is a list of file names, and one
// match is enough.
QString TMvProvider::FindPrintSourceFormat(const QString& strans, const QString& formname, bool OnlyPDF) {
    const QString L = gf().SQLLower;
    if (OnlyPDF) {
        std::unique_ptr<TXDS> ds = bufferedQuery(
            QStringLiteral("select distinct caption from pdfprops where ") + L + QStringLiteral("(transid) =") + L +
                QStringLiteral("(:transid) and ") + L + QStringLiteral("(caption)=") + L +
                QStringLiteral("(:caption) order by caption"),
            {strans, formname});
        const bool found = !ds->isempty();
        ds->close();
        return found ? QStringLiteral("pdf") : QString();
    }
    // The names become literals in the statement, so they are lowered here; the bound values above
    // are lowered by the server instead.
    const QString names = QuotedNameList(formname.toLower());
    // An empty list names no report (and "in ()" is no statement).
    if (names.isEmpty()) return QString();
    std::unique_ptr<TXDS> ds =
        bufferedQuery(QStringLiteral("select distinct caption from molvarreports where ") + L +
                          QStringLiteral("(caption) in (") + names + QStringLiteral(") order by caption"),
                      {});
    const bool found = !ds->isempty();
    ds->close();
    return found ? QStringLiteral("rivlet") : QString();
}

// Gives one element per caption and file type, named like the file: caption "Sales" with output
// "msword" becomes "Sales.doc", and without an output "Sales.pdf". The text holds the plain
// caption.
TXmlDoc TMvProvider::GetReportLinks(const QString& stransid) {
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(QStringLiteral("<root></root>"));
    XmlNode root = doc->DocumentElement();
    const QString L = gf().SQLLower;
    std::unique_ptr<TXDS> ds =
        bufferedQuery(QStringLiteral("select distinct caption,output from rivletlink where ") + L +
                          QStringLiteral("(transid) = ") + L + QStringLiteral("(:transid) order by output"),
                      {stransid.toLower()});
    for (; !ds->eof(); ds->next()) {
        const QString caption = ds->fieldbyname(QStringLiteral("caption"))->AsString();
        const QString key =
            caption + u'.' + outputExtension(ds->fieldbyname(QStringLiteral("output"))->AsString().toLower());
        // Different outputs can end in the same key, as "msword" and "doc" both do with "doc", so
        // "distinct" in the query is not enough.
        if (root.FindChild(key).IsNull()) root.AddChild(key).SetText(caption);
    }
    ds->close();
    return doc;
}

bool TMvProvider::CheckReportLink(const QString& Outputs, const QString& transid) {
    // The outputs come as a list of quoted values; each is quoted again here, so that the list
    // can only ever be a list of values.
    QStringList outputs;
    // Splitting an empty string still yields one item, so the IN list below is not left without a
    // value.
    for (QString item : Outputs.toLower().split(u',')) {
        item = item.trimmed();
        // The length test keeps a single quote mark from counting as both the opening and the
        // closing one. Doubled quotes are undone first, since QuotedValue works on the plain
        // value.
        if (item.size() >= 2 && item.startsWith(u'\'') && item.endsWith(u'\''))
            item = item.mid(1, item.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        outputs << QuotedValue(item);
    }
    const QString L = gf().SQLLower;
    std::unique_ptr<TXDS> ds = bufferedQuery(
        QStringLiteral("Select distinct caption from rivletlink where ") + L + QStringLiteral("(transid) = ") +
            QuotedValue(transid.toLower()) + QStringLiteral(" and ") + L + QStringLiteral("(output) in (") +
            outputs.join(u',') + QStringLiteral(")") + QStringLiteral(" Order by caption "),
        {});
    const bool found = !ds->isempty();
    ds->close();
    return found;
}

// The forms are looked up under the transid with a "t" in front, all in lower case: "INV01" is
// searched as "tinv01".
bool TMvProvider::CheckPrinForms(const QString& transid) {
    std::unique_ptr<TXDS> ds =
        bufferedQuery(QStringLiteral("select name from prints where ") + gf().SQLLower + QStringLiteral("(sname)=") +
                          QuotedValue(u't' + transid.toLower()),
                      {});
    const bool found = !ds->isempty();
    ds->close();
    return found;
}

// Returns the extension with its dot. An empty string means that the table is absent or the query
// failed, whereas a report without a matching row gets ".pdf", because its output stays empty.
QString TMvProvider::GetReportFileExt(const QString& stransid, const QString& Rname) {
    trace(QStringLiteral("Getting report File extension"));
    // Testing for the table first keeps its absence from being traced as a failed query.
    if (!TableFound(QStringLiteral("rivletlink"))) {
        trace(QStringLiteral("Rivletlink is not avilable."));
        return QString();
    }
    QString output;
    try {
        const QString L = gf().SQLLower;
        // Rname may be a file name: its extension is cut off, so "sales.fr3" is looked up as the
        // caption "sales".
        std::unique_ptr<TXDS> ds = bufferedQuery(
            QStringLiteral("select output from rivletlink where ") + L + QStringLiteral("(transid) = ") + L +
                QStringLiteral("(:transid) and ") + L + QStringLiteral("(caption) = ") + L + QStringLiteral("(:caption)"),
            {stransid.toLower(), ExtractFilenameWithoutExtension(Rname.toLower())});
        if (!ds->isempty()) output = ds->fieldbyname(QStringLiteral("output"))->AsString();
        ds->close();
    } catch (const Exception& e) {
        trace(QStringLiteral("Error while executing GetReportFileExt : ") + e.Message());
        return QString();
    }
    return u'.' + outputExtension(output);
}
