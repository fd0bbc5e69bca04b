// The built-ins that act outside the form data: xrun (a program or document through the
// desktop, never a shell), the file dialogs of the user interface, createworddoc (an empty
// document written here, then opened) and the bill-of-materials worker of explodebom and
// preparebom, made and freed around each call.
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <cstring>
#include "ZipLibrary.h"

#include "AtomicSave.h"
#include "ProcessStart.h"
#include "RtlStrings.h"
#include "UTarvoEVAL.h"
#include "UTarvoEVAL_args.h"
#include "UiServices.h"
#include "uGeneralFunctions.h"
#include "uMvProvider.h"

using namespace tarvoargs;

namespace {

// The parameter text of a command is cut to this many characters.
constexpr qsizetype kMaxParameters = 5000;

// Whether a file name names a program that can be started (a path to an executable file, or a
// bare name found in PATH); anything else is a document for the desktop's opener.
bool isProgram(const QString& file)
{
    if (!file.contains(u'/'))
        return !QStandardPaths::findExecutable(file).isEmpty();
    const QFileInfo info(file);
    return info.isFile() && info.isExecutable();
}

// An empty word-processing document (one empty paragraph) as a DOCX package.
QByteArray emptyDocx()
{
    static const char* const parts[][2] = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body><w:p/><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>"},
    };
    const ZipLibrary& zip = zipLibrary();
    zip_error_t error;
    zip.error_init(&error);
    const auto fail = [&zip, &error] {
        zip.error_fini(&error);
        return Exception(QStringLiteral("Cannot build an empty document"));
    };
    zip_source_t* buffer = zip.source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        throw fail();
    zip.source_keep(buffer);   // one reference for the archive, one to read the result
    zip_t* archive = zip.open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip.source_free(buffer);
        zip.source_free(buffer);
        throw fail();
    }
    bool ok = true;
    for (const auto& part : parts) {
        zip_source_t* data = zip.source_buffer(archive, part[1], std::strlen(part[1]), 0);
        ok = data && zip.file_add(archive, part[0], data, ZIP_FL_ENC_UTF_8) >= 0;
        if (!ok) {
            if (data)
                zip.source_free(data);
            break;
        }
    }
    QByteArray bytes;
    if (!ok) {
        zip.discard(archive);
    } else if (zip.close(archive) != 0) {
        zip.discard(archive);
        ok = false;
    } else if (zip.source_open(buffer) == 0) {
        zip.source_seek(buffer, 0, SEEK_END);
        bytes.resize(qsizetype(zip.source_tell(buffer)));
        zip.source_seek(buffer, 0, SEEK_SET);
        ok = zip.source_read(buffer, bytes.data(), zip_uint64_t(bytes.size())) == bytes.size();
        zip.source_close(buffer);
    } else {
        ok = false;
    }
    zip.source_free(buffer);
    if (!ok)
        throw fail();
    zip.error_fini(&error);
    return bytes;
}

}  // namespace

bool TTarvoEVAL::CallActionBuiltin(Fn f, const TParamArray& p, QString& Result)
{
    switch (f) {
    case Fn::xrun:
        XRun(p[0]);
        return true;
    case Fn::opendialog:
        Result = RunOpenDialog();
        return true;
    case Fn::savedialog:
        Result = RunSaveDialog();
        return true;
    case Fn::createworddoc:
        CreateWordDoc(p[0]);
        return true;
    case Fn::explodebom:
        RunBOM([](TBOM& bom) { bom.ExplodeBOM(); });
        return true;
    case Fn::preparebom: {
        const TDateTime effective = toDateTime(p[2]);
        RunBOM([&](TBOM& bom) { bom.PrepareBOM(p[0], p[1], effective); });
        return true;
    }
    default:
        return false;
    }
}

void TTarvoEVAL::XRun(const QString& Command)
{
    if (gf->IsService) {
        // A service host reads the command back from the session id.
        gf->SessionId = QStringLiteral("~") + Command;
        return;
    }
    if (Command.isEmpty())
        return;
    try {
        QString file = Command;
        QString parameters;
        const qsizetype percent = Command.indexOf(u'%');
        if (percent >= 0) {
            file = Command.left(percent).trimmed();
            parameters = Command.mid(percent + 1, kMaxParameters).trimmed();
        }
        file.replace(u'\\', u'/');
        bool started;
        if (!parameters.isEmpty() || isProgram(file))
            started = StartProgram(file, QProcess::splitCommand(parameters));
        else
            started = QFileInfo::exists(file) && OpenDocument(file);
        if (!started)
            throw Exception(QStringLiteral("Cannot open ") + file);
    } catch (const Exception& e) {
        LogLine(QStringLiteral("XRun"), e.Message());
        Ui().ShowError(e.Message());
    }
}

QString TTarvoEVAL::RunOpenDialog()
{
    QString name;
    return Ui().ChooseFile(FileDialogKind::Open, name) ? name : QString();
}

QString TTarvoEVAL::RunSaveDialog()
{
    QString name;
    return Ui().ChooseFile(FileDialogKind::Save, name) ? name : QString();
}

void TTarvoEVAL::CreateWordDoc(const QString& FileName)
{
    const QString file = ScriptPath(FileName);
    if (!QFileInfo::exists(file)) {
        // One empty page: RTF for the old document names (a word processor reads it under
        // either), a DOCX package for any other.
        const QString ext = ExtractFileExt(file).toLower();
        const bool rtf = ext == u".doc" || ext == u".rtf";
        SaveBytesAtomically(file, rtf ? QByteArray("{\\rtf1\\ansi\\deff0\\pard\\par}") : emptyDocx());
    }
    if (!OpenDocument(file))
        throw Exception(QStringLiteral("Cannot open ") + file);
}

void TTarvoEVAL::RunBOM(const std::function<void(TBOM&)>& job)
{
    auto worker = std::make_unique<TBOM>();
    worker->dbm = dbm;
    worker->mvr = mvr;
    worker->OnReplaceTempTable = OnReplaceTempTable;
    BOM = worker.get();
    const auto clear = qScopeGuard([this] { BOM = nullptr; });
    job(*worker);
}
