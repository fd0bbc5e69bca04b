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
#include <QStringList>
#include <functional>
#include <memory>

#include "Picture.h"
#include "XmlDoc.h"
#include "sql/FieldType.h"
#include "uGeneralFunctions.h"
#include "uIdentifier.h"
#include "uXDSPtr.h"

class TDBManager;
class TXDS;
class TStringList;
class TRemoteTransport;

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


    // ---- structure save (uMvProvider_save.cpp) ----
    // Saves the document as the head row of the metadata table sname (props compressed into a
    // blob for tstructs, text elsewhere) with its creation, update and import stamps, and
    // refreshes the local cache. The document is changed in place: the root gets the name,
    // caption and stamps that were saved. UpdSrcDate marks an import (the document's own update
    // stamps are kept, the import stamps are set now). Runs in a transaction of its own when the
    // caller has none; a failure is logged and raised (the own transaction rolled back, the
    // caller's left to the caller) and leaves the old definition and no cache file of the new
    // one. The name "resource" (any case) is refused with a message and saves nothing.
    void SetStructure(const QString& sname, const QString& name, const QString& caption, XmlDocument& xml,
                      bool UpdSrcDate);
    // Per-user list views: the row of user uname.
    void SetStructure(const QString& sname, const QString& name, const QString& caption, const QString& uname,
                      XmlDocument& xml, bool UpdSrcDate);
    // The row of user uname carries the form transid (the row is found by name and user).
    void SetStructure(const QString& sname, const QString& name, const QString& caption, const QString& uname,
                      const QString& transid, XmlDocument& xml, bool UpdSrcDate);
    // The row of user uname and form transid, found by both; purpose is not read.
    void SetStructure(const QString& sname, const QString& name, const QString& caption, const QString& uname,
                      const QString& transid, const QString& purpose, XmlDocument& xml);
    // True when a row of sname matches wcond (a condition without "where"); keeps that row's
    // creation and import stamps for the next save.
    bool IsStructExists(const QString& sname, const QString& wcond);

    // ---- structure locks and deletion (uMvProvider_locks.cpp) ----
    // Takes the lock of SName in structlock: false when this call took it, true when it is held
    // already (by any session) or the lock row could not be written (logged). The lock works
    // only where structlock refuses a second row of one sname (a key on sname).
    bool StructLocked(const QString& SName);
    // Removes every lock row of SName, whichever session wrote it.
    void UnLockStruct(const QString& SName);
    // Removes the lock rows of the connection number cno.
    void UnLockAllStructs(const QString& cno);
    // Deletes the definition's rows (head and continuation) and its cache file. An empty name is
    // looked up by caption (the first matching row); a name of blanks deletes nothing.
    void DeleteStrucutre(const QString& sname, const QString& name, const QString& caption);
    // The calling user's view of the form transid only.
    void DeleteStrucutre(const QString& sname, const QString& name, const QString& caption, const QString& transid);
    void SetStructReadonly(const QString& sname, const QString& name, const QString& readonly) {}

    // ---- structure catalogues (uMvProvider_catalogue.cpp) ----
    // List answers <root><NAME>caption</NAME>...</root> of head rows. A user whose role list
    // holds the role "default" sees every row; others what mvuseraccess grants their roles.
    TXmlDoc GetAllStructures(const QString& sname);
    TXmlDoc GetPrintForms(const QString& sname);
    // <root><NAME/>...</root> of the stored images, in name order.
    TXmlDoc GetAllImages();
    // The rows of table tname named sname (any case).
    TXmlDoc B4SaveCheckExisting(const QString& tname, const QString& sname);
    TXmlDoc GetAllWorkFlowTStructs();
    // The definitions saved after gf.lastlogintime: eight sections (mvprops, mvpages, tstructs,
    // iviews, lviews, pdfprops, printprops, images), each <NAME>updatedon</NAME> per row.
    TXmlDoc GetAllStructDTime();
    // "iview" followed by one more than the highest number of the views named iview<n>.
    QString GetNewName();

    // ---- menu page order and form components (uMvProvider_pages.cpp) ----
    // <root updatedon=".."><PAGE group img visible parent levelno pagetype type>caption</PAGE>...
    // in menu order, filtered by the user's roles and page categories.
    TXmlDoc GetPageOrderXML();
    // Every page of any type, with group, img, visible and parent only.
    TXmlDoc GetPageOrderXMLForPageDesign();
    // The menu with (forweb) or without the pages of page type "web".
    TXmlDoc GetPageOrderXMLForPageCreatedThroughWeb(bool forweb);
    // The page's structure; the nine page fields are set by the read.
    TXmlDoc GetPage(const QString& name, const QString& caption, const QString& purpose);
    // The menu page order through the structure read (sname is not used).
    TXmlDoc GetAllPages(const QString& sname);
    // <root><COMP cat [ftype] [grid]>caption</COMP>...</root> of the top-level components of the
    // form, only those of category cname when it is given. Null when the form is not named.
    TXmlDoc GetTStructComp(const QString& name, const QString& cname);

    // ---- schema changes per dialect (uMvProvider_schema.cpp) ----
    // Table, field and constraint names must be identifiers ([A-Za-z_][A-Za-z0-9_$.]*): any other
    // name raises before a statement runs. Column lists and constraint definitions are SQL text
    // written by the program, never outside input. A failing statement is logged (and, where the
    // operation has one, its message shown) and reported by the result; it is never raised.
    // Tables are named upper-cased.
    //
    // The column definition of a field of type letter DType (N, C, D, T, I in any case) in the
    // connection's dialect; ToModify gives PostgreSQL's "type ... USING" form.
    QString GetJoinStr(const QString& Fname, const QString& DType, int Width, int Dec, bool ToModify) const;
    // A table with the column list FName, or with the one key column <TableName>id.
    bool CreateTable(const QString& TableName, const QString& FName);
    // Adds a column. Runs in a transaction of its own when the caller has none; the caller's
    // transaction is neither committed nor rolled back.
    bool CreateField(const QString& TableName, const QString& FName, const QString& DType, int FWidth, int FDec);
    // Changes a column's type: "" on success, "error" on failure. Transactions as CreateField.
    QString EditField(const QString& TableName, const QString& FName, const QString& DType, int FWidth, int FDec);
    bool Deletefields(const QString& TableName, const QString& FieldName);
    bool DropTable(const QString& TableName);
    // The change-history table (18 columns) named TableName.
    bool CreateHistoryTable(const QString& TableName);
    // True when "select * from <table> where 1=2" opens.
    bool TableFound(const QString& Tablename);
    // The statements of the operations above, for callers that run them on a dataset of their
    // own with their own error handling: a table with the column list FName, a column of a ready
    // definition added, a column dropped.
    static QString CreateTableStatement(SqlDialect d, const QString& TableName, const QString& FName);
    static QString AddColumnStatement(SqlDialect d, const QString& TableName, const QString& Definition);
    static QString DropColumnStatement(SqlDialect d, const QString& TableName, const QString& FieldName);
    bool AddConstraint(const QString& TableName, const QString& Constraints);
    bool DropConstraint(const QString& TableName, const QString& Constraints);

    // ---- images, files and attachments (uMvProvider_files.cpp) ----
    // Record ids enter statements, keys and file names as RecordIdText: the general number
    // format, so a whole number is its digits. File names taken from rows or callers (image
    // names, attachment and picture file names) must be plain names (IsPlainFileName): any other
    // raises "Invalid file name ..." before anything is read or written. A name a routine takes
    // as optional (a target name, a picture's extension) may be empty.
    // The writers that delete and rewrite a picture or attachment run in a transaction of their
    // own when the caller has none, so a failure leaves the stored value as it was; a value
    // stored in several pieces is replaced whole.
    //
    // Stores StartPath/images/<name> as the catalogue picture name of sname (the images table).
    // A failure is logged and raised, the own transaction rolled back.
    void SetImage(const QString& sname, const QString& name);
    // Writes the catalogue picture to StartPath/images/<ImgName>; its path, or "" without a row.
    QString DownloadImage(const QString& ImgName);
    // The program folder's images/<ImgName>, else a download; false when neither gives a file.
    bool GetImage(const QString& ImgName, TBitmap& Img);
    void GetImage(const QString& ImgName, TImage& Img);
    // Loads the file at imgpath when it exists; a GIF is set to play.
    void GetImage(TImage& Img, const QString& imgpath);
    // The control's picture as the record's picture (row keyed by recordid, with ftype).
    void SaveImage(const QString& sname, const QString& ftype, double recid, TImage& Img);
    // foldername+filename as the record's picture of that file name, replacing the stored one.
    void SaveImage(const QString& foldername, const QString& filename, const QString& tblname, double recid);
    // foldername+sfile into the row of tfile and the record (or of the record alone, with
    // ftype, when tfile is empty), updating the row when it exists.
    void SaveImage(const QString& foldername, const QString& sfile, const QString& tfile, const QString& tblname,
                   const QString& ftype, double recid);
    // Copies sFolderName+sFileName to tFolderName+tFileName (no separator added), overwriting.
    // Raises "Error in storing file sFileName. <reason>" (a target over 255 characters too).
    void SaveImage(const QString& sFolderName, const QString& sFileName, const QString& tFolderName,
                   const QString& tFileName);
    // Stores nothing.
    bool SaveImage(const QString& sname, const QString& imgName, double recid) { return false; }
    // The record's picture (ftype from its row) into Img; nothing when the record has no row.
    void LoadImage(const QString& sname, double recid, TImage& Img);
    // Each file <MvrImgPath>/<recid>.* in turn; the last one stays.
    void LoadImage(const QString& MvrImgPath, const QString& recid, TImage& Img);
    // The file FileName.* (any extension).
    void LoadImage(const QString& FileName, TImage& Img);
    // The file as the attachment <recordid>-<name> of sname (column template).
    void SetAttachments(const QString& sname, const QString& recordid, const QString& filename);
    // sfile as the attachment <recid>-<tfile>; HugeBlob changes nothing. Nothing in a
    // thin-client session.
    void SetAttachments(const QString& sname, const QString& sfile, const QString& tfile, double recordid,
                        bool HugeBlob);
    // Copies Filename to MvrAttTransPath + "<id>-<name>". Nothing in a thin-client session. A
    // failed copy raises.
    void SetAttachments(const QString& Filename, const QString& MvrAttTransPath, double Recordid);
    // Copies sFolderName+sFileName to tFolderName+tFileName, overwriting; a failure raises.
    void SetAttachments(const QString& sFolderName, const QString& sFileName, const QString& tFolderName,
                        const QString& tFileName);
    // Writes the attachment to StartPath/temp/<filename> (name matched in any case) and
    // answers that path; the file is empty when no row matches.
    QString ViewAttachment(const QString& sname, const QString& recordid, const QString& filename);
    // Deletes the record's rows of the attachment table.
    void DeleteAttachments(const QString& TblName, double Recid);
    // Deletes the files <MvrAttPath>/<TransType>/<id>-* and no other.
    void DeleteAttachments(const QString& MvrAttPath, const QString& TransType, double Recid);
    // Stores the file as picture imgname of the PDF layout pdfname, then deletes the file.
    void SavePDFImages(const QString& imgname, const QString& pdfname, const QString& filename);
    // Copies every entry of sFolder into tFolder, overwriting; not into subfolders. A failed copy
    // is traced, logged and skipped; a target over 255 characters raises and ends the copy.
    void CopyFiles(const QString& sFolder, const QString& tFolder);
    // The name without its extension (the part after the last "." behind the last "\", "/"
    // or ":"), the folder kept.
    static QString ExtractFilenameWithoutExtension(const QString& FRfileName);
    // The general number text of a record id.
    static QString RecordIdText(double recid);

    // ---- record edit locks and session checks (uMvProvider_editlocks.cpp) ----
    // Every lock operation does nothing (a check answers false and leaves gf.RecordLockedBy)
    // while gf.Mvr_LockOnRead is off. Database errors reach the caller.
    //
    // True when another session holds the record of form transid; gf.RecordLockedBy gets the
    // holder's user name (empty when none).
    bool CheckExistanceInTransControl(double recid, const QString& transid);
    // The same with the id as text; false for a portal user, and false (logged) for an id that
    // is not a number.
    bool CheckExistanceInTransControl(const QString& recid, const QString& transid);
    // Releases this user's and session's locks, then takes the lock of the record (unchecked).
    void InsertIntoTransControl(const QString& transid, double recid);
    // This user's and session's locks (every lock of the session when there is no user name).
    void DeleteTransControl();
    // One lock of this user and session.
    void DeleteTransControl(double recid, const QString& transid);
    // One lock of this session; nothing for a portal user or an id that is not a number.
    void DeleteTransControl(const QString& recid, const QString& transid);
    // Every lock of the user UName, in any session; nothing for an empty name.
    void DeleteTransControl(const QString& UName);
    // The session-check row of gf.d_sessionid.
    void InsertIntoTransCheck();
    // Resets gf.TransCheckCount and removes the session's check rows.
    void DeleteFromTransCheck();
    // True when the session's check rows plus one equal gf.TransCheckCount.
    bool ValidateTransCheck();

    // ---- service log, user access and settings rows (uMvProvider_settings.cpp) ----
    // One molvarlog row for a service call while gf.Mvr_Molvarlog is on; never raises (a
    // failure is traced as "Molvar Log Error msg : <message>").
    void SaveToLog(const QString& servicename, const QString& structname, const QString& serviceresult,
                   double recordid);
    // One mvuseraccess row per role of the user (the role "default" skipped; the first empty
    // item ends the list). A failing insert is logged and the next role goes on.
    void SavetoUserAccess(const QString& sname, const QString& stype);
    // The MvAppConfig row of the setting, owned by the role, else by the user (level 3 and
    // up), else by the user level; updated when it exists, inserted otherwise.
    void ApplyAppSettings(const QString& RoleName, const QString& PropName, const QString& PropValue);
    // A form setting in TblName (a property row, or a field row without PropName). A role
    // given is written into an inserted row, so the next call finds it.
    void ApplyFormSettings(const QString& TblName, const QString& SFldName, const QString& SFldVal,
                           const QString& FldName, const QString& PropName, const QString& PropValue,
                           const QString& RoleName);
    // A component setting: RecFound updates the matching row, else a row is inserted.
    void ApplyCompSettings(const QString& TblName, const QString& SFldName, const QString& SFldVal,
                           const QString& PkFldName, const QString& PkFldVal, const QString& PropName,
                           const QString& PropValue, const QString& RoleName, bool RecFound);
    // propsval of the row of ConfigCDS's client dataset whose props and asprops match (any
    // case); "" while gf.ConfigTblFound is off, without a dataset, or without a match.
    QString GetConfigValue(TXDS* ConfigCDS, const QString& Props, const QString& AsProps);

    // ---- tree views, roles and the bill-of-materials definition (uMvProvider_trees.cpp) ----
    // <root><row1>viewname</row1>...</root>: the views of the tree (any case), in view order.
    TXmlDoc GetTreeViews(const QString& TreeName);
    // The mvrtreeviews row of the view name (any case), updated or inserted.
    void SaveTreeViews(const QString& name, const QString& viewname, const QString& treename, const QString& appon,
                       const QString& showasbutton, const QString& imgname);
    // The node row of Tablename keyed by name (any case), updated or inserted.
    void SetTreeTable(const QString& Tablename, const QString& name, const QString& transid, const QString& transdesc,
                      const QString& treeorder, const QString& treelevel, const QString& transidname,
                      const QString& parent, const QString& gori, const QString& ptable, const QString& pfield,
                      const QString& recordid);
    // The role's head row of sname with a new stamp, and the text of the file (when one is
    // named) as its access text, replacing the stored one whole.
    void SetRoles(const QString& sname, const QString& filename, const QString& rolename);
    // The memo props of the mvprops row named "bom" (any case) as a document; "<root></root>"
    // when there is no such row or it is empty.
    TXmlDoc GetBOMXML();
    // Requests of the thin-client service only; nothing in a direct session.
    void MoveNode(double Treeid, double Parent, double NewParent, double Recordid, const QString& Name,
                  const QString& gori, const QString& transid, const QString& ptable, const QString& pfield,
                  const QString& treename);
    void SortNode(const QString& nm1, const QString& nm2, double Treeid, double parent, const QString& pname,
                  const QString& treename);

    // ---- print forms and report links (uMvProvider_prints.cpp) ----
    // Stages the template of print form pname as StartPath/docs/<fname> unless that file
    // exists; without a stored template no file is left. Always "".
    QString GetPrintTemplate(const QString& sname, const QString& pname, const QString& fname);
    // Saves the layout as the printprops structure name and the template file its root
    // attribute filename names (under docs/, or the full path in import mode, where the layout
    // keeps only the part after "$" without extension) as the prints row of name. The rows
    // are replaced in one transaction: a failure leaves the old template.
    void SetPrintTemplate(const QString& name, const QString& sname, const QString& printdoctype,
                          XmlDocument& PropsXML);
    // The layout structure of sname and the prints rows of name.
    void DeletePrintForm(const QString& sname, const QString& name);
    // <root><NAME>caption</NAME>...</root>: the PDF forms of the form (the first caption of a
    // name wins).
    TXmlDoc GetPDFs(const QString& stransid);
    // A request of the thin-client service; "" in a direct session.
    QString CreatePDF(const QString& transid, const QString& formname, const QString& filename,
                      const QString& temppth, double recid, const TStringList* RecidList);
    // "pdf" when the form has the PDF form formname (OnlyPDF), "rivlet" when a report of the
    // comma list formname is stored, else "".
    QString FindPrintSourceFormat(const QString& strans, const QString& formname, bool OnlyPDF);
    // <root><CAPTION.EXT>caption</CAPTION.EXT>...</root>: the report links of the form.
    TXmlDoc GetReportLinks(const QString& stransid);
    // True when the form has a report link with one of the outputs (a comma list of quoted
    // values; each is quoted again, whatever it holds).
    bool CheckReportLink(const QString& Outputs, const QString& transid);
    // True when a print form belongs to the form.
    bool CheckPrinForms(const QString& transid);
    // "." and the output of the report link of the form and the report file's caption ("doc"
    // for msword, "pdf" without a link); "" when rivletlink is missing or cannot be read.
    QString GetReportFileExt(const QString& stransid, const QString& Rname);

    // ---- thin-client requests (uMvProvider_remote*.cpp) ----
    // In a thin-client session (gf.RemoteLogin) the operations above send a request to the
    // remote application server instead of running SQL. A request is the document
    // <root mvrapp sessionid [lastlogintime] trace ...>, one child per argument; an answer that
    // begins with "<error>" raises its text (the members below say where it is shown instead).
    //
    // Traces an answer line by line; of an error answer only what follows its closing tag.
    void DebugMessage(const QString& s);
    TXmlDoc RemoteGetPrintForms(const QString& sname);
    // Answers as received, without the error test.
    QString RemoteReadMemo(const QString& fname, const QString& table, const QString& where);
    QString RemoteReadBlob(const QString& fname, const QString& table, const QString& where);
    // A copy of rdata (when given) as the request "SaveTrans"; the whole answer. An error answer
    // is shown, not raised.
    QString RemoteSaveData(const XmlNode& rdata);
    // The answer; an error answer is shown and comes back without its "<error>" head.
    QString RemoteDeleteData(const QString& transid, const QString& recid, const QString& action, bool detail,
                             const XmlNode& dnode);
    QString RemoteLoadData(const QString& transid, const QString& recid);
    QString RemoteServerDateTime();

    // Files: sends the file with a request (its name without folder, and sname: where the
    // service keeps it) and answers the service's name of it; a missing file raises before
    // anything is sent.
    QString UploadFile(const QString& sname, const QString& filename);
    // The service's file into tempfile (emptied or created; an empty file when nothing came).
    void DownLoadFile(const QString& filename, const QString& tempfile);
    // The service's file in pieces, into Structures/<AppName>/<tempfile> when tempfile holds a
    // "." or temp/<tempfile> otherwise; the path written. A damaged piece raises.
    QString DownLoad(const QString& filename, const QString& tempfile);
    // Requests that only the service serves (no database work of their own).
    void RemoteSetUserGroups(const QString& grpno, const QString& grpName, const QString& roles);
    void RemoteSetUsers(const XmlNode& n);
    QString RemoteCsvImport(const QString& filename, const XmlNode& n);
    QString RemoteExcelImport(const QString& filename, const XmlNode& n);
    QString RemoteDbfImport(const QString& filename, const XmlNode& n);
    QString RemoteUserDefinedTask(const XmlNode& n);
    QString RemotePostIview(const XmlNode& n);
    void remoteupdateversion();
    void RemoteUpdatePageOrder(const XmlNode& n);
    void RemoteSaveSequence(const XmlNode& n, const QString& transid, const QString& fldname);
    void RemoteSetPrefix(const QString& transid, const QString& fldname, const QString& prefix);
    void RemoteSaveWorkflow(const QString& name, const QString& caption, const XmlDocument& WXML);
    void RemoteSaveAttachInfo(const QString& strExp1, const QString& wkid, const QString& transid);
    // Parse XML as the next request document (with the envelope's attributes in a thin-client
    // session); nothing is sent. Always "".
    QString remoteSetlanguage(const QString& XML);
    QString SaveRoles(const QString& XML);
    // How requests reach the service (made on first use from the settings object).
    TRemoteTransport& Transport();
    // The last request text and answer (the session id is in the request).
    QString LastRequest() const { return xmlstg; }
    QString LastAnswer() const { return s; }
    bool ReadLocal() const { return readlocal; }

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

    // The provider's datasets (owned): x is freed as it stands, the others closed first.
    std::unique_ptr<TXDS> x;
    TXDSPtr q, forcds, xTransCheck;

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
    // The definition asked of the structure server (definitions kept apart from the database).
    TXmlDoc readStructureServer(const StructRequest& r);
    void writeCache(const StructRequest& r, XmlDocument& doc);
    [[noreturn]] void raiseNotAvailable(const QString& sname, const QString& name) const;

    // The dialect of the session's connection.
    SqlDialect dialect() const;

    // The structure save behind the four public forms.
    struct SaveRequest;
    void saveStructure(const SaveRequest& r, XmlDocument& xml);
    // Saves doc to the work file, compresses it into the cache file and removes the work file.
    void storeCacheFile(XmlDocument& doc, const QString& workFile, const QString& cacheFile);

    // Both forms of DeleteStrucutre; transid null for the form without a user's view.
    void deleteStructure(const QString& sname, const QString& name, const QString& caption, const QString* transid);

    // Catalogue helpers.
    bool unfilteredUser() const;
    TXmlDoc listAnswer(const QString& statement, bool withCaption);
    bool UpDatedOn_Correction(const QString& table);

    // Page-order helpers.
    enum class PageOrder { Running, Design, Web, WebAll };
    TXmlDoc pageOrder(PageOrder kind);
    QString grantedPagesQuery(const QString& roleQuery, const QString& blockHead);

    // Runs op in a transaction of its own when the caller has none. A failure is logged under
    // routine and raised again; the own transaction is rolled back, the caller's left alone.
    void inTransaction(const QString& routine, const std::function<void()>& op);
    // Raises "Invalid file name ..." for a name that is not a plain file name.
    static void requireFileName(const QString& name);
    // Deletes the continuation rows (blobno above 1) of key, so that the head row written
    // next takes a new value whole.
    void dropContinuationRows(const QString& table, const QString& key);

    // Edit-lock helpers: the session key of the lock rows; whether a text record id is a
    // number (logged under routine when not); the lock check behind both public forms.
    QString sessionKey() const;
    bool numericRecordId(const QString& routine, const QString& recid) const;
    bool lockHeldElsewhere(const QString& recidText, const QString& transid);
    // The owner condition and columns of a settings row (role, user from level 3, level).
    QString settingsOwner(const QString& RoleName) const;

    // A buffered dataset of its own, open on sql with the values bound by position as text.
    std::unique_ptr<TXDS> bufferedQuery(const QString& sql, const QStringList& values);
    // The name without its extension (cut at the last dot).
    static QString RemoveFileExtension(const QString& s);
    // The items of a comma list, extension cut, as quoted literals joined by ",".
    QString QuotedNameList(const QString& list) const;

    // ---- thin-client request helpers (uMvProvider_remote.cpp) ----
    using Attrs = QList<std::pair<QString, QString>>;
    // A new request document in doc with the envelope's attributes and one element per arg.
    XmlNode newRequest(std::shared_ptr<XmlDocument>& doc, const Attrs& args, const Attrs& before = {},
                       const Attrs& after = {});
    void setEnvelope(XmlNode root, const Attrs& before, const Attrs& after) const;
    static void addElements(XmlNode root, const Attrs& args);
    // How one request is sent: its trace (">>Calling <name> webservice" unless traceLine or
    // noTrace say otherwise; traceRequest adds the request text, its session id masked), the
    // server, the service operation when the name does not give it, the texts after the
    // request, and the member's own request text (xmlstg otherwise).
    struct RequestOptions {
        QString traceLine;
        bool noTrace = false;
        bool traceRequest = false;
        bool structureServer = false;
        QString operation;
        QStringList extra;
        QString* ownText = nullptr;
    };
    // Serialises doc, traces and sends it; the answer.
    QString send(const QString& name, const XmlDocument& doc, const RequestOptions& o);
    // The answer handlings: s checked for an error head (raised), split at its first "~".
    void standardAnswer();
    void splitAnswer(bool traceProper);
    // The text of an error answer without its head, up to the next "<".
    static QString errorText(const QString& answer);
    // The rest after an error's closing tag and the one character after it.
    static QString afterErrorTag(const QString& answerWithoutHead);
    TXmlDoc answerDocument(const QString& text) const;
    // An error answer in s shown instead of raised: msg gets the error text, s the lines after
    // the error's tag. With tracing on msg is shown and those lines traced; otherwise those lines
    // are shown (restWhenQuiet), or msg unless it begins with "~".
    void showErrorAnswer(bool restWhenQuiet);
    // The nine page fields from a page document's root (PageFormType only when withFormType).
    void takePageFields(const XmlNode& root, const QString& name, bool withFormType);
    // A standard request whose answer is a document, with the repeat on the second server.
    enum class Merge { None, MissingName, Section };
    TXmlDoc documentRequest(const QString& name, const Attrs& args, const Attrs& repeatArgs, Merge merge,
                            const QString& repeatName = QString(), const Attrs& before = {},
                            const QString& operation = QString());
    // Outside a thin-client session, where definitions also live on a structure server apart from
    // the data server: asks it with the operation's own elements and merges its answer into result.
    void structureServerStep(const QString& operation, const QString& traceName, const Attrs& args, Merge merge,
                             XmlDocument& result);
    static void mergeMissingNames(XmlDocument& result, const XmlDocument& second);
    void mergeSections(XmlDocument& result, const XmlDocument& second);
    QString textRequest(const QString& name, const Attrs& args, const Attrs& after = {});
    // The trace copy of a request text, its session id masked.
    static QString maskedRequest(const QString& request);
    QString startFolder(const QString& sub) const;
    // The twins of the public operations.
    TXmlDoc RemoteGetStructure(const QString& sname, const QString& name, const QString& caption,
                               const QString& purpose, const QString& uname);
    TXmlDoc RemoteGetAllStructures(const QString& sname);
    TXmlDoc RemoteGetAllStructDTime();
    QString RemoteSetStructure(const QString& sname, const QString& name, const QString& caption,
                               const QString& uname, const XmlDocument& xmldata);
    void RemoteDeleteStrucutre(const QString& sname, const QString& name, const QString& caption);
    TXmlDoc RemoteGetAllImages();
    TXmlDoc RemoteExecSQL(const QString& SQLText, const QString& ParamValues, const QString& ParamTypes, bool WithData);
    TXmlDoc RemoteGetParam(const QString& SQLText);
    void RemoteCreateField(const QString& TableName, const QString& FName, const QString& DType, int FWidth, int FDec);
    void RemoteCreateTable(const QString& TableName, const QString& FName);
    void RemoteDeletefields(const QString& TableName, const QString& FieldName);
    void RemoteDropTable(const QString& TableName);
    void RemoteAddConstraint(const QString& TableName, const QString& Constraints);
    void RemoteDropConstraint(const QString& TableName, const QString& Constraints);
    TXmlDoc RemoteGetTStructComp(const QString& name, const QString& cname);
    QString RemoteEditField(const QString& TableName, const QString& FName, const QString& DType, int FWidth, int FDec);
    TXmlDoc RemoteGetOneRecord(const QString& SQLText, const QString& ParamValues, const QString& ParamTypes);
    TXmlDoc RemoteB4SaveCheckExisting(const QString& tname, const QString& sname);
    TXmlDoc RemoteGetAllWorkFlowTStructs();
    // File, print-form and tree twins (uMvProvider_remote_files.cpp).
    QString RemoteDownloadImage(const QString& ImgName);
    void RemoteSetImage(const QString& sname, const QString& name, const QString& filename);
    QString RemoteSaveImage(const QString& fname, const QString& table, const QString& where, const QString& filename,
                            const QString& ftype);
    void RemoteSetAttachments(const QString& sname, const QString& recordid, const QString& filename);
    QString RemoteViewAttachment(const QString& sname, const QString& recordid, const QString& filename);
    void RemoteSavePDFImages(const QString& imgname, const QString& pdfname, const QString& filename);
    void RemoteGetPrintTemplate(const QString& sname, const QString& pname, const QString& fname);
    void RemoteGetPrintTemplateFromStructServer(const QString& sname, const QString& pname, const QString& fname);
    void RemoteSetPrintTemplate(const QString& name, const QString& sname, const QString& printdoctype,
                                const QString& file);
    TXmlDoc RemoteGetPDFs(const QString& stransid);
    QString RemoteCreatePDF(const QString& transid, const QString& formname, const QString& filename,
                            const QString& temppth, double recid, const TStringList* RecidList);
    void RemoteSaveTreeViews(const QString& name, const QString& viewname, const QString& treename,
                             const QString& appon, const QString& showasbutton, const QString& imgname);
    // The table name and the eleven values of SetTreeTable, in its order.
    void RemoteSetTreeTable(const QStringList& values);
    void RemoteSetRoles(const QString& sname, const QString& filename, const QString& rolename);
    void RemoteMoveNode(double Treeid, double Parent, double NewParent, double Recordid, const QString& Name,
                        const QString& gori, const QString& transid, const QString& ptable, const QString& pfield,
                        const QString& treename);
    void RemoteSortNode(const QString& nm1, const QString& nm2, double Treeid, double parent, const QString& pname,
                        const QString& treename);
    void shownOwnAnswer(const QString& answer);
    QString importRequest(const QString& name, const QString& kind, const QString& filename, const XmlNode& n);
    QString taskRequest(const QString& member, const QString& operation, const XmlNode& n, QString& answer);
    std::unique_ptr<TRemoteTransport> transport_;

    // Runs one schema statement on q; a failure is logged under routine and returned as its message.
    bool runSchema(const QString& routine, const QString& statement, QString& message);
};
