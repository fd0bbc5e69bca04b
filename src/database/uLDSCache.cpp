// TXDS local dataset cache: the remote open keeps the rows of a named query as a file together
// with the request that fetched them, and serves the next open of the same request from it.
// Slot i of the cache lists owns "LDS_<i>.LDS" in the download folder (the rows), in the request
// folder (the request) and, when the companion service drops one, in its download folder (a
// newer copy of the rows).
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AtomicSave.h"
#include "RtlFormat.h"
#include "UiServices.h"
#include "cds/DataPacket.h"
#include "uXDS.h"

namespace {

const QString kDateSep = QStringLiteral("$$");

QString slotFile(int slot) { return QStringLiteral("LDS_") + QString::number(slot) + QStringLiteral(".LDS"); }

// Cache files hold the project's rows and requests: readable by their user only.
void makePrivate(const QString& fileName) {
    QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void savePrivately(const QString& fileName, const QByteArray& bytes) {
    SaveBytesAtomically(fileName, bytes);
    makePrivate(fileName);
}

int indexOfKey(const TStringList& list, const QString& key) {
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].compare(key, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

}  // namespace

// Loads a saved client-dataset file. A packet whose change log does not fit its rows ("Operation
// not applicable") is repaired by dropping the CHANGE_LOG attribute of its XML form, saved back
// and loaded again.
void CDSLoadFromFile(TClientDataSet& ds, const QString& fileName) {
    if (!QFileInfo(fileName).isFile()) return;
    try {
        LoadPacketFile(ds, fileName);
    } catch (const Exception& first) {
        if (!first.Message().toLower().contains(QLatin1String("operation not applicable")))
            throw Exception(first.Message());
        try {
            XmlDocument doc;
            doc.LoadFromFile(fileName);
            XmlNode params = doc.DocumentElement().FindChild(QStringLiteral("METADATA")).FindChild(QStringLiteral("PARAMS"));
            if (!params || !params.HasAttribute(QStringLiteral("CHANGE_LOG"))) throw Exception(first.Message());
            params.RemoveAttribute(QStringLiteral("CHANGE_LOG"));
            doc.SaveToFile(fileName);
            LoadPacketFile(ds, fileName);
        } catch (const Exception&) {
            throw Exception(first.Message());
        }
    }
}

void TXDS::WriteTextFile(const QString& fileName, const QString& text) {
    savePrivately(fileName, (text + QStringLiteral("\r\n")).toUtf8());
}

QString TXDS::cacheKey() const {
    QString key = CDSName;
    QStringList values;
    for (int i = 0; pnode && i < pnode.ChildCount(); ++i) values.append(pnode.Child(i).Text());
    // Empty values before the first filled one are dropped; later ones leave an empty field.
    while (!values.isEmpty() && values.first().isEmpty()) values.removeFirst();
    if (!values.isEmpty()) key += u'~' + values.join(u'~');
    return key;
}

bool TXDS::cacheOff(const QString& key) const {
    const QString k = key.toLower();
    return gf->EnableNoLds || k.contains(QLatin1String("_nolds")) || k.startsWith(QLatin1String("nolds")) ||
           k.startsWith(QLatin1String("cds__")) || k.contains(QLatin1String("nolds"));
}

bool TXDS::IsLDSRequestSame(const QString& fileName) {
    // Without the request behind a cached file nothing shows that the file answers the current
    // statement (keys of different statements can coincide), so the file is not used.
    if (!QFileInfo(fileName).isFile()) {
        logLine(QStringLiteral("Mismatch LDS found"));
        logLine(QStringLiteral("LDS File Name : ") + fileName + QStringLiteral(" (no request file)"));
        return false;
    }
    try {
        XmlDocument stored;
        stored.LoadFromXml(QString::fromUtf8(ReadFileBytes(fileName)).trimmed());
        const XmlNode root = stored.DocumentElement();
        const XmlNode sqlNode = root.FindChild(QStringLiteral("sql"));
        const XmlNode paramsNode = root.FindChild(QStringLiteral("params"));
        const QString storedSql = sqlNode ? sqlNode.Text() : QString();
        const QString storedParams = paramsNode ? paramsNode.Xml() : QString();
        XmlDocument fresh;
        fresh.LoadFromXml(QStringLiteral("<root></root>"));
        XmlNode s = fresh.DocumentElement().AddChild(QStringLiteral("sql"));
        s.SetText(CDS->CommandText);
        const QString currentSql = s.Text();
        const QString currentParams = pnode ? pnode.Xml() : QString();
        if (currentSql == storedSql && pnode && currentParams == storedParams) return true;
        logLine(QStringLiteral("Mismatch LDS found"));
        logLine(QStringLiteral("LDS File Name : ") + fileName);
        logLine(QStringLiteral("LDS SQL  : ") + currentSql);
        logLine(QStringLiteral("LDS Param : ") + MaskedRequest(currentParams));
        logLine(QStringLiteral("Requested SQL : ") + storedSql);
        logLine(QStringLiteral("Request Param : ") + MaskedRequest(storedParams));
        return false;
    } catch (const Exception& e) {
        logLine(QStringLiteral("Error CompareLDSRequest (LDSFile : ") + fileName + QStringLiteral(") ") + e.Message());
        return false;
    }
}

bool TXDS::loadCachedSlot(const QString& fileName) {
    if (QFileInfo(fileName).size() < 1) return false;
    try {
        logLine(QStringLiteral("Calling CDSLoadFromFile -  ") + fileName);
        CDSLoadFromFile(*CDS, fileName);
        logLine(QStringLiteral("Calling CDSLoadFromFile ends"));
        return true;
    } catch (const Exception& e) {
        logLine(QStringLiteral("ropen : Error while loading LDSFile : ") + fileName + u'.' + e.Message());
        resetRows();
        return false;
    }
}

// Writes the fetched rows and their request into slot i, and the slot's line in both lists.
void TXDS::storeSlot(int slot) {
    const QString stamp = DateTimeToStr(Now());
    if (slot >= gf->localDataSetNames.Count()) {
        gf->LocalDataSetNamesWithDTime.Add(QString());
        gf->localDataSetNames.Add(QString());
    }
    const QString key = cacheKey();
    gf->LocalDataSetNamesWithDTime[slot] = key + kDateSep + stamp;
    gf->localDataSetNames[slot] = key;
    gf->localDataSetNames.SaveToFile(gf->LocalDataSet);
    gf->LocalDataSetNamesWithDTime.SaveToFile(gf->LocalDataSetDTime);
    makePrivate(gf->LocalDataSet);
    makePrivate(gf->LocalDataSetDTime);
    const QString file = gf->LDSDownloadPath + slotFile(slot);
    savePrivately(file, WriteDataPacket(PacketOf(*CDS), TDataPacketFormat::dfBinary));
    WriteTextFile(gf->NYKRequestFilePath + slotFile(slot), LDS_RequestXML);
}

void TXDS::ropen() {
    CDS->SetFiltered(false);
    CDS->SetFilter(QString());
    GetDataRetries = 0;
    if (CDSName.isEmpty()) CDSName = QStringLiteral("CDS__") + objectName();
    AssignCdsParamsToParamsNode();
    try {
        const QString key = cacheKey();
        // The key carries parameter values: it goes to the trace only.
        trace(QStringLiteral("CDSName ") + key);
        trace(QStringLiteral("Commandtext ") + CDS->CommandText);
        const bool off = cacheOff(key);
        const int slot = off ? -1 : indexOfKey(gf->localDataSetNames, key);
        if (slot < 0) {
            resetRows();
            GetDataFromServer();
            // Nothing fetched, nothing to keep: an empty answer never becomes a cached result.
            if (off || !packetLoaded_) return;
            const int fresh = int(gf->localDataSetNames.Count());
            logLine(QStringLiteral("LDS FileName ") + gf->LDSDownloadPath + slotFile(fresh));
            if (!lastPacketRequest_.isEmpty()) trace(QStringLiteral("ldsrequestxml ") + lastPacketRequest_);
            storeSlot(fresh);
            return;
        }
        const QString file = gf->LDSDownloadPath + slotFile(slot);
        trace(QStringLiteral("fname ") + file);
        const QString exchange = gf->NYKDownloadPath + slotFile(slot);
        if (QFileInfo(exchange).isFile()) {
            QFile::remove(file);
            if (!QFile::rename(exchange, file)) throw EInOutError(QStringLiteral("Cannot move ") + exchange + QStringLiteral(" to ") + file);
            makePrivate(file);
        }
        if (QFileInfo(file).isFile() && IsLDSRequestSame(gf->NYKRequestFilePath + slotFile(slot)) && loadCachedSlot(file))
            return;
        resetRows();
        GetDataFromServer();
        if (!packetLoaded_) return;
        logLine(QStringLiteral("LDS FileName [FileNot Found Block] ") + file);
        storeSlot(slot);
    } catch (const Exception& e) {
        logLine(QStringLiteral("Error in ropen ") + e.Message());
        const QString m = e.Message().toLower();
        if (!m.contains(QLatin1String("server name or address could not be resolved")) &&
            !m.contains(QLatin1String("the operation timed out")) && !m.contains(QLatin1String("service unavailable")))
            throw Exception(e.Message());
        // Offline: the open ends without rows (never the rows of an earlier statement).
        resetRows();
        if (gf->bShow_OFFLINE_Msg) {
            const bool online = gf->InternetCheck ? gf->InternetCheck() : TGeneralFunctions::IsInterNetConnected();
            Ui().ShowMessage(online ? QStringLiteral("Server might be busy or down.Please try again later.")
                                    : QStringLiteral("This operation / request needs internet connectivity ,Please "
                                                     "check your network connection."));
            gf->bShow_OFFLINE_Msg = false;
        }
    }
}
