// TDBManager in local-database mode: the service request file that tells the companion
// synchronisation service who works on which application, and the local copies of the
// configuration tables that the local-database mode reads.
#include <QFile>
#include <functional>
#include <memory>

#include "AtomicSave.h"
#include "cds/DataPacket.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace {

const QString kExt = QStringLiteral(".LDS");

// Configuration copies hold project data: readable by their user only.
void savePacketPrivately(const ClientDataSet& ds, const QString& fileName) {
    SavePacketFile(ds, fileName, TDataPacketFormat::dfBinary);
    QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

void TDBManager::LoadMvConfigs() {
    LoadLDSConfig();
    LoadMvImportDefConfig();
}

void TDBManager::copyConfig(const QString& routine, const QString& name, const QString& cacheName,
                            const QString& statement, const std::function<void(ClientDataSet&)>& store) {
    const auto report = [this, &routine](const QString& message) {
        trace(routine + u' ' + message);
        gf->DoDebug->Log(routine + u' ' + message);
    };
    std::unique_ptr<TXDS> x;
    try {
        x = std::make_unique<TXDS>(name, nullptr, Connection, gf);
        x->SetClientDatasetMode(true);
        x->CDSName = cacheName;
        x->CDS->CommandText = statement;
        x->open();
        // An open that ended without an answer (the service unreachable) leaves no rows: the
        // copy of an earlier session stays as it is rather than being emptied.
        if (!x->CDS->Active()) throw Exception(QStringLiteral("No rows were received; the local copy is kept"));
        store(*x->CDS);
    } catch (const Exception& e) {
        report(e.Message());
    }
    if (x && x->CDS && x->CDS->Active()) {
        try {
            x->close();
        } catch (const Exception& e) {
            report(e.Message());
        }
    }
}

void TDBManager::LoadLDSConfig() {
    if (!gf->MvrLocalDB) return;
    const QString lower = gf->SQLLower;
    copyConfig(QStringLiteral("LoadLDSConfig"), QStringLiteral("mvrstructconfig"),
               QStringLiteral("DBManager_LoadLDSConfig_mvrstructconfig"),
               QStringLiteral("select stype,structname,sfield,asprops,props from mvrstructconfig where ") + lower +
                   QStringLiteral("(asprops) = 'local dataset' and ") + lower + QStringLiteral("(props) = 'lds'"),
               [this](ClientDataSet& rows) {
                   if (!gf->LDS_Config_CDS) gf->LDS_Config_CDS = std::make_shared<TClientDataSet>();
                   LoadPacket(*gf->LDS_Config_CDS, PacketOf(rows));
                   savePacketPrivately(*gf->LDS_Config_CDS, gf->LDSConfigPath + QStringLiteral("LDSConfig") + kExt);
               });
}

void TDBManager::LoadMvImportDefConfig() {
    if (!gf->MvrLocalDB) return;
    copyConfig(QStringLiteral("LoadMvImportDefConfig"), QStringLiteral("mvimportdefconfig"),
               QStringLiteral("DBManager_LoadMvImportDefConfig_mvimportdef"), QStringLiteral("select * from mvimportdef"),
               [this](ClientDataSet& rows) {
                   savePacketPrivately(rows, gf->LDSConfigPath + QStringLiteral("mvimportdef") + kExt);
               });
}

void TDBManager::AddPropsNode(XmlNode node) { AppendLocalSettingsCopy(node, gf->LocalProps); }

void TDBManager::WriteServiceRequest() {
    XmlDocument doc;
    doc.LoadFromXml(QStringLiteral("<Transaction></Transaction>"));
    XmlNode root = doc.DocumentElement();
    root.SetAttribute(QStringLiteral("username"), gf->username);
    root.SetAttribute(QStringLiteral("mvrapp"), Connection ? Connection->ProjectName : QString());
    root.SetAttribute(QStringLiteral("sessionid"), gf->d_sessionid.isEmpty() ? gf->NowString() : gf->d_sessionid);
    root.SetAttribute(QStringLiteral("password"), gf->pwd);
    root.SetAttribute(QStringLiteral("lds"), QStringLiteral("t"));
    root.SetAttribute(QStringLiteral("validate"), QStringLiteral("t"));
    root.SetAttribute(QStringLiteral("trace"), QStringLiteral("false"));
    if (Connection && !gf->MvrLocalDB) AppendConnectionElement(root, *Connection);
    AddPropsNode(root);
    // The file carries the user's stored password form for the companion service: it is kept
    // readable by its user only.
    const QString file = gf->LDSLocalPath + QStringLiteral("ServiceRequest.LDS");
    SaveBytesAtomically(file, doc.Xml().toUtf8());
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
