// TMvProvider: the structure read from the metadata tables and the local structure cache under
// "Structures/<AppName>/" of the start folder.
#include "uMvProvider.h"

#include <QDir>
#include <QFile>

#include "RtlExceptions.h"
#include "RtlStreams.h"
#include "UiServices.h"
#include "uCompress.h"
#include "uDBManager.h"
#include "uXDS.h"

// Carries one request through the cache, server and database steps, so that they agree on its file
// names and conditions. The GetStructure overloads fill it by position, so the order of the
// members must not change without them.
struct TMvProvider::StructRequest {
    enum Form { Plain, User, UserTransid };
    Form form = Plain;
    QString sname, name, caption, purpose, uname, transid;

    bool perUser() const { return form != Plain; }
    // The cache file and the work file, inside the cache folder.
    QString cacheFile() const {
        // For name "Inv" in "iviews" the file is "inv.iviews", for user "Ann" it is
        // "inv.iviews.ann", and with transid "t1" it is "inv.iviews.t1.ann".
        switch (form) {
        case Plain: return TMvProvider::StructureFileName(name + u'.' + sname);
        case User: return TMvProvider::StructureFileName(name + u'.' + sname + u'.' + uname);
        default: return TMvProvider::StructureFileName(name + u'.' + sname + u'.' + transid + u'.' + uname);
        }
    }
    QString workFile() const {
        // Except for the transid form, the name alone makes the file, so structures of the same
        // name in different tables share it. It must therefore not outlive a single read or write.
        return TMvProvider::StructureFileName(form == UserTransid ? name + sname + uname + transid + QStringLiteral(".xml")
                                                                  : name + QStringLiteral(".xml"));
    }
    // The tables whose missing definition is an error.
    bool mustExist() const {
        // A missing lviews definition is an error only in a per-user request; a plain one gets an
        // empty root.
        return sname == u"tstructs" || sname == u"iviews" || (perUser() && sname == u"lviews");
    }
};

namespace {

// Structures from this table fill the GetPage and Page members, those from other tables
// GetStructName and GetStructCaption.
const QString kMvPages = QStringLiteral("mvpages");

// A file that does not exist is no error here, so the failure paths can call this without knowing
// how far the work got.
void removeFile(const QString& path) { QFile::remove(path); }

TXmlDoc documentFrom(const QString& text) {
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(text);
    return doc;
}

}  // namespace

QString TMvProvider::StructureFileName(const QString& fileName) {
    // The folder is shared with programs that see it through a file system that ignores letter
    // case and trailing dots: one spelling per structure keeps a save, a read and a delete on
    // the same file.
    QString n = fileName.toLower();
    while (n.endsWith(u'.')) n.chop(1);
    // "INV.tstructs.." and "inv.tstructs" both come out as "inv.tstructs". Only the file name is
    // treated this way; the folder keeps its spelling.
    return n;
}

// With StartPath "C:\app" and AppName "demo" the result is "C:/app/Structures/demo/". An empty
// StartPath gives a path relative to the current folder. The closing slash lets callers append a
// file name directly.
QString TMvProvider::StructureCacheFolder() const {
    QString start = gf().StartPath;
    start.replace(u'\\', u'/');
    if (!start.isEmpty() && !start.endsWith(u'/')) start += u'/';
    return start + QStringLiteral("Structures/") + gf().AppName + u'/';
}

// Returns a complete SQL literal including the outer quotes, so callers add none: O'Brien becomes
// 'O''Brien'.
QString TMvProvider::QuotedValue(const QString& value) const {
    QString v = value;
    v.replace(u'\'', QStringLiteral("''"));
    // MySQL and MariaDB read a backslash inside a literal as an escape: doubled, it stays itself
    // and cannot end the literal early.
    if (dbm->Connection && dialect() == SqlDialect::MySql) v.replace(u'\\', QStringLiteral("\\\\"));
    return u'\'' + v + u'\'';
}

// The plain form: the database is searched by name alone, and the cache is consulted only in run
// mode.
TXmlDoc TMvProvider::GetStructure(const QString& sname, const QString& name, const QString& caption,
                                  const QString& purpose) {
    return readStructure({StructRequest::Plain, sname, name, caption, purpose, QString(), QString()});
}

TXmlDoc TMvProvider::GetStructure(const QString& sname, const QString& name, const QString& caption,
                                  const QString& purpose, const QString& uname) {
    return readStructure({StructRequest::User, sname, name, caption, purpose, uname, QString()});
}

// The transid narrows both the cache file name and the first database search; the fallback to user
// "all" ignores it.
TXmlDoc TMvProvider::GetStructure(const QString& sname, const QString& name, const QString& caption,
                                  const QString& purpose, const QString& uname, const QString& transid) {
    return readStructure({StructRequest::UserTransid, sname, name, caption, purpose, uname, transid});
}

// Does not return, so the code after a call runs only when the structure was not required.
void TMvProvider::raiseNotAvailable(const QString& sname, const QString& name) const {
    throw Exception(sname + QStringLiteral(" [") + name + QStringLiteral("] is not available..."));
}

// Tries the sources in order: the remote service alone for a remote login, otherwise the cache,
// then the page order, the structure server or the database. What did not come from the cache is
// offered to writeCache. An empty name shows a message and gives null.
TXmlDoc TMvProvider::readStructure(const StructRequest& r) {
    // Reset first, so it is true afterwards only when this request was served from the cache.
    readlocal = false;
    if (r.name.isEmpty()) {
        Ui().ShowMessage(QStringLiteral("Name not found... -") + r.caption + QStringLiteral(" - ") + r.sname);
        return nullptr;
    }
    if (gf().RemoteLogin) {
        TXmlDoc doc = RemoteGetStructure(r.sname, r.name, r.caption, r.purpose,
                                         r.form == StructRequest::Plain ? QString() : r.uname);
        if (!doc) return doc;
        XmlNode root = doc->DocumentElement();
        root.SetAttribute(QStringLiteral("updusername"), QString());
        GetStructName = root.Attribute(QStringLiteral("name")).trimmed();
        GetStructCaption = root.Attribute(QStringLiteral("caption")).trimmed();
        if (r.sname == u"printprops" && (root.HasChildNodes() || r.name == u"pageorder" || r.name == u"template")) {
            QString file = root.Attribute(QStringLiteral("filename"));
            // Keeps the part after the last slash of either kind: "C:\t\inv.doc" becomes
            // "inv.doc". Without a slash lastIndexOf gives -1, the start is 0 and the whole name
            // stays.
            file = file.mid(std::max(file.lastIndexOf(u'\\'), file.lastIndexOf(u'/')) + 1);
            if (!file.isEmpty()) GetPrintTemplate(r.sname, r.name, file);
        }
        return doc;
    }

    TXmlDoc doc;
    // Outside run mode a plain request skips the cache and goes to its source each time, so it
    // sees a changed definition at once.
    if (r.perUser() || gf().RunMode) doc = readCache(r);
    if (!doc) {
        if (r.name == u"pageorder") {
            doc = GetPageOrderXML();
        } else if (gf().structGetFrom == u"folder") {
            doc = readStructureServer(r);
        } else {
            doc = readDatabase(r);
        }
        // The document is dereferenced without a test, so each source above has to deliver one or
        // raise.
        writeCache(r, *doc);
    }
    return doc;
}

TXmlDoc TMvProvider::readStructureServer(const StructRequest& r) {
    // Without an address nothing is sent; the caller gets an empty root, as if the structure had
    // no content.
    if (gf().structURL.trimmed().isEmpty()) return documentFrom(QStringLiteral("<root></root>"));
    newRequest(xml, {{QStringLiteral("sname"), r.sname},
                     {QStringLiteral("name"), r.name},
                     {QStringLiteral("caption"), r.caption},
                     {QStringLiteral("uname"), r.perUser() ? r.uname : QString()}});
    RequestOptions o;
    o.structureServer = true;
    s = send(QStringLiteral("GetStructure"), *xml, o);
    splitAnswer(false);
    TXmlDoc doc = answerDocument(s);
    // Only an answer that begins with exactly this text counts as not found; a root with
    // attributes or children is taken as a structure.
    const bool none = s.startsWith(QStringLiteral("<root/>"));
    const XmlNode root = doc->DocumentElement();
    if (r.sname == kMvPages) {
        // Cleared before the test, so a page that was not found does not leave these values of the
        // previous page behind.
        GetPageName.clear();
        GetPageCaption.clear();
        GetPageImg.clear();
        GetPageVisible.clear();
        if (!none) takePageFields(root, root.Attribute(QStringLiteral("name")), !r.perUser());
    } else if (none) {
        if (r.mustExist()) raiseNotAvailable(r.sname, r.name);
    } else {
        GetStructName = root.Attribute(QStringLiteral("name"));
        GetStructCaption = root.Attribute(QStringLiteral("caption")).trimmed();
    }
    return doc;
}

// Copies the page attributes into the members callers read after GetStructure. The name is passed
// in because a cache read uses the requested name and a server read the one in the answer. Without
// withFormType, PageFormType keeps its earlier value.
void TMvProvider::takePageFields(const XmlNode& root, const QString& name, bool withFormType) {
    GetPageName = name;
    GetPageCaption = root.Attribute(QStringLiteral("caption"));
    GetPageImg = root.Attribute(QStringLiteral("img"));
    GetPageVisible = root.Attribute(QStringLiteral("visible"));
    PageType = root.Attribute(QStringLiteral("type"));
    PageOrdNo = root.Attribute(QStringLiteral("ordno"));
    PageLevelNo = root.Attribute(QStringLiteral("levelno"));
    PageParent = root.Attribute(QStringLiteral("parent"));
    if (withFormType) PageFormType = root.Attribute(QStringLiteral("pgtype"));
}

// Returns null both for a missing file and for a damaged one, which sends readStructure on to the
// real source.
TXmlDoc TMvProvider::readCache(const StructRequest& r) {
    const QString folder = StructureCacheFolder();
    tfile = folder + r.cacheFile();
    sfile = folder + r.workFile();
    if (!QFile::exists(tfile)) return nullptr;
    auto doc = std::make_shared<XmlDocument>();
    try {
        // The cache file is compressed, so it is unpacked into the work file, loaded, and the work
        // file removed at once.
        TCompress().DecompressFile(tfile, sfile);
        doc->LoadFromFile(sfile);
        removeFile(sfile);
    } catch (const Exception& e) {
        // A damaged cache file: nothing is served from it, and the database read replaces it.
        removeFile(sfile);
        logError(QStringLiteral("GetStructure"), e.Message());
        return nullptr;
    }
    // Set only after the document has loaded, so a damaged file does not count as a local read.
    readlocal = true;
    XmlNode root = doc->DocumentElement();
    root.SetAttribute(QStringLiteral("updusername"), QString());
    if (r.sname == kMvPages) {
        takePageFields(root, r.name, !r.perUser());
    } else {
        GetStructName = r.name;
        GetStructCaption = root.Attribute(QStringLiteral("caption")).trimmed();
    }
    return doc;
}

// Finds the row, reads its props column into a document, then lets the row's own columns overwrite
// the matching root attributes.
TXmlDoc TMvProvider::readDatabase(const StructRequest& r) {
    const QString folder = StructureCacheFolder();
    tfile = folder + r.cacheFile();
    sfile = folder + r.workFile();
    // Both sides are in lower case, the column through the SQL function named in SQLLower, so the
    // search ignores the letter case of the name.
    const QString byName = gf().SQLLower + QStringLiteral("(name)=") + QuotedValue(r.name.toLower());
    QString cond = byName;
    if (r.perUser()) cond += QStringLiteral("and username=") + QuotedValue(r.uname);
    if (r.form == StructRequest::UserTransid) cond += QStringLiteral(" and transid =") + QuotedValue(r.transid);

    // On success x stays open on the found row, because the column reads near the end still need
    // it.
    const auto openWith = [this, &r](const QString& condition) {
        x->close();
        x->SetSqlText(QStringLiteral("select * from ") + r.sname + QStringLiteral(" where ") + condition);
        x->open();
        return !x->isempty();
    };
    bool found = openWith(cond);
    // A user without a row of their own gets the one stored for "all". cond is replaced as well,
    // so the props read below comes from the same row.
    if (!found && r.perUser()) {
        cond = byName + QStringLiteral("and username=") + QuotedValue(QStringLiteral("all"));
        found = openWith(cond);
    }
    if (!found) {
        GetPageName.clear();
        GetPageCaption.clear();
        GetPageImg.clear();
        GetPageVisible.clear();
        x->close();
        if (r.mustExist()) raiseNotAvailable(r.sname, r.name);
        // This root has no children, so writeCache normally stores nothing and the next request
        // asks the database again.
        return documentFrom(QStringLiteral("<root/>"));
    }

    TXmlDoc doc = documentFrom(QStringLiteral("<root></root>"));
    // Without a work file the document stays the empty root. The file is removed after loading and
    // also when loading fails, before the error goes on.
    const auto loadWorkFile = [this, &doc] {
        if (!QFile::exists(sfile)) return;
        try {
            doc->LoadFromFile(sfile);
        } catch (...) {
            removeFile(sfile);
            throw;
        }
        removeFile(sfile);
        doc->DocumentElement().SetAttribute(QStringLiteral("updusername"), QString());
    };
    if (!r.perUser() && r.sname == u"tstructs") {
        // The stored large object is the cache file itself.
        dbm->ReadBlob(QStringLiteral("props"), r.sname, cond, tfile);
        if (QFile::exists(tfile)) {
            try {
                TCompress().DecompressFile(tfile, sfile);
            } catch (...) {
                removeFile(sfile);
                throw;
            }
        }
        loadWorkFile();
    } else if (!r.perUser() && r.sname == u"tmp_tstructs") {
        // This column holds plain text, so it goes straight into the work file with no unpacking
        // step.
        dbm->ReadMemo(QStringLiteral("props"), r.sname, cond, sfile);
        loadWorkFile();
    } else {
        TStringStream stm;
        dbm->ReadMemo(QStringLiteral("props"), r.sname, cond, stm);
        // Blank content would not parse as XML, so it is replaced by an empty root.
        const QString text = stm.DataString().trimmed();
        doc = text.isEmpty() ? documentFrom(QStringLiteral("<root/>")) : LoadXMLFromWideString(text);
    }

    XmlNode root = doc->DocumentElement();
    const auto column = [this](const char* c) { return x->fieldbyname(QString::fromLatin1(c))->AsString(); };
    if (r.sname == kMvPages) {
        GetPageName = column("name");
        GetPageCaption = column("caption");
        GetPageImg = column("img");
        GetPageVisible = column("visible");
        PageType = column("type");
        PageOrdNo = column("ordno");
        PageLevelNo = column("levelno");
        PageParent = column("parent");
        const std::pair<const char*, QString*> attrs[] = {
            {"name", &GetPageName},   {"caption", &GetPageCaption}, {"img", &GetPageImg},
            {"visible", &GetPageVisible}, {"type", &PageType},       {"ordno", &PageOrdNo},
            {"levelno", &PageLevelNo}, {"parent", &PageParent}};
        // Written back into the document because a later cache read takes the page values from
        // these attributes and has no table row to ask.
        for (const auto& [attr, value] : attrs) root.SetAttribute(QString::fromLatin1(attr), *value);
        if (!r.perUser()) {
            PageFormType = column("pagetype");
            root.SetAttribute(QStringLiteral("pgtype"), PageFormType);
        }
    } else {
        GetStructName = column("name");
        // Not every table read here needs to have a caption column, so its presence is tested
        // before it is read.
        GetStructCaption = x->findfield(QStringLiteral("caption")) ? column("caption") : QString();
        root.SetAttribute(QStringLiteral("updusername"), QString());
        root.SetAttribute(QStringLiteral("name"), GetStructName);
        root.SetAttribute(QStringLiteral("caption"), GetStructCaption);
    }
    return doc;
}

void TMvProvider::writeCache(const StructRequest& r, XmlDocument& doc) {
    XmlNode root = doc.DocumentElement();
    // A root without children is not stored, so a definition added later is picked up. The page
    // order and the template are stored even when empty.
    if (!root.HasChildNodes() && r.name != u"pageorder" && r.name != u"template") return;
    // In a database read the stored object has already been written to the cache path, so there is
    // nothing left to compress.
    if (!r.perUser() && r.sname == u"tstructs") return;
    root.SetAttribute(QStringLiteral("updusername"), QString());
    const QString folder = StructureCacheFolder();
    tfile = folder + r.cacheFile();
    sfile = folder + r.workFile();
    // Goes through the work file because the compressor reads from a file; it is removed whether
    // or not compressing succeeds, and an error is passed on.
    doc.SaveToFile(sfile);
    try {
        TCompress().CompressFile(sfile, tfile);
    } catch (...) {
        removeFile(sfile);
        throw;
    }
    removeFile(sfile);
}
