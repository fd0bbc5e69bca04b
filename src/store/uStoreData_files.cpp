// TStoreData images and attachments: the files named in a form's attachment fields ("dc" + frame
// + "_image", a comma list per row) stored in the form's attachment table (schema + transid +
// field name: recordid, blobno, filename, img) when a transaction is saved, and the rows of names
// that left a field or whose row was deleted removed. Nothing is stored or removed while the files
// stay in their own folder (MvrImagePath, or an "_imagepath" field).
#include <QDir>
#include <QFileInfo>

#include "PlainFileName.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "uStoreData.h"
#include "uIdentifier.h"

int TStoreData::CountAtSigns(const QString& Value) { return int(Value.count(u'@')); }

QString TStoreData::ParseImageFileNames(const QString& Value) {
    if (CountAtSigns(Value) == 0) return Value.trimmed();
    // Entries "text,number(file name)", each after an at sign: the file names, comma-separated.
    QStringList names;
    for (const QString& entry : Value.split(u'@', Qt::SkipEmptyParts)) {
        const int comma = int(entry.indexOf(u','));
        const int open = int(entry.indexOf(u'(', comma + 1));
        const int close = int(entry.lastIndexOf(u')'));
        if (comma < 0 || open < 0 || close < open)
            throw EConvertError(QStringLiteral("'%1' is not a valid attachment entry").arg(entry));
        StrToInt(entry.mid(comma + 1, open - comma - 1).trimmed());
        names << entry.mid(open + 1, close - open - 1).trimmed();
    }
    return names.join(u',');
}

QStringList TStoreData::imageNames(const QString& value) {
    const QString list = ParseImageFileNames(value);
    QStringList out;
    for (int k = 1;; ++k) {
        const QString name = TGeneralFunctions::GetNthString(list, k);
        if (name.isEmpty()) break;
        out << name;
    }
    return out;
}

void TStoreData::ImagesBeforeSave() {
    // A folder named for the files that is not there stops the save before anything is written.
    if (!ImgPath.isEmpty() && MvrImagePath.isEmpty() && !structdef->HasImgPath && !QDir(ImgPath).exists())
        for (int i = 0; i < structdef->ImgFldList.Count(); ++i)
            if (structdef->ImgFldList.ValueFromIndex(i) != u"i")
                throw Exception(QStringLiteral("Attachment folder %1 does not exist").arg(ImgPath));
    DeleteImages();
}

void TStoreData::SaveImages(int Index) {
    const TFieldRec& e = *FieldList[size_t(Index)];
    if (ImgPath.isEmpty() || e.Value.trimmed().isEmpty() || !MvrImagePath.isEmpty() || structdef->HasImgPath) return;
    const QString table = fCompanyName + fTransType + e.FieldName;
    QString folder = ImgPath;
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\')) folder += u'/';
    for (const QString& name : imageNames(e.Value)) {
        // Missing files, and names that point outside the folder, are passed over.
        if (!IsPlainFileName(name) || !QFileInfo(folder + name).isFile()) continue;
        structdef->mvprovider->SaveImage(folder, name, table, LastSavedRecordId);
    }
}

void TStoreData::deleteAttachment(const QString& field, const QString& fileName) {
    const QString table = fCompanyName + fTransType + field;
    RequireIdentifier(table, QStringLiteral("table"));
    TMvProvider& mv = *structdef->mvprovider;
    mv.ExecSQL(QStringLiteral("delete from ") + table + QStringLiteral(" where recordid = ") + FloatToStr(LastSavedRecordId) +
                   QStringLiteral(" and filename = ") + mv.QuotedValue(fileName),
               QString(), QString(), false);
}

void TStoreData::DeleteImages() {
    if (!MvrImagePath.isEmpty() || structdef->HasImgPath) return;
    const TStringList& fields = structdef->ImgFldList;
    for (int i = 0; i < fields.Count(); ++i) {
        if (fields.ValueFromIndex(i) == u"i") continue;
        const QString name = fields.Names(i);
        const pFld f = structdef->GetField(name);
        if (!f) continue;
        QStringList old, current;
        for (int r = 1; r <= GetRowCount(f->FrameNo); ++r) {
            old += imageNames(GetOldValue(name, r));
            current += imageNames(GetFieldValue(name, r));
        }
        for (const QString& c : current)
            for (int k = 0; k < old.size(); ++k)
                if (old[k].compare(c, Qt::CaseInsensitive) == 0) {
                    old.removeAt(k);
                    break;
                }
        for (const QString& gone : old) deleteAttachment(name, gone);
    }
    DeleteGridAttachments();
}

void TStoreData::DeleteGridAttachments() {
    for (const auto& p : FieldList) {
        const TFieldRec& e = *p;
        if (e.RowNo != -1 || e.OldRow == 0) continue;
        const QString field = QStringLiteral("dc%1_image").arg(e.FrameNo);
        if (e.FieldName.toLower() != field) continue;
        for (const QString& name : imageNames(e.OldValue)) deleteAttachment(field, name);
    }
}
