// TDBManager in local-database mode: the service request file that tells the companion
// synchronisation service who works on which application.
#include <QFile>

#include "AtomicSave.h"
#include "uDBManager.h"
#include "uXDS.h"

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
