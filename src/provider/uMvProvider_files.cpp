// TMvProvider: pictures, files and attachments between the file system and blob columns (the
// image catalogue, picture tables, attachment tables, pdfimage), picture loading, and the file
// copies of attachment folders.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "PlainFileName.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "uDBManager.h"
#include "uMvProvider.h"
#include "uXDS.h"

namespace {

const QString kTooLongLesss = QStringLiteral(
    "The file name (filepath+filename) is larger than is supported by the file system.It should have lesss than "
    "255 characters.");
const QString kTooLongLess = QStringLiteral(
    "The file name (filepath+filename) is larger than is supported by the file system.It should have less than "
    "255 characters.");

// The file name of a path whose folders may be written with "\" (a Windows path from a peer),
// "/" or a drive's ":".
QString nameWithoutFolder(const QString& path) {
    // lastIndexOf gives -1 for a missing separator, so a bare "a.pdf" is cut at 0 and comes back
    // whole, while "C:\docs\a.pdf" gives "a.pdf". A path that ends in a separator gives an empty
    // name.
    const qsizetype cut = std::max({path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'), path.lastIndexOf(u':')});
    return path.mid(cut + 1);
}

// Copies source to target, replacing an existing target; "" on success, else the reason.
QString copyOverwriting(const QString& source, const QString& target) {
    // The source is tested before the target is removed, so a missing source does not cost an
    // existing target. The removal is needed because QFile::copy refuses to overwrite. A folder is
    // not a file and is turned away here with the same reason text.
    if (!QFileInfo(source).isFile()) return QStringLiteral("The system cannot find the file specified");
    if (QFileInfo::exists(target) && !QFile::remove(target))
        return QStringLiteral("Cannot replace \"") + target + u'"';
    QFile in(source);
    if (!in.copy(target)) return in.errorString();
    return QString();
}

// For callers that need an exception: turns the reason text into an EInOutError naming both paths.
// CopyFiles calls copyOverwriting directly instead, because it continues after a failure.
void copyOrRaise(const QString& source, const QString& target) {
    const QString reason = copyOverwriting(source, target);
    if (!reason.isEmpty())
        throw EInOutError(QStringLiteral("Cannot copy \"") + source + QStringLiteral("\" to \"") + target +
                          QStringLiteral("\": ") + reason);
}

// The folder of the running executable, with a closing slash. It is separate from gf().StartPath,
// where downloaded and temporary files go.
QString programFolder() { return QCoreApplication::applicationDirPath() + u'/'; }

// The files of folder whose names match pattern (a "*" wildcard, letter case ignored), in the
// order the file system gives.
QFileInfoList matchingEntries(const QString& folder, const QString& pattern) {
    // Folders and hidden entries are in the list too, so callers that want files must test isFile.
    // Sorting is switched off, and a folder that does not exist gives an empty list.
    QDir dir(folder);
    dir.setNameFilters({pattern});
    dir.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Unsorted);
    return dir.entryInfoList();
}

}  // namespace

// ---- shared helpers ----

QString TMvProvider::RecordIdText(double recid) { return FloatToStr(recid).trimmed(); }

// Called before a name is joined to a folder or used as a file extension, so that a refused name
// ends the call by exception before the file is touched.
void TMvProvider::requireFileName(const QString& name) {
    if (!IsPlainFileName(name))
        throw Exception(QStringLiteral("Invalid file name \"") + name + u'"');
}

// Runs op between opening the transaction and Commit; an exception from op skips Commit. Values
// already submitted for the abandoned write are cleared, so that they do not end up in a later
// row. The exception is then passed on, so code after a call to inTransaction runs only when the
// unit was committed.
void TMvProvider::inTransaction(const QString& routine, const std::function<void()>& op) {
    try {
        TDBTransaction unit(*dbm);
        op();
        unit.Commit();
    } catch (const Exception& e) {
        // The guard has rolled the unit back on its way out.
        logError(routine, e.Message());
        x->ClearEdit();
        q->ClearEdit();
        throw;
    }
}

// A long value is spread over rows with the same key, numbered by blobno. If the old value took
// rows 1 to 4 and the new one needs two, rows 3 and 4 would otherwise remain as a false tail. Row
// 1 stays for the following AddOrEdit. key is a finished where condition, and the call belongs in
// the same transaction as the write.
void TMvProvider::dropContinuationRows(const QString& table, const QString& key) {
    q->close();
    q->SetSqlText(QStringLiteral("delete from ") + table + QStringLiteral(" where ") + key +
                  QStringLiteral(" and blobno>1"));
    q->execsql();
}

// ---- the image catalogue ----

void TMvProvider::SetImage(const QString& sname, const QString& name) {
    // Both checks come ahead of the remote branch, because name is joined to a local folder there
    // as well.
    RequireIdentifier(sname, QStringLiteral("table"));
    requireFileName(name);
    if (gf().RemoteLogin) {
        // The upload has to come first: it returns the name under which the peer stored the file,
        // and RemoteSetImage needs that name to find it.
        const QString stored = UploadFile(QStringLiteral("temp"), gf().StartPath + QStringLiteral("images/") + name);
        RemoteSetImage(sname, name, stored);
        return;
    }
    // The time comes from the database server and is stored as text in updatedon. For the images
    // table this is the column GetAllStructDTime compares with the last login, so storing a
    // picture puts it on the change list.
    const QString stamp = gf().ConvertToDBDateTime(dbm->Connection->DbType, dbm->GetServerDateTime());
    const QString key = QStringLiteral("name=") + QuotedValue(name);
    inTransaction(QStringLiteral("SetImage"), [&] {
        q->close();
        // The delete has no blobno condition, so the head row and its continuation rows go
        // together. The row is then added anew before WriteBlob, which is given the row's key to
        // fill its img column.
        q->SetSqlText(QStringLiteral("delete from ") + sname + QStringLiteral(" where ") + key);
        q->execsql();
        x->Submit(QStringLiteral("name"), name, QStringLiteral("c"));
        x->Submit(QStringLiteral("blobno"), QStringLiteral("1"), QStringLiteral("n"));
        x->Submit(QStringLiteral("updatedon"), stamp, QStringLiteral("c"));
        x->Submit(QStringLiteral("imgcount"), QStringLiteral("0"), QStringLiteral("n"));
        x->AddOrEdit(sname, key);
        s = gf().StartPath + QStringLiteral("images/") + name;
        dbm->WriteBlob(QStringLiteral("img"), sname, key, s);
    });
}

// Writes the picture to the images folder under gf().StartPath and returns its path; the file
// stays there. A name without a row in the table gives an empty string, which the GetImage
// overloads test for.
QString TMvProvider::DownloadImage(const QString& ImgName) {
    if (gf().RemoteLogin) return RemoteDownloadImage(ImgName);
    requireFileName(ImgName);
    const QString key = QStringLiteral("name=") + QuotedValue(ImgName);
    // The guard covers the early return for a missing row as well as exceptions from the query or
    // the blob read.
    const auto closeX = qScopeGuard([this] { x->close(); });
    x->close();
    x->SetSqlText(QStringLiteral("select * from images where ") + key);
    x->open();
    if (x->eof()) return QString();
    x->close();
    s = gf().StartPath + QStringLiteral("images/") + ImgName;
    dbm->ReadBlob(QStringLiteral("img"), QStringLiteral("images"), key, s);
    return s;
}

// Looks beside the program first and asks the database only when no file is there, so a local file
// hides a newer picture stored under the same name. A blank name or a picture found in neither
// place gives false and leaves Img as it was; an invalid name raises an exception.
bool TMvProvider::GetImage(const QString& ImgName, TBitmap& Img) {
    if (ImgName.trimmed().isEmpty()) return false;
    requireFileName(ImgName);
    const QString beside = programFolder() + QStringLiteral("images/") + ImgName;
    if (QFileInfo(beside).isFile()) {
        Img.LoadFromFile(beside);
        return true;
    }
    const QString downloaded = DownloadImage(ImgName);
    if (downloaded.isEmpty() || !QFileInfo(downloaded).isFile()) return false;
    Img.LoadFromFile(downloaded);
    return true;
}

// The same search for a picture control, but without a result: if nothing is found, the control
// keeps its present picture.
void TMvProvider::GetImage(const QString& ImgName, TImage& Img) {
    if (ImgName.trimmed().isEmpty()) return;
    requireFileName(ImgName);
    const QString beside = programFolder() + QStringLiteral("images/") + ImgName;
    if (QFileInfo(beside).isFile()) {
        Img.Picture.LoadFromFile(beside);
        return;
    }
    const QString downloaded = DownloadImage(ImgName);
    if (!downloaded.isEmpty() && QFileInfo(downloaded).isFile()) Img.Picture.LoadFromFile(downloaded);
}

// Takes a complete path and does not search the catalogue. A missing file changes nothing. The
// suffix is lowered before the test, so "logo.GIF" is animated too.
void TMvProvider::GetImage(TImage& Img, const QString& imgpath) {
    if (!QFileInfo(imgpath).isFile()) return;
    Img.Picture.LoadFromFile(imgpath);
    if (QFileInfo(imgpath).suffix().toLower() == u"gif") Img.Picture.Animate = true;
}

// ---- picture tables ----

void TMvProvider::SaveImage(const QString& sname, const QString& ftype, double recid, TImage& Img) {
    // The checks on table name and record id text serve both branches. This overload stores a
    // picture control through a temporary file, with the record id as the whole key: a record has
    // one picture in such a table.
    RequireIdentifier(sname, QStringLiteral("table"));
    const QString key = QStringLiteral("recordid=") + RecordIdText(recid);
    if (gf().RemoteLogin) {
        if (!ftype.isEmpty()) requireFileName(ftype);
        // The type becomes the file's extension, so number 57 and type "jpg" give temp/img57.jpg.
        // It is therefore checked like a file name, though it may be empty.
        const QString temp = gf().StartPath + QStringLiteral("temp/img") + gf().GetNumber() + u'.' + ftype;
        // Set up before the file is written, so the temporary file also goes when saving,
        // uploading or the remote call throws.
        const auto removeTemp = qScopeGuard([&temp] { QFile::remove(temp); });
        Img.Picture.SaveToFile(temp);
        const QString stored = UploadFile(QStringLiteral("temp"), temp);
        RemoteSaveImage(QStringLiteral("img"), sname, RecordIdText(recid), stored, ftype);
        return;
    }
    // The local file name carries no extension. The type is kept in the ftype column instead, and
    // LoadImage builds the extension from it again.
    const QString temp = gf().StartPath + QStringLiteral("temp/img") + gf().GetNumber();
    const auto removeTemp = qScopeGuard([&temp] { QFile::remove(temp); });
    inTransaction(QStringLiteral("SaveImage"), [&] {
        q->close();
        q->SetSqlText(QStringLiteral("delete from ") + sname + QStringLiteral(" where ") + key);
        q->execsql();
        x->Submit(QStringLiteral("recordid"), RecordIdText(recid), QStringLiteral("n"));
        x->Submit(QStringLiteral("blobno"), QStringLiteral("1"), QStringLiteral("n"));
        x->Submit(QStringLiteral("ftype"), ftype, QStringLiteral("c"));
        x->AddOrEdit(sname, key);
        s = temp;
        // The picture is saved inside the transaction, after the delete. If saving fails, the
        // rollback brings the record's earlier picture back.
        Img.Picture.SaveToFile(temp);
        dbm->WriteBlob(QStringLiteral("img"), sname, key, temp);
    });
}

// Here the file name is part of the key, so a record can have several pictures, and storing the
// same name again replaces that one. The folder and file name are joined without a separator, so
// foldername must end with one.
void TMvProvider::SaveImage(const QString& foldername, const QString& filename, const QString& tblname,
                            double recid) {
    RequireIdentifier(tblname, QStringLiteral("table"));
    requireFileName(filename);
    const QString key =
        QStringLiteral("filename=") + QuotedValue(filename) + QStringLiteral(" and recordid=") + RecordIdText(recid);
    inTransaction(QStringLiteral("SaveImage"), [&] {
        q->close();
        q->SetSqlText(QStringLiteral("delete from ") + tblname + QStringLiteral(" where ") + key);
        q->execsql();
        x->Submit(QStringLiteral("recordid"), RecordIdText(recid), QStringLiteral("n"));
        x->Submit(QStringLiteral("blobno"), QStringLiteral("1"), QStringLiteral("n"));
        x->Submit(QStringLiteral("filename"), filename, QStringLiteral("c"));
        x->AddOrEdit(tblname, key);
        dbm->WriteBlob(QStringLiteral("img"), tblname, key, foldername + filename);
    });
}

// Stores an existing file under another name, or with a type instead of a name. With tfile the row
// is found by file name and record id; without it by record id alone, and ftype is filled instead
// of filename. The key and the submitted columns must follow the same choice, or the row would
// lack the value it is searched by.
void TMvProvider::SaveImage(const QString& foldername, const QString& sfile, const QString& tfile,
                            const QString& tblname, const QString& ftype, double recid) {
    RequireIdentifier(tblname, QStringLiteral("table"));
    requireFileName(sfile);
    if (!tfile.isEmpty()) requireFileName(tfile);   // without a target name the row is found by its record id
    const QString source = foldername + sfile;
    const QString key = tfile.isEmpty() ? QStringLiteral("recordid=") + RecordIdText(recid)
                                        : QStringLiteral("filename=") + QuotedValue(tfile) +
                                              QStringLiteral(" and recordid=") + RecordIdText(recid);
    inTransaction(QStringLiteral("SaveImage"), [&] {
        // The row is updated in place: the pieces of an earlier, longer value go first.
        dropContinuationRows(tblname, key);
        if (!tfile.isEmpty()) x->Submit(QStringLiteral("filename"), tfile, QStringLiteral("c"));
        else x->Submit(QStringLiteral("ftype"), ftype, QStringLiteral("c"));
        x->Submit(QStringLiteral("recordid"), RecordIdText(recid), QStringLiteral("n"));
        x->Submit(QStringLiteral("blobno"), QStringLiteral("1"), QStringLiteral("n"));
        x->AddOrEdit(tblname, key);
        dbm->WriteBlob(QStringLiteral("img"), tblname, key, source);
    });
}

// Copies between folders without touching the database. Both folders must end with a separator.
// Invalid names, long paths and copy errors all pass through the catch block: the plain reason is
// logged, and the caller gets it with the common prefix.
void TMvProvider::SaveImage(const QString& sFolderName, const QString& sFileName, const QString& tFolderName,
                            const QString& tFileName) {
    try {
        requireFileName(sFileName);
        requireFileName(tFileName);
        const QString target = tFolderName + tFileName;
        // The limit applies to folder and name together: 255 characters pass, 256 are refused
        // before an existing target is removed.
        if (target.size() > 255) throw EInOutError(kTooLongLesss);
        const QString reason = copyOverwriting(sFolderName + sFileName, target);
        if (!reason.isEmpty()) throw EInOutError(reason);
    } catch (const Exception& e) {
        logError(QStringLiteral("SaveImage"), e.Message());
        throw Exception(QStringLiteral("Error in storing file sFileName. ") + e.Message());
    }
}

// Reads the type first, because the temporary file needs it as its extension, then fetches the
// blob and loads it. Without a row, Img and GetImgExtn stay unchanged. After a row was found,
// GetImgExtn holds the type for the caller, even if the picture itself is empty.
void TMvProvider::LoadImage(const QString& sname, double recid, TImage& Img) {
    RequireIdentifier(sname, QStringLiteral("table"));
    const QString key = QStringLiteral("recordid=") + RecordIdText(recid);
    {
        std::unique_ptr<TXDS> probe(dbm->GetXDS());
        probe->SetClientDatasetMode(true);
        probe->CDS->CommandText = QStringLiteral("select ftype from ") + sname + QStringLiteral(" where ") + key;
        probe->open();
        if (probe->isempty()) return;
        GetImgExtn = probe->fieldbyname(QStringLiteral("ftype"))->AsString().trimmed();
        probe->close();
    }
    // The extension names the picture's format: it must not reach out of the temporary folder.
    if (!GetImgExtn.isEmpty()) requireFileName(GetImgExtn);
    if (gf().RemoteLogin) {
        // The service names its copy of the picture; only that name is used here.
        const QString n = RemoteReadBlob(QStringLiteral("img"), sname, key);
        if (n.isEmpty()) return;
        requireFileName(n);
        const QString fetched = gf().StartPath + QStringLiteral("temp/") + n;
        const QString temp = fetched + u'.' + GetImgExtn;
        // Both names are removed on the way out, since the file may have either one, depending on
        // whether the rename took place. Removing a name that does not exist does no harm.
        const auto removeTemp = qScopeGuard([&] {
            QFile::remove(fetched);
            QFile::remove(temp);
        });
        DownLoadFile(QStringLiteral("molvar\\") + gf().SessionId + u'\\' + n, fetched);
        // QFile::rename does not overwrite, so a leftover file with the target name would make it
        // fail. With the name "img7" and the type "bmp", temp/img7 becomes temp/img7.bmp.
        QFile::remove(temp);
        if (QFile::rename(fetched, temp) && QFileInfo(temp).size() > 0) Img.Picture.LoadFromFile(temp);
        return;
    }
    const QString temp = gf().StartPath + QStringLiteral("temp/img") + gf().GetNumber() + u'.' + GetImgExtn;
    s = temp;
    const auto removeTemp = qScopeGuard([&temp] { QFile::remove(temp); });
    dbm->ReadBlob(QStringLiteral("img"), sname, key, temp);
    // An empty or missing file means there is no stored picture, and the control then keeps what
    // it shows.
    if (QFileInfo(temp).isFile() && QFileInfo(temp).size() > 0) Img.Picture.LoadFromFile(temp);
}

// Finds the picture by record id with an unknown extension. The dot is part of the pattern, so
// "12.*" matches 12.jpg but not 123.jpg. With both 12.bmp and 12.jpg present, each is loaded in
// turn and the last one listed stays, along with its extension in GetImgExtn.
void TMvProvider::LoadImage(const QString& MvrImgPath, const QString& recid, TImage& Img) {
    requireFileName(recid);
    for (const QFileInfo& match : matchingEntries(MvrImgPath, recid + QStringLiteral(".*"))) {
        if (!match.isFile()) continue;
        GetImgExtn = match.suffix();
        Img.Picture.LoadFromFile(MvrImgPath + u'/' + match.fileName());
    }
}

// FileName is a path without its extension: "pics/logo" finds pics/logo.png, loads it and leaves
// "png" in GetImgExtn. If nothing matches, both the control and GetImgExtn keep their values.
void TMvProvider::LoadImage(const QString& FileName, TImage& Img) {
    const QFileInfo info(FileName);
    for (const QFileInfo& match : matchingEntries(info.path(), info.fileName() + QStringLiteral(".*"))) {
        if (!match.isFile()) continue;
        const QString extension = u'.' + match.suffix();
        Img.Picture.LoadFromFile(FileName + extension);
        GetImgExtn = extension.mid(1);
    }
}

// ---- attachments ----

void TMvProvider::SetAttachments(const QString& sname, const QString& recordid, const QString& filename) {
    // The remote branch hands over the file name exactly as it came; splitting off the folder
    // below applies to local storage only.
    if (gf().RemoteLogin) {
        RemoteSetAttachments(sname, recordid, filename);
        return;
    }
    RequireIdentifier(sname, QStringLiteral("table"));
    const QString name = nameWithoutFolder(filename);
    // The key value joins record and bare file name, as in "17-offer.pdf". A record can so have
    // many attachments, and attaching the same name again replaces the earlier content. The
    // submitted recid must be built the same way, or WriteBlob would not find the row.
    const QString key = QStringLiteral("recid =") + QuotedValue(recordid + u'-' + name);
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    inTransaction(QStringLiteral("SetAttachments"), [&] {
        dropContinuationRows(sname, key);
        ds->Submit(QStringLiteral("recordid"), recordid, QStringLiteral("c"));
        ds->Submit(QStringLiteral("recid"), recordid + u'-' + name, QStringLiteral("c"));
        ds->Submit(QStringLiteral("filename"), name, QStringLiteral("c"));
        ds->Submit(QStringLiteral("blobno"), QStringLiteral("1"), QStringLiteral("n"));
        ds->AddOrEdit(sname, key);
        // The full path is needed here to read the file, while the row holds just the bare name.
        dbm->WriteBlob(QStringLiteral("template"), sname, key, filename);
    });
}

// Separates the file to read (sfile) from the name to store (tfile), which goes into the key
// without having its folder cut off. With a remote login it returns without storing anything.
void TMvProvider::SetAttachments(const QString& sname, const QString& sfile, const QString& tfile, double recordid,
                                 bool HugeBlob) {
    if (gf().RemoteLogin) return;
    RequireIdentifier(sname, QStringLiteral("table"));
    const QString id = RecordIdText(recordid);
    const QString keyValue = id + u'-' + tfile;
    const QString key = QStringLiteral("recid =") + QuotedValue(keyValue);
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    inTransaction(QStringLiteral("SetAttachments"), [&] {
        dropContinuationRows(sname, key);
        ds->Submit(QStringLiteral("recordid"), id, QStringLiteral("c"));
        ds->Submit(QStringLiteral("recid"), keyValue, QStringLiteral("c"));
        ds->Submit(QStringLiteral("filename"), tfile, QStringLiteral("c"));
        ds->Submit(QStringLiteral("blobno"), QStringLiteral("1"), QStringLiteral("n"));
        ds->AddOrEdit(sname, key);
        dbm->WriteBlob(QStringLiteral("template"), sname, key, sfile);
    });
}

// Stores the attachment as a file instead of a row: record 17 and "offer.pdf" give "17-offer.pdf"
// in MvrAttTransPath, which must end with a separator. The folder overload of DeleteAttachments
// finds its files by this "17-" prefix. It does nothing with a remote login.
void TMvProvider::SetAttachments(const QString& Filename, const QString& MvrAttTransPath, double Recordid) {
    if (gf().RemoteLogin) return;
    copyOrRaise(Filename, MvrAttTransPath + RecordIdText(Recordid) + u'-' + nameWithoutFolder(Filename));
}

// Takes the target name as given and adds no record id. An existing target is replaced, and a
// failed copy raises EInOutError.
void TMvProvider::SetAttachments(const QString& sFolderName, const QString& sFileName, const QString& tFolderName,
                                 const QString& tFileName) {
    requireFileName(sFileName);
    requireFileName(tFileName);
    copyOrRaise(sFolderName + sFileName, tFolderName + tFileName);
}

QString TMvProvider::ViewAttachment(const QString& sname, const QString& recordid, const QString& filename) {
    if (gf().RemoteLogin) return RemoteViewAttachment(sname, recordid, filename);
    RequireIdentifier(sname, QStringLiteral("table"));
    // The name becomes part of the path below the temporary folder, so it is checked before the
    // target is built. The row is searched without regard to case, but the file on disk keeps the
    // caller's spelling.
    requireFileName(filename);
    const QString target = gf().StartPath + QStringLiteral("temp/") + filename;
    const QString where = QStringLiteral("Recordid=") + QuotedValue(recordid) + QStringLiteral("and ") + gf().SQLLower +
                          QStringLiteral("(filename)=") + QuotedValue(filename.toLower());
    dbm->ReadBlob(QStringLiteral("template"), sname, where, target);
    return target;
}

// Removes all attachments of the record, including continuation rows, since there is no blobno
// condition. The id is passed as a numeric parameter instead of being written into the text.
void TMvProvider::DeleteAttachments(const QString& TblName, double Recid) {
    RequireIdentifier(TblName, QStringLiteral("table"));
    ExecSQL(QStringLiteral("delete from ") + TblName + QStringLiteral(" where recordid = :recid"), RecordIdText(Recid),
            QStringLiteral("n"), false);
}

void TMvProvider::DeleteAttachments(const QString& MvrAttPath, const QString& TransType, double Recid) {
    requireFileName(TransType);
    const QString folder = MvrAttPath + u'/' + TransType;
    // Only the record's own copies: names that begin with "<id>-".
    for (const QFileInfo& match : matchingEntries(folder, RecordIdText(Recid) + QStringLiteral("-*")))
        if (match.isFile()) QFile::remove(match.filePath());
}

void TMvProvider::SavePDFImages(const QString& imgname, const QString& pdfname, const QString& filename) {
    if (gf().RemoteLogin) {
        // The local file stays.
        RemoteSavePDFImages(imgname, pdfname, UploadFile(QStringLiteral("temp"), filename));
        return;
    }
    const QString lower = gf().SQLLower;
    // Both names are lowered on both sides, so "Logo" and "logo" address the same row, while the
    // submitted columns keep the spelling given.
    const QString key = lower + QStringLiteral("(pdfname)=") + QuotedValue(pdfname.toLower()) + QStringLiteral(" and ") +
                        lower + QStringLiteral("(name)=") + QuotedValue(imgname.toLower());
    q->close();
    inTransaction(QStringLiteral("SavePDFImages"), [&] {
        q->Submit(QStringLiteral("name"), imgname, QStringLiteral("c"));
        q->Submit(QStringLiteral("pdfname"), pdfname, QStringLiteral("c"));
        q->AddOrEdit(QStringLiteral("pdfimage"), key);
        dbm->WriteBlob(QStringLiteral("img"), QStringLiteral("pdfimage"), key, filename);
    });
    // Reached only after the commit. If storing fails, the exception leaves before this line and
    // the local file is still there for another attempt.
    QFile::remove(filename);
}

// ---- folders ----

void TMvProvider::CopyFiles(const QString& sFolder, const QString& tFolder) {
    // Copies one level: a subfolder is listed too, but copyOverwriting refuses it, and it ends up
    // in the trace as not copied. Such failures do not stop the loop, so the caller learns of them
    // only from the trace or the debug log.
    for (const QFileInfo& entry : matchingEntries(sFolder, QStringLiteral("*"))) {
        const QString source = sFolder + u'/' + entry.fileName();
        const QString target = tFolder + u'/' + entry.fileName();
        // In contrast to a failed copy, a path of more than 255 characters ends the whole run by
        // exception. Files copied before it stay in the target folder.
        if (target.size() > 255) throw EInOutError(kTooLongLess);
        const QString reason = copyOverwriting(source, target);
        if (reason.isEmpty()) continue;
        const QString line = source + QStringLiteral(" file is not copied to ") + target;
        trace(line);
        trace(QStringLiteral("Error : ") + reason);
        // The debug log may be absent, so it is tested before use; the trace gets both lines
        // either way.
        if (gf().DoDebug) {
            gf().DoDebug->Log(line);
            gf().DoDebug->Log(QStringLiteral("CopyFiles Error : ") + reason);
        }
    }
}

// Cuts the last extension and keeps the folder: "docs\a.b.pdf" becomes "docs\a.b".
QString TMvProvider::ExtractFilenameWithoutExtension(const QString& FRfileName) {
    const qsizetype folderEnd = std::max({FRfileName.lastIndexOf(u'\\'), FRfileName.lastIndexOf(u'/'),
                                          FRfileName.lastIndexOf(u':')});
    const qsizetype dot = FRfileName.lastIndexOf(u'.');
    // A dot counts only behind the last separator, so "v1.2/readme" comes back unchanged. With
    // neither dot nor separator both positions are -1, and the whole name is returned. A name such
    // as ".profile" has its dot at 0 and gives an empty string.
    if (dot <= folderEnd) return FRfileName;
    return FRfileName.left(dot);
}
