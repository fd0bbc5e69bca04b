// The connection registry: loading "mvapps.xml", building connection records, looking them up
// and releasing them, and writing connection elements in the file's order.
#include "uConnect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "AnsiCodec.h"
#include "AtomicSave.h"
#include "RtlExceptions.h"
#include "RtlStrings.h"
#include "UiServices.h"
#include "sql/SqlConnection.h"

namespace {

// Shared by every registry in the process. A connect served from conXML leaves it as it was,
// because findConnectionElement returns before it sets the path.
QString g_connectionsFilePath;   // the file last used by AddConnection or RemoteConnect

const char kImproperDriver[] = "Improper Driver";

// The values of a connection element as the registry reads them.
struct ElementValues {
    // Raw text as it stands in the element; newRecord does the lower-casing and trimming.
    // remoteurl stays empty when the caller did not ask for it.
    QString db, driver, version, dbcon, dbuser, pwd, remoteurl;
};

// The text of the child with exactly that tag; "" when the element or the child is missing.
// A child holding elements raises the XML layer's error.
QString childValue(const XmlNode& element, const char* tag)
{
    // A name the file does not hold arrives here as a null element, so its values all read as ""
    // and no error is raised. AddConnection then meets an empty driver and reports it through
    // ErrorStr.
    if (!element) return QString();
    const XmlNode child = element.FindChild(QString::fromLatin1(tag));
    return child ? child.Text() : QString();
}

ElementValues readValues(const XmlNode& element, bool withUrl)
{
    ElementValues v;
    v.db = childValue(element, "db");
    v.driver = childValue(element, "driver");
    v.version = childValue(element, "version");
    v.dbcon = childValue(element, "dbcon");
    v.dbuser = childValue(element, "dbuser");
    v.pwd = childValue(element, "pwd");
    if (withUrl) v.remoteurl = childValue(element, "remoteurl");
    return v;
}

bool properDriver(const QString& driver)
{
    // The comparison is exact and relies on newRecord having lower-cased the driver: "ADO" in the
    // file arrives as "ado" and passes. The empty Driver of local-database mode does not.
    return driver == u"dbx" || driver == u"ado";
}

// An unconfigured connection of the record's dialect (a dialect outside the known ones takes the
// parameters' default; the database manager configures the connection before opening it).
std::unique_ptr<SqlConnection> unconfiguredConnection(const QString& dbType, DriverProfile profile,
                                                      int timeout)
{
    SqlConnectionParams params;
    try {
        params.dialect = DialectFromDbType(dbType);
    } catch (const EDatabaseError&) {
    }
    params.profile = profile;
    params.connectTimeout = timeout;
    // One value limits both connecting and running commands; AddConnection passes 0 for "dbx" and
    // the registry's dbtimeout for "ado".
    params.commandTimeout = timeout;
    return SqlConnection::Create(params);
}

}  // namespace

TDbDialect DbDialectOf(const QString& dbType)
{
    static const std::pair<const char*, TDbDialect> kNames[] = {
        {"postgre", TDbDialect::PostGre}, {"mysql", TDbDialect::MySql},   {"mariadb", TDbDialect::MariaDb},
        {"ms sql", TDbDialect::MsSql},    {"oracle", TDbDialect::Oracle}, {"access", TDbDialect::Access},
    };
    // The whole name must match and blanks are not trimmed: "MySQL" gives MySql, while "mysql "
    // falls through to None.
    for (const auto& [name, dialect] : kNames)
        if (dbType.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return dialect;
    return TDbDialect::None;
}

bool TConnection::CastsText() const
{
    switch (Dialect()) {
    // Every dialect is listed and there is no default, so a compiler that warns about unhandled
    // enum values points here when TDbDialect grows.
    case TDbDialect::MsSql:
        // This comparison respects case, and newRecord only trims the version, so "above 2012"
        // would give false.
        return MsDBverno == u"Above 2012";
    case TDbDialect::None:
    case TDbDialect::PostGre:
    case TDbDialect::MySql:
    case TDbDialect::MariaDb:
    case TDbDialect::Oracle:
    case TDbDialect::Access:
        return false;
    }
    return false;
}

// Both are defined here because the header only forward-declares SqlConnection, and destroying the
// unique_ptr members needs the complete type.
TConnection::TConnection() = default;
TConnection::~TConnection() = default;

QString ConnectionsFilePath() { return g_connectionsFilePath; }

TPConnect::TPConnect(const QString& folder, bool createMissing) : folder_(folder)
{
    const QString path = connectionsFilePath();
    if (QFileInfo::exists(path)) {
        try {
            auto doc = std::make_shared<XmlDocument>();
            doc->LoadFromXml(DecodeTextBytes(ReadFileBytes(path)));
            xml = std::move(doc);
        } catch (const Exception& e) {
            // The registry stays without a document; AddConnection reads the file again.
            Ui().ShowError(QStringLiteral("The connections file %1 cannot be read: ").arg(QDir::toNativeSeparators(path)) +
                           e.Message());
            // This only asks for the end: the constructor still returns normally, so the owner
            // gets a usable object whose xml is null.
            Ui().RequestTerminate();
        }
        return;
    }
    if (!createMissing) return;
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(QStringLiteral("<connections></connections>"));
    SaveConnectionsFile(*doc, path);
    xml = std::move(doc);
}

TPConnect::~TPConnect()
{
    // The owner removes its records first; whatever is left is released here.
    qDeleteAll(Connections);
    Connections.clear();
}

QString TPConnect::connectionsFilePath() const
{
    const QString folder = folder_.isEmpty() ? QDir::currentPath() : folder_;
    return QDir(folder).filePath(MVAPPS);
}

XmlNode TPConnect::findConnectionElement(const QString& ConnectionName)
{
    // A supplied document yields its root element whatever its tag; ConnectionName is not compared
    // with it. conXML is not cleared here, so it serves every later connect until the owner resets
    // it.
    if (conXML) {
        xml = conXML;
        return conXML->DocumentElement();
    }
    const QString path = connectionsFilePath();
    g_connectionsFilePath = path;
    // A missing file raises EFOpenError, an unreadable or malformed one the reader's error; the
    // document in use is replaced only by a good one.
    auto doc = std::make_shared<XmlDocument>();
    // The file is read again on each connect, so an entry changed since the last one is seen
    // without building a new registry. An error here leaves the list and Connection untouched,
    // since both callers look up the element first.
    doc->LoadFromXml(DecodeTextBytes(ReadFileBytes(path)));
    xml = std::move(doc);
    const XmlNode root = xml->DocumentElement();
    if (!root) throw EXmlError(QStringLiteral("The connections file \"%1\" has no root element").arg(path));
    return root.FindChild(ConnectionName);
}

// Returns a record that nobody owns yet; the caller must append it to Connections, whose entries
// the destructor and RemoveConnection delete.
pConnection TPConnect::newRecord(const QString& ConnectionName, const XmlNode& element, bool direct)
{
    const ElementValues v = readValues(element, !direct);
    auto rec = std::make_unique<TConnection>();
    rec->ConnectionName = ConnectionName;
    rec->ProjectName = v.dbuser;
    rec->DbType = AnsiLowerCase(v.db);
    // Direct connections know the dialect as "postgre"; a thin-client registration keeps the name.
    if (direct && rec->DbType == u"postgresql") rec->DbType = QStringLiteral("postgre");
    rec->MsDBverno = Trim(v.version);
    rec->DbName = AnsiLowerCase(v.dbcon);
    rec->DBDriver = AnsiLowerCase(v.driver);
    // With Driver empty, AddConnection builds no connection object and sets ErrorStr. DBDriver
    // keeps the real name, which AppendRecordElement writes.
    rec->Driver = MvrLocalDB ? QString() : rec->DBDriver;
    rec->PWord = v.pwd;
    rec->URL = v.remoteurl;
    rec->ConnectNo = -1;
    return rec.release();
}

void TPConnect::AddConnection(const QString& ConnectionName)
{
    ErrorStr.clear();
    const XmlNode element = findConnectionElement(ConnectionName);
    int index = -1;
    // For a registered name only the password is taken from the element; the other fields, the
    // callbacks and any connection object stay as they are.
    if (pConnection existing = GetConnectionRecord(ConnectionName, index)) {
        existing->PWord = childValue(element, "pwd");
        Connection = existing;
        if (!properDriver(existing->Driver)) ErrorStr = QString::fromLatin1(kImproperDriver);
        return;
    }
    pConnection rec = newRecord(ConnectionName, element, true);
    // The callbacks are copied now, so assigning new ones to the registry later does not reach
    // records already built.
    rec->ServerDateTime = ServerDateTime;
    rec->ReConnectToDatabase = ReConnectToDatabase;
    Connections.append(rec);
    Connection = rec;
    if (rec->Driver == u"dbx") {
        rec->dbx = unconfiguredConnection(rec->DbType, DriverProfile::Dbx, 0);
    } else if (rec->Driver == u"ado") {
        rec->dbtimeout = dbtimeout;
        rec->ado = unconfiguredConnection(rec->DbType, DriverProfile::Ado, dbtimeout);
    } else {
        // The record stays registered and Connection points at it even so; callers learn of the
        // bad driver only from ErrorStr.
        ErrorStr = QString::fromLatin1(kImproperDriver);
    }
}

void TPConnect::RemoteConnect(const QString& ConnectionName)
{
    ErrorStr.clear();
    const XmlNode element = findConnectionElement(ConnectionName);
    int index = -1;
    if (pConnection existing = GetConnectionRecord(ConnectionName, index)) {
        Connection = existing;
        return;
    }
    // Unlike AddConnection, this path neither checks the driver nor copies the callbacks and the
    // timeout.
    pConnection rec = newRecord(ConnectionName, element, false);
    Connections.append(rec);
    Connection = rec;
}

pConnection TPConnect::GetConnectionRecord(const QString& ConnectionName, int& Index) const
{
    const QString name = Trim(ConnectionName);
    for (int i = 0; i < Connections.size(); ++i) {
        if (Connections[i]->ConnectionName == name) {
            Index = i;
            // The list keeps ownership, so the pointer holds only until the record is removed.
            // Index is shorter-lived: with A, B and C registered, removing A moves B from 1 to 0.
            return Connections[i];
        }
    }
    Index = -1;
    return nullptr;
}

void TPConnect::RemoveConnection(const QString& ConnectionName)
{
    int index = -1;
    if (pConnection rec = GetConnectionRecord(ConnectionName, index)) {
        Connections.removeAt(index);
        delete rec;
    }
    // Cleared even when the name was not found or another record was current; it stays null until
    // the next AddConnection or RemoteConnect.
    Connection = nullptr;
}

// ---- writing connection elements ----

XmlNode AppendConnectionElement(XmlNode parent, const QString& tag, const TConnectionElementValues& values)
{
    XmlNode element = parent.AddChild(tag);
    if (values.remote) element.SetAttribute(QStringLiteral("remoteconnection"), QStringLiteral("true"));
    const std::pair<const char*, QString> children[] = {
        {"type", QStringLiteral("db")}, {"structurl", values.structurl}, {"db", values.db},
        {"driver", values.driver},      {"version", values.version},     {"dbcon", values.dbcon},
        {"dbuser", values.dbuser},      {"pwd", values.pwd},             {"dataurl", values.dataurl},
    };
    // Empty values are written as empty elements, which childValue reads back as "", the same as a
    // missing child.
    for (const auto& [name, text] : children)
        element.AddChild(QString::fromLatin1(name)).SetText(text);
    if (values.remote) element.AddChild(QStringLiteral("remoteurl")).SetText(values.remoteurl);
    return element;
}

XmlNode AppendRecordElement(XmlNode parent, const TConnection& connection)
{
    // remote keeps its default of false, so the element carries neither the attribute nor
    // remoteurl, and pwd, structurl and dataurl stay empty.
    TConnectionElementValues values;
    values.db = connection.DbType;
    values.driver = connection.DBDriver;
    values.version = connection.MsDBverno;
    values.dbcon = connection.DbName;
    values.dbuser = connection.ProjectName;
    const QString& name = connection.ConnectionName;
    const int slash = int(name.indexOf(u'\\'));
    // For "main\sales" slash is 4 and the tag is "sales"; "a\b\c" would give "b\c", and a name
    // without a backslash is used whole.
    return AppendConnectionElement(parent, slash < 0 ? name : name.mid(slash + 1), values);
}

void SaveConnectionsFile(const XmlDocument& doc, const QString& fileName)
{
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A new file is made owner-only before anything is written to it; the atomic save keeps the
    // permissions of the file it replaces.
    if (!QFileInfo::exists(fileName)) {
        // O_EXCL makes the call fail if another process created the file after the check above;
        // that EEXIST is accepted and the save goes on with the existing file.
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno != EEXIST)
            throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2")
                                  .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
        if (fd >= 0) ::close(fd);
    }
    doc.SaveToFile(fileName);
    // Needed for a file that already existed with wider permissions, which the save would have
    // carried over.
    QFile::setPermissions(fileName, ownerOnly);
}
