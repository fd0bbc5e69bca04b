// The store twins of the form-data functions and the functions that only the transaction buffer
// answers. Without a buffer each gives its empty result; the buffer's reading is not part of
// this build yet, so a call over an assigned buffer fails with "Built-in <name> is not available".
#include "UTarvoEVAL.h"

namespace {

[[noreturn]] void notAvailable(const char* name) { throw EBuiltinNotAvailable(QString::fromLatin1(name)); }

}  // namespace

double TTarvoEVAL::TotalFromSD(const QString&)
{
    if (fStoreData)
        notAvailable("total");
    return 0;
}

double TTarvoEVAL::SumFromSD(const QString&, const QString&, const QString&)
{
    if (fStoreData)
        notAvailable("sum");
    return 0;
}

double TTarvoEVAL::SumTillFromSD(const QString&, const QString&, const QString&, int)
{
    if (fStoreData)
        notAvailable("sumtill");
    return 0;
}

int TTarvoEVAL::GetMaxFromSD(const QString&)
{
    if (fStoreData)
        notAvailable("getmax");
    return -1;
}

int TTarvoEVAL::GetminFromSD(const QString&)
{
    if (fStoreData)
        notAvailable("getmin");
    return -1;
}

QString TTarvoEVAL::GetValueFromSD(const QString&, int)
{
    if (fStoreData)
        notAvailable("getvalue");
    return QString();
}

double TTarvoEVAL::GetIdFromSD(const QString&, int)
{
    if (fStoreData)
        notAvailable("getid");
    return 0;
}

int TTarvoEVAL::GetRowFromSD(const QString&, const QString&)
{
    if (fStoreData)
        notAvailable("getrow");
    return -1;
}

int TTarvoEVAL::GetRowCountFromSD(const QString&)
{
    if (fStoreData)
        notAvailable("getrowcount");
    return 0;
}

QString TTarvoEVAL::GetOld(const QString&, int)
{
    if (fStoreData)
        notAvailable("getold");
    return QString();
}

double TTarvoEVAL::GetOldId(const QString&, int)
{
    if (fStoreData)
        notAvailable("getoldid");
    return 0;
}

QString TTarvoEVAL::GetAllValues(const QString& FName, const QString&, const QString&)
{
    RecordFieldUse(FName.trimmed());
    if (fStoreData)
        notAvailable("getallvalues");
    return QString();
}

QString TTarvoEVAL::GetDependency(const QString& PFieldName)
{
    RecordFieldUse(PFieldName);
    if (fStoreData)
        notAvailable("getdependency");
    return QString();
}

QString TTarvoEVAL::FieldChanged(const QString& FieldName, int)
{
    RecordFieldUse(FieldName);
    if (fStoreData)
        notAvailable("fieldchanged");
    return QStringLiteral("F");
}

void TTarvoEVAL::SetStoreValue(const QString&, int, const QString&) { notAvailable("setvalue"); }

double TTarvoEVAL::StoreParentDocId(int, int) const { notAvailable("getcostrate"); }
