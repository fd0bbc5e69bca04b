// TMvProvider: the business layer's access path to the platform's definition tables and to SQL
// that answers in XML. One provider is made per database session over the session's TDBManager
// (which it keeps but never frees); it owns four long-lived datasets and serves one operation at
// a time on the caller's thread.
//
// Answer documents:
//   SQL answer   <root><schema><COL type="n|d|c" [org_datatype="30|31|39"]/>...</schema>
//                [<data><row><COL>text</COL>...</row>...</data>]</root>; "<root/>" for a statement
//                that was executed rather than opened.
//   one record   <root><row><COL>text</COL>...</row>...</root>
//   parameters   <root><NAME/>...</root>
// A document result of "no document" is a null pointer.
#pragma once

#include <QString>
#include <memory>

#include "XmlDoc.h"
#include "uGeneralFunctions.h"

class TDBManager;
class TXDS;

// A document handed to callers; shared so that a caller may keep it while the provider goes on.
using TXmlDoc = std::shared_ptr<XmlDocument>;

class TMvProvider {
public:
    // Takes the four datasets x, q, forcds and xTransCheck from pdbm->GetXDS, in that order.
    explicit TMvProvider(TDBManager* pdbm);
    virtual ~TMvProvider();
    TMvProvider(const TMvProvider&) = delete;
    TMvProvider& operator=(const TMvProvider&) = delete;

    // ---- SQL answers in XML ----
    // Runs one statement on q. ParamValues are the values joined by commas, ParamTypes one type
    // letter per value ("c", "n", "d"); they are bound by position (the first empty value ends
    // the list), never spliced into the text. A statement whose first seven characters are not
    // "select " is executed and answers "<root/>".
    TXmlDoc ExecSQL(const QString& SQLText, const QString& ParamValues, const QString& ParamTypes, bool WithData);
    // The same on the buffered dataset forcds; no column gets org_datatype.
    TXmlDoc ExecSQLThroughCDS(const QString& SQLText, const QString& ParamValues, const QString& ParamTypes,
                              bool WithData);
    // One empty child of root per parameter name of the statement (not run).
    TXmlDoc GetParam(const QString& SQLText);
    // Every result row as a row element directly under root.
    TXmlDoc GetOneRecord(const QString& SQLText, const QString& ParamValues, const QString& ParamTypes);
    // True when "select FldName from TblName where 1=2" opens; a failure is logged, never raised.
    bool FieldFound(const QString& FldName, const QString& TblName);
    // Hands UpdateChanges to q (true) or takes it away (false).
    void SetUpdateChanges(bool bVal);

    // ---- structure read and local structure cache ----
    // The definition `name` of the metadata table sname. caption only feeds the message for an
    // empty name; purpose is for the thin-client request. Null after an empty name (the message
    // box "Name not found... -<caption> - <sname>" is shown).
    TXmlDoc GetStructure(const QString& sname, const QString& name, const QString& caption, const QString& purpose);
    // The row of user uname, falling back to the user "all"; the cache is served first.
    TXmlDoc GetStructure(const QString& sname, const QString& name, const QString& caption, const QString& purpose,
                         const QString& uname);
    // The row of user uname and form transid, falling back to the user "all" without transid.
    TXmlDoc GetStructure(const QString& sname, const QString& name, const QString& caption, const QString& purpose,
                         const QString& uname, const QString& transid);
    // The folder of the local structure cache: StartPath/Structures/<AppName>/.
    QString StructureCacheFolder() const;
    // The one spelling of a file name in the structure cache (lower case, no trailing dots), so
    // that a save, a read and a delete asked in any letter case meet on the same file.
    static QString StructureFileName(const QString& fileName);
    // value as an SQL string literal of the session's dialect.
    QString QuotedValue(const QString& value) const;

    // ---- bill-of-materials definition (uMvProvider_bom.cpp) ----
    // The memo props of the mvprops row named "bom" (any case) as a document; "<root></root>"
    // when there is no such row or it is empty.
    TXmlDoc GetBOMXML();

    // ---- operations that do nothing (kept for hosts) ----
    TXmlDoc GetUsers() { return nullptr; }
    TXmlDoc GetUserGroups() { return nullptr; }
    TXmlDoc GetFolders(const QString& usergroup) { return nullptr; }
    TXmlDoc GetOptions(const QString& usergroup) { return nullptr; }
    void SetMailVars(const XmlNode& n) {}
    TXmlDoc CheckStructureAccess(const QString& sname, const QString& name) { return nullptr; }
    QString ViewAttachments(const QString& sessionid, const QString& sname, const QString& recordid,
                            const QString& filename) { return QString(); }

    // ---- public fields ----
    TDBManager* dbm = nullptr;
    QString GetStructName, GetStructCaption;
    QString wTName, wTaName;
    QString GetPageName, GetPageCaption, GetPageImg, GetPageVisible, PageType, PageOrdNo, PageLevelNo, PageParent,
        PageFormType;
    QString GetImgExtn;
    QString savedimages;
    TUpdateChanges UpdateChanges;
    bool bImportPrintDoc = false;
    bool IsMvrDefStructure = false;
    QString getupdtime;

protected:
    TGeneralFunctions& gf() const;
    // Writes "<Mvr_logstr>\uMvprovider\<routine> - <message>" to the error log.
    void logError(const QString& routine, const QString& message) const;
    void trace(const QString& line) const;

    // The provider's datasets (owned).
    TXDS* x = nullptr;
    TXDS* q = nullptr;
    TXDS* forcds = nullptr;
    TXDS* xTransCheck = nullptr;

    std::shared_ptr<XmlDocument> axml, xml;
    XmlNode xnode;
    QString xmlstg, s, tfile, sfile, msg, servertime;
    bool readlocal = false;
    QString CreatedOn, CreatedBy, ImportedOn, ImportedBy;

private:
    // A new document parsed from the text (the structure text of a memo column).
    static TXmlDoc LoadXMLFromWideString(const QString& text);
    // Binds the comma-joined values by position through AssignParam.
    void assignParams(TXDS& ds, const QString& ParamValues, const QString& ParamTypes) const;
    // True when the statement is opened (a select), false when it is executed.
    bool isSelect(const QString& SQLText, bool intoTest) const;
    // Runs the statement on ds and answers with the SQL answer document.
    TXmlDoc sqlAnswer(TXDS& ds, const QString& SQLText, const QString& ParamValues, const QString& ParamTypes,
                      bool WithData, bool orgDatatypes);
    // Adds schema (and data) of the open dataset to root.
    void writeAnswer(TXDS& ds, XmlNode root, bool WithData, bool orgDatatype) const;

    // The structure read behind the three public forms.
    struct StructRequest;
    TXmlDoc readStructure(const StructRequest& r);
    TXmlDoc readCache(const StructRequest& r);
    TXmlDoc readDatabase(const StructRequest& r);
    void writeCache(const StructRequest& r, XmlDocument& doc);
    void takeStructFields(const StructRequest& r, XmlNode root, bool fromCache);
    [[noreturn]] void raiseNotAvailable(const QString& sname, const QString& name) const;
};
