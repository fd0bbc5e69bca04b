// TStoreData: the steps of a save that belong to attachments, tree links, master-data posting,
// replication packets and the outbound queue. This build does not hold them yet: a form that
// needs one of them is refused with a message naming it, never saved without it.
#include "RtlExceptions.h"
#include "uStoreData.h"

void TStoreData::notAvailable(const char* what) const {
    throw Exception(QString::fromLatin1(what) + QStringLiteral(" is not available"));
}

void TStoreData::ImagesBeforeSave() {
    // Nothing is stored or deleted when the files stay in their own folder.
    if (!MvrImagePath.isEmpty() || structdef->HasImgPath || structdef->ImgFldList.Count() == 0) return;
    notAvailable("Saving images and attachments");
}

void TStoreData::TreeLinksAdd() {
    // A form without parent fields has no tree table to link (its tree-table list is the transid
    // alone).
    if (structdef->treeparents.trimmed().isEmpty()) return;
    notAvailable("Maintaining tree-table links");
}

void TStoreData::PostingSubmit() {
    if (MDMap && !Cancelled) notAvailable("Master-data posting");
    if (HasSendToSite) notAvailable("Sending replication packets");
    if (IsInsertToOutbound && !IsFromWqx) notAvailable("The outbound queue");
}
