// The project's bill-of-materials definition: statements of the BOM worker (xbom) and of the
// material requirements run (mrp), kept as one XML document in the settings table mvprops.
#include "uMvProvider.h"

#include "RtlStreams.h"
#include "uDBManager.h"

TXmlDoc TMvProvider::GetBOMXML()
{
    TStringStream stm;
    dbm->ReadMemo(QStringLiteral("props"), QStringLiteral("mvprops"), gf().SQLLower + QStringLiteral("(name)='bom'"), stm);
    const QString text = stm.DataString().trimmed();
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(text.isEmpty() ? QStringLiteral("<root></root>") : text);
    return doc;
}
