// TGeneralFunctions local dataset cache: the folder tree and list files of an application, the
// companion service's keys of "config.ini", the filter keys and the archive clean-up.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AtomicSave.h"
#include "PlainFileName.h"
#include "RtlFormat.h"
#include "cds/DataPacket.h"
#include "uDoDebug.h"
#include "uGeneralFunctions.h"

namespace {

const QString kExt = QStringLiteral(".LDS");

// Creates a folder (with missing parents) readable by its user only.
void makePrivateFolder(const QString& path) {
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void loadLines(TStringList& list, const QString& fileName) {
    if (QFileInfo(fileName).isFile()) list.LoadFromFile(fileName);
}

}  // namespace

void TGeneralFunctions::InitLDSKeys() {
    LDSKeys.Clear();
    // Parameter-name prefixes of local dataset filters and the comparison each stands for.
    for (const char* key : {"ldsfrom_= >= ", "ldsto_= <= ", "ldsgt_= > ", "ldslt_= < ",
                            "ldscontains_=c_like", "ldsstarts_=s_like", "ldsends_=e_like",
                            "ldslower_=lower", "ldsupper_=upper", "ldsin_= in "})
        LDSKeys.Add(QString::fromLatin1(key));
}

bool TGeneralFunctions::ReadConfig() {
    const QString path = QDir::currentPath() + QStringLiteral("/config.ini");
    if (!QFileInfo(path).isFile()) {
        if (DoDebug && DoDebug->Msg) DoDebug->Msg(QStringLiteral("config.ini config file is missing."));
        return false;
    }
    try {
        const TThinClientConfig c = ReadThinClientConfig(path);
        bStartNYKWithMolvarThinClient = c.startnykwithmolvar;
        nNYKInterval = c.interval;
        bDoNYKPingCheck = c.nykpingcheck;
        bSilentNYKStart = c.silentnykstart;
        bEnablePOSLog = c.poslog;
        return true;
    } catch (const Exception& e) {
        if (DoDebug) DoDebug->Log(Mvr_logstr + QStringLiteral("ReadConfig Error : ") + e.Message());
        return false;
    }
}

void TGeneralFunctions::IntializeLDSObjects(const QString& AppName) {
    // A plain name, and no hidden folder either.
    if (!IsPlainFileName(AppName) || AppName.startsWith(u'.'))
        throw EInOutError(QStringLiteral("Invalid application name for the local dataset folders: ") + AppName);
    ReadConfig();
    const QString base = QDir::currentPath() + QStringLiteral("/LDS/") + AppName + u'/';
    LDSLocalPath = base + QStringLiteral("Local/");
    LDSDownloadPath = base + QStringLiteral("Download/");
    LDSUploadPath = base + QStringLiteral("Upload/");
    LDSHoldPath = base + QStringLiteral("Hold/");
    LDSArchivePath = base + QStringLiteral("Archive/");
    LDSConfigPath = base + QStringLiteral("Config/");
    NYKPingPath = StartPathFile(QStringLiteral("LDS/")) + AppName + QStringLiteral("/Ping/");
    NYKDownloadPath = base + QStringLiteral("NYKCDSDownload/");
    NYKUploadPath = base + QStringLiteral("NYKCDSUpload/");
    NYKRequestFilePath = base + QStringLiteral("NYKCDSRequest/");
    makePrivateFolder(QDir::currentPath() + QStringLiteral("/LDS"));
    makePrivateFolder(base);
    for (const QString& f : {LDSLocalPath, LDSDownloadPath, LDSUploadPath, LDSHoldPath, LDSArchivePath,
                             LDSConfigPath, NYKPingPath, NYKDownloadPath, NYKUploadPath, NYKRequestFilePath})
        makePrivateFolder(f);

    LocalDataSet = LDSLocalPath + QStringLiteral("LocalDataSets") + kExt;
    LocalDataSetDTime = LDSLocalPath + QStringLiteral("LocalDataSetsDTime") + kExt;
    LDSAutoGen = LDSLocalPath + QStringLiteral("LocalAutoGen") + kExt;
    LDSUniqueStructFields = LDSConfigPath + QStringLiteral("LDSUniqueStructFields") + kExt;
    LDSTstructData = LDSLocalPath + QStringLiteral("LDSTstructData") + kExt;

    loadLines(localDataSetNames, LocalDataSet);
    loadLines(LocalDataSetNamesWithDTime, LocalDataSetDTime);
    loadLines(LDSAutoGenList, LDSAutoGen);
    loadLines(LDSUniqueStructFieldList, LDSUniqueStructFields);
    CleanLDSArchive();
    const QFileInfo tstruct(LDSTstructData);
    if (tstruct.isFile()) {
        if (tstruct.lastModified().date() == QDate::currentDate()) LDSTstructDataList.LoadFromFile(LDSTstructData);
        else QFile::remove(LDSTstructData);
    }
}

void TGeneralFunctions::CleanLDSArchive() {
    const TDateTime now = Now();
    const QDir folder(LDSArchivePath + GetDayOf(now));
    if (LDSArchivePath.isEmpty() || !folder.exists()) return;
    for (const QFileInfo& fi : folder.entryInfoList({QStringLiteral("*") + kExt}, QDir::Files)) {
        if (fi.fileName().compare(QLatin1String("thumbs.db"), Qt::CaseInsensitive) == 0) continue;
        TDataPacket packet = ReadDataPacket(ReadFileBytes(fi.filePath()));
        if (packet.Rows.isEmpty()) continue;
        int field = -1;
        for (int i = 0; i < packet.Fields.size(); ++i)
            if (packet.Fields[i].name.compare(QLatin1String("mvldsdatadatetime"), Qt::CaseInsensitive) == 0) field = i;
        for (qsizetype r = packet.Rows.size() - 1; field >= 0 && r >= 0; --r) {
            const QString text = packet.Rows[r].value(field).toString();
            TDateTime stamp = 0;
            if (!text.isEmpty() && TryStrToDateTime(text, stamp) && now - stamp > 30.0) packet.Rows.removeAt(r);
        }
        SaveBytesAtomically(fi.filePath(), WriteDataPacket(packet, TDataPacketFormat::dfXMLUTF8));
    }
}
