// TMvProvider: the structure save (the head row of a metadata table with its stamps, the document
// in props, the cache and side files of the definition) and the existence probe.
//
// One save, in order: the refused name, the side files of a form, the document's marks (name,
// caption, stamps, page attributes), then the rows in one transaction: the definition's rows are
// deleted, the new head row is written, and the document goes into props (a compressed blob for
// tstructs, text elsewhere, continuation rows past 30,000 bytes). Only after the rows are stored
// is the cache refreshed and servertime set; a failure leaves the old rows and no cache file of
// the unsaved document.
#include "uMvProvider.h"

#include <QDir>
#include <QFile>

#include "RtlExceptions.h"
#include "UiServices.h"
#include "uCompress.h"
#include "uDBManager.h"
#include "uXDS.h"

struct TMvProvider::SaveRequest {
    enum Form { Plain, User, UserTransid, Purpose };
    Form form = Plain;
    QString sname, name, caption, uname, transid;
    bool UpdSrcDate = false;

    bool perUser() const { return form != Plain; }
    QString routine() const {
        switch (form) {
        case Plain: return QStringLiteral("SetStructure");
        case User: return QStringLiteral("SetStructure(Overload with 6 params)");
        case UserTransid:
        case Purpose: return QStringLiteral("SetStructure(Overload with 7 params)");
        }
        return QString();
    }
    // Names after name and caption were completed.
    QString cacheFile() const {
        switch (form) {
        case Plain: return TMvProvider::StructureFileName(name + u'.' + sname);
        case User:
        case UserTransid: return TMvProvider::StructureFileName(name + u'.' + sname + u'.' + uname);
        case Purpose: return TMvProvider::StructureFileName(name + u'.' + sname + u'.' + transid + u'.' + uname);
        }
        return QString();
    }
    QString workFile() const {
        return TMvProvider::StructureFileName(form == Purpose ? name + sname + transid + uname + QStringLiteral(".xml")
                                                              : name + QStringLiteral(".xml"));
    }
};

namespace {

const QString kTstructs = QStringLiteral("tstructs");
const QString kMvPages = QStringLiteral("mvpages");

// The files other parts of the system derive from a form and keep beside its cache file:
// <name>.res, .cls, .pfx, .agf and <name>_*.cds, matched without regard to letter case (the
// folder is shared with programs on file systems that ignore it) and never as a pattern, so that
// a name holding "*" or "?" removes nothing else.
void deleteSideFiles(const QString& folder, const QString& name) {
    const QString base = name.toLower();
    const QStringList exact = {base + QStringLiteral(".res"), base + QStringLiteral(".cls"),
                               base + QStringLiteral(".pfx"), base + QStringLiteral(".agf")};
    const QString cdsHead = base + u'_';
    for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString lower = f.toLower();
        if (exact.contains(lower) || (lower.startsWith(cdsHead) && lower.endsWith(QStringLiteral(".cds"))))
            QFile::remove(folder + f);
    }
}

}  // namespace

void TMvProvider::SetStructure(const QString& sname, const QString& name, const QString& caption, XmlDocument& xml,
                               bool UpdSrcDate) {
    saveStructure({SaveRequest::Plain, sname, name, caption, QString(), QString(), UpdSrcDate}, xml);
}

void TMvProvider::SetStructure(const QString& sname, const QString& name, const QString& caption,
                               const QString& uname, XmlDocument& xml, bool UpdSrcDate) {
    saveStructure({SaveRequest::User, sname, name, caption, uname, QString(), UpdSrcDate}, xml);
}

void TMvProvider::SetStructure(const QString& sname, const QString& name, const QString& caption,
                               const QString& uname, const QString& transid, XmlDocument& xml, bool UpdSrcDate) {
    saveStructure({SaveRequest::UserTransid, sname, name, caption, uname, transid, UpdSrcDate}, xml);
}

void TMvProvider::SetStructure(const QString& sname, const QString& name, const QString& caption,
                               const QString& uname, const QString& transid, const QString& purpose,
                               XmlDocument& xml) {
    Q_UNUSED(purpose);
    saveStructure({SaveRequest::Purpose, sname, name, caption, uname, transid, false}, xml);
}

bool TMvProvider::IsStructExists(const QString& sname, const QString& wcond) {
    CreatedOn.clear();
    CreatedBy.clear();
    ImportedOn.clear();
    ImportedBy.clear();
    RequireIdentifier(sname, QStringLiteral("table"));
    // A buffered dataset of its own: forcds keeps its unbuffered statements.
    std::unique_ptr<TXDS> probe(dbm->GetXDS());
    probe->SetClientDatasetMode(true);
    probe->CDS->CommandText = QStringLiteral("select createdon, createdby, importedon, importedby from ") + sname +
                              QStringLiteral(" where ") + wcond;
    probe->open();
    const bool found = !probe->isempty();
    if (found) {
        CreatedOn = probe->fieldbyname(QStringLiteral("createdon"))->AsString();
        CreatedBy = probe->fieldbyname(QStringLiteral("createdby"))->AsString();
        ImportedOn = probe->fieldbyname(QStringLiteral("importedon"))->AsString();
        ImportedBy = probe->fieldbyname(QStringLiteral("importedby"))->AsString();
    }
    probe->close();
    return found;
}

void TMvProvider::storeCacheFile(XmlDocument& doc, const QString& workFile, const QString& cacheFile) {
    doc.SaveToFile(workFile);
    TCompress().CompressFile(workFile, cacheFile);
    if (QFile::exists(workFile) && QFile::exists(cacheFile)) QFile::remove(workFile);
}

void TMvProvider::saveStructure(const SaveRequest& req, XmlDocument& xml) {
    SaveRequest r = req;
    servertime.clear();
    RequireIdentifier(r.sname, QStringLiteral("table"));
    if (r.name.toLower() == u"resource") {
        Ui().ShowMessage(QStringLiteral("Resource is an reserved word..Use another name to save the structure.."));
        return;
    }
    XmlNode root = xml.DocumentElement();
    if (!root) throw Exception(QStringLiteral("The structure document has no root element"));

    const QString folder = StructureCacheFolder();
    if (r.form == SaveRequest::Plain && r.sname == kTstructs) deleteSideFiles(folder, r.name);
    if (root.HasAttribute(QStringLiteral("readonly"))) root.SetAttribute(QStringLiteral("readonly"), QString());

    if (gf().RemoteLogin) {
        const QString answer = RemoteSetStructure(r.sname, r.name, r.caption, r.perUser() ? r.uname : QString(), xml);
        // An answer other than "done" and the stored time is a save that did not happen.
        if (!answer.startsWith(u"done"))
            throw Exception(answer.isEmpty() ? QStringLiteral("The service did not save the structure") : answer);
        if (r.name.isEmpty()) r.name = r.caption.left(15);
        else if (r.caption.isEmpty()) r.caption = r.name;
        root.SetAttribute(QStringLiteral("updatedon"), answer.mid(4));
        root.SetAttribute(QStringLiteral("name"), r.name);
        root.SetAttribute(QStringLiteral("caption"), r.caption);
        if (r.sname == kTstructs) root.SetAttribute(QStringLiteral("pform"), QStringLiteral("yes"));
        if (r.name == u"pageorder") return;
        if (r.sname == kMvPages && root.Attribute(QStringLiteral("ordno")).isEmpty()) return;
        storeCacheFile(xml, folder + r.workFile(), folder + r.cacheFile());
        return;
    }

    // Name and caption complete each other; the key is the name, or the caption when both were empty.
    if (r.name.isEmpty()) r.name = r.caption.left(15);
    else if (r.caption.isEmpty()) r.caption = r.name;
    QString cond = r.name.isEmpty() ? QStringLiteral("caption=") + QuotedValue(r.caption)
                                    : QStringLiteral("name=") + QuotedValue(r.name);
    if (r.perUser()) cond += QStringLiteral("and username=") + QuotedValue(r.uname);
    if (r.form == SaveRequest::Purpose) cond += QStringLiteral(" and transid =") + QuotedValue(r.transid);

    const bool exists = IsStructExists(r.sname, cond);
    const QString stamp = gf().ConvertToDBDateTime(dbm->Connection->DbType, dbm->GetServerDateTime());
    const QString user = gf().username;
    getupdtime = stamp;

    const auto attr = [&root](const char* n) { return root.Attribute(QString::fromLatin1(n)); };
    const auto setAttr = [&root](const char* n, const QString& v) { root.SetAttribute(QString::fromLatin1(n), v); };
    setAttr("name", r.name);
    setAttr("caption", r.caption);
    if (r.perUser()) setAttr("type", QStringLiteral("lview"));
    if (r.UpdSrcDate) {
        setAttr("importedon", stamp);
        setAttr("importedby", user);
        if (exists) {
            setAttr("createdon", CreatedOn);
            setAttr("createdby", CreatedBy);
        }
    } else {
        if (!exists) {
            setAttr("createdon", stamp);
            setAttr("createdby", user);
            setAttr("importedon", QString());
            setAttr("importedby", QString());
        }
        setAttr("updatedon", stamp);
        setAttr("updatedby", user);
    }

    // A page saved again keeps its place in the menu: the row's attributes go into the document.
    bool pageExisted = false;
    if (r.form == SaveRequest::Plain && r.sname == kMvPages) {
        q->close();
        q->SetSqlText(QStringLiteral("select type,parent,ordno,levelno,img,visible from ") + r.sname +
                      QStringLiteral(" where ") + cond);
        q->open();
        if (!q->isempty()) {
            for (const char* c : {"img", "visible", "type", "ordno", "levelno", "parent"})
                setAttr(c, q->fieldbyname(QString::fromLatin1(c))->AsString());
            pageExisted = true;
        }
    }

    const QString cacheFile = folder + r.cacheFile();
    const QString workFile = folder + r.workFile();
    if (gf().structSetTo != u"folder") {
        QString memoFile;
        bool wroteTstructsCache = false;
        try {
            inTransaction(r.routine(), [&] {
                q->close();
                q->SetSqlText(QStringLiteral("delete from ") + r.sname + QStringLiteral(" where ") + cond);
                q->execsql();

                x->Submit(QStringLiteral("caption"), r.caption, QStringLiteral("c"));
                x->Submit(QStringLiteral("name"), r.name, QStringLiteral("c"));
                if (r.form != SaveRequest::Plain && r.form != SaveRequest::User)
                    x->Submit(QStringLiteral("transid"), r.transid, QStringLiteral("c"));
                if (r.perUser()) x->Submit(QStringLiteral("username"), r.uname, QStringLiteral("c"));
                x->Submit(QStringLiteral("blobno"), QStringLiteral("1"), QStringLiteral("n"));
                const auto submit = [this](const char* column, const QString& value) {
                    x->Submit(QString::fromLatin1(column), value, QStringLiteral("c"));
                };
                if (r.UpdSrcDate) {
                    submit("createdon", exists ? CreatedOn : attr("createdon"));
                    submit("createdby", exists ? CreatedBy : attr("createdby"));
                    submit("updatedon", attr("updatedon"));
                    submit("updatedby", attr("updatedby"));
                    submit("importedon", stamp);
                    submit("importedby", user);
                } else {
                    if (!exists) {
                        submit("createdon", stamp);
                        submit("createdby", user);
                    } else {
                        submit("createdon", attr("createdon"));
                        submit("createdby", attr("createdby"));
                        submit("importedon", ImportedOn);
                        submit("importedby", ImportedBy);
                    }
                    submit("updatedon", stamp);
                    submit("updatedby", user);
                }
                if (r.sname == kTstructs && root.HasAttribute(QStringLiteral("wflow")))
                    submit("workflow", attr("wflow"));
                if (pageExisted) {
                    for (const char* c : {"img", "visible", "type", "parent"}) submit(c, attr(c));
                    for (const char* c : {"ordno", "levelno"})
                        if (!attr(c).isEmpty()) x->Submit(QString::fromLatin1(c), attr(c), QStringLiteral("n"));
                }
                x->AddOrEdit(r.sname, cond);

                if (r.form == SaveRequest::Plain && r.sname == kTstructs) {
                    // The compressed cache file is the stored blob itself.
                    wroteTstructsCache = true;
                    storeCacheFile(xml, workFile, cacheFile);
                    dbm->WriteBlob(QStringLiteral("props"), r.sname, cond, cacheFile);
                } else {
                    memoFile = gf().StartPath + QStringLiteral("temp/xmlmemo") + gf().GetNumber();
                    if (r.perUser()) s = memoFile;
                    xml.SaveToFile(memoFile);
                    dbm->WriteMemo(QStringLiteral("props"), r.sname, cond, memoFile);
                    QFile::remove(memoFile);
                }
            });
        } catch (const Exception&) {
            // The old rows stand: nothing of the unsaved document may be served from the cache.
            if (wroteTstructsCache) QFile::remove(cacheFile);
            QFile::remove(workFile);
            if (!memoFile.isEmpty()) QFile::remove(memoFile);
            throw;
        }
    }
    servertime = stamp;

    const bool cached = r.name != u"pageorder" &&
                        (r.perUser() || (r.sname != kTstructs && !(r.sname == kMvPages && !pageExisted)));
    if (cached) {
        try {
            storeCacheFile(xml, workFile, cacheFile);
        } catch (const Exception& e) {
            // The rows are saved; a cache file that could not be renewed must not serve the old one.
            QFile::remove(cacheFile);
            QFile::remove(workFile);
            logError(r.routine(), e.Message());
        }
    }
}
