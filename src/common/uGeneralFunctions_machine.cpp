// Network folders, the machine, its user, the locale's separators, time-zone conversion and the
// internet state.
//
// Network folders: this system has no drive letters and nothing is mounted. A folder is checked
// by opening it over SMB with the session's network credentials; the connection is closed again
// at once, so releasing it (DisconnectMap) has nothing to cancel. The session's connection name
// (Mvr_MapDriveLetter, "Z:") is kept for the trace texts, which other tools read.
#include "uGeneralFunctions.h"

#include <QFile>
#include <QLocale>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <type_traits>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <libsmbclient.h>

#include "RtlStrings.h"

namespace {

constexpr int kLogonFailure = 1326;   // wrong user name or password
const QString kNoIpAddress = QStringLiteral("No. IP Address");

QString nowText()
{
    return TimeToStr(Now());
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// "\\server\share\dir" and "//server/share/dir" become "smb://server/share/dir"; an smb:// URL
// stays. A "%" is escaped because the SMB library decodes %XX sequences of its URLs.
QByteArray smbUrl(const QString& path)
{
    QString p = path;
    if (!p.startsWith(QStringLiteral("smb://"), Qt::CaseInsensitive)) {
        p.replace(u'\\', u'/');
        while (p.startsWith(u'/'))
            p.remove(0, 1);
        p = QStringLiteral("smb://") + p;
    }
    p.replace(QStringLiteral("%"), QStringLiteral("%25"));
    return p.toUtf8();
}

struct SmbCredentials {
    QByteArray workgroup, user, password;
};

void copyField(char* dest, int size, const QByteArray& value)
{
    if (size <= 0)
        return;
    const size_t n = std::min(size_t(size - 1), size_t(value.size()));
    std::memcpy(dest, value.constData(), n);
    dest[n] = '\0';
}

// The SMB client library is loaded at the first check of a network folder, not at program start:
// it pulls in some ninety libraries, whose loading would otherwise slow every start of every
// program of the system.
struct SmbApi {
    decltype(&smbc_new_context) newContext = nullptr;
    decltype(&smbc_free_context) freeContext = nullptr;
    decltype(&smbc_init_context) initContext = nullptr;
    decltype(&smbc_setDebug) setDebug = nullptr;
    decltype(&smbc_setTimeout) setTimeout = nullptr;
    decltype(&smbc_setOptionUserData) setUserData = nullptr;
    decltype(&smbc_getOptionUserData) getUserData = nullptr;
    decltype(&smbc_setFunctionAuthDataWithContext) setAuthData = nullptr;
    decltype(&smbc_setOptionNoAutoAnonymousLogin) setNoAnonymous = nullptr;
    decltype(&smbc_getFunctionOpendir) getOpendir = nullptr;
    decltype(&smbc_getFunctionClosedir) getClosedir = nullptr;
    bool loaded = false;
};

// The library's entry points; loaded is false when the library or one of them is missing.
const SmbApi& smbApi()
{
    static const SmbApi api = [] {
        SmbApi a;
        void* lib = dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return a;
        const auto bind = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        a.loaded = bind(a.newContext, "smbc_new_context") && bind(a.freeContext, "smbc_free_context") &&
                   bind(a.initContext, "smbc_init_context") && bind(a.setDebug, "smbc_setDebug") &&
                   bind(a.setTimeout, "smbc_setTimeout") && bind(a.setUserData, "smbc_setOptionUserData") &&
                   bind(a.getUserData, "smbc_getOptionUserData") &&
                   bind(a.setAuthData, "smbc_setFunctionAuthDataWithContext") &&
                   bind(a.setNoAnonymous, "smbc_setOptionNoAutoAnonymousLogin") &&
                   bind(a.getOpendir, "smbc_getFunctionOpendir") && bind(a.getClosedir, "smbc_getFunctionClosedir");
        return a;
    }();
    return api;
}

extern "C" void smbAuthData(SMBCCTX* ctx, const char*, const char*, char* wg, int wglen, char* un,
                            int unlen, char* pw, int pwlen)
{
    const auto* c = static_cast<const SmbCredentials*>(smbApi().getUserData(ctx));
    if (!c)
        return;
    if (!c->workgroup.isEmpty())
        copyField(wg, wglen, c->workgroup);
    copyField(un, unlen, c->user);
    copyField(pw, pwlen, c->password);
}

// Opens the folder over SMB with the credentials ("DOMAIN\user" names a domain). Returns 0 or
// the errno of the failure (ELIBACC when the SMB client library cannot be loaded).
int openSmbFolder(const QString& folder, const QString& userName, const QString& password)
{
    const SmbApi& smb = smbApi();
    if (!smb.loaded)
        return ELIBACC;
    SmbCredentials cred;
    const int slash = userName.indexOf(u'\\');
    cred.workgroup = slash > 0 ? userName.left(slash).toUtf8() : QByteArray();
    cred.user = (slash > 0 ? userName.mid(slash + 1) : userName).toUtf8();
    cred.password = password.toUtf8();

    SMBCCTX* ctx = smb.newContext();
    if (!ctx)
        return errno ? errno : ENOMEM;
    smb.setDebug(ctx, 0);
    smb.setTimeout(ctx, 20000);
    smb.setUserData(ctx, &cred);
    smb.setAuthData(ctx, smbAuthData);
    smb.setNoAnonymous(ctx, 1);   // a refused login must not become a guest one
    if (!smb.initContext(ctx)) {
        const int err = errno ? errno : EIO;
        smb.freeContext(ctx, 1);
        return err;
    }
    errno = 0;
    SMBCFILE* dir = smb.getOpendir(ctx)(ctx, smbUrl(folder).constData());
    const int err = dir ? 0 : (errno ? errno : EIO);
    if (dir)
        smb.getClosedir(ctx)(ctx, dir);
    smb.freeContext(ctx, 1);
    return err;
}

bool lowerBitSet(const QString& hex, unsigned mask)
{
    bool ok = false;
    const unsigned v = hex.toUInt(&ok, 16);
    return ok && (v & mask) != 0;
}

constexpr unsigned kRouteUp = 0x0001;       // RTF_UP
constexpr unsigned kRouteReject = 0x0200;   // RTF_REJECT

QList<QStringList> routeRows(const QString& fileName)
{
    QList<QStringList> rows;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    for (const QByteArray& line : f.readAll().split('\n'))
        rows.append(QString::fromLatin1(line).simplified().split(u' ', Qt::SkipEmptyParts));
    return rows;
}

}  // namespace

void TGeneralFunctions::traceMachine(const QString& line)
{
    if (DoDebug && DoDebug->Msg)
        DoDebug->Msg(line);
}

// ---- network folders ----

bool TGeneralFunctions::IsAccessiblePath(const QString& sPath)
{
    if (sMapUserName.isEmpty() || sMapPassword.isEmpty())
        return true;
    if (Mvr_MapDriveLetter.isEmpty())
        Mvr_MapDriveLetter = GetDriveLetter();
    QString path = sPath;
    if (path.endsWith(u'\\') || path.endsWith(u'/'))
        path.chop(1);
    DisconnectMap(path, true);
    traceMachine(QStringLiteral("IsAccessiblePath - Connecting to Network Drive Starts."));
    traceMachine(QStringLiteral("Connecting ") + Mvr_MapDriveLetter);
    IsConnectMap = true;
    const bool result = ConnectMap(path, Mvr_MapDriveLetter, sMapUserName, sMapPassword);
    traceMachine(QStringLiteral("IsAccessiblePath - Connecting to Network Drive Ends."));
    return result;
}

bool TGeneralFunctions::ConnectMap(const QString& RemoteName, const QString& DriveLetter,
                                   const QString& UserName, const QString& Password)
{
    traceMachine(QStringLiteral("ConnectMap Satrts ") + nowText());
    struct Finish {
        TGeneralFunctions* gf;
        ~Finish()
        {
            gf->IsConnectMap = false;
            gf->traceMachine(QStringLiteral("ConnectMap ends ") + nowText());
        }
    } finish{this};

    const int err = openSmbFolder(RemoteName, UserName, Password);
    if (err == 0) {
        traceMachine(QStringLiteral("Mapping Network Drive Success"));
        return true;
    }
    const int n = (err == EACCES || err == EPERM) ? kLogonFailure : err;
    const QString detail = QString::number(n) + QStringLiteral(" - ") + errnoText(err);
    traceMachine(QStringLiteral("Mapping Network Drive ") + detail);
    if (IsConnectMap) {
        traceMachine(QStringLiteral("Connecting Network Drive ER") + Mvr_logstr +
                     QStringLiteral("\\uGeneralFunctions\\ConnectMap - ") + detail);
        if (n != kLogonFailure) {
            traceMachine(QStringLiteral("ConnectMap - ") + detail);
            LogError(QStringLiteral("uGeneralFunctions"), QStringLiteral("ConnectMap"), detail);
            IsConnectMap = false;
            throw Exception(QStringLiteral("ErrorCode.") + QString::number(n) +
                            QStringLiteral(" NetWorkMapping connection problem."));
        }
    }
    return false;
}

QString TGeneralFunctions::GetDriveLetter()
{
    traceMachine(QStringLiteral("GetDriveLetter Starts.") + nowText());
    // No letters are in use on this system, so the first candidate (z down to b) is free.
    const QString letter = QStringLiteral("Z:");
    traceMachine(QStringLiteral("GetDriveLetter ends.") + nowText());
    return letter;
}

bool TGeneralFunctions::DisconnectMap(const QString& sPath, bool IsInitCall)
{
    if (Mvr_MapDriveLetter.isEmpty())
        return true;
    traceMachine(QStringLiteral("DisconnectMap starts") + nowText());
    traceMachine(QStringLiteral("Disconnecting ") + Mvr_MapDriveLetter);
    // ConnectMap keeps no connection open, so there is nothing to cancel.
    if (!IsInitCall)
        Mvr_MapDriveLetter.clear();
    traceMachine(QStringLiteral("DisconnectMap ends") + nowText());
    return true;
}

// ---- machine and user ----

QString TGeneralFunctions::GetLocalSystemName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name).trimmed();
}

QString TGeneralFunctions::GetIP()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return QString();
    QString first, firstLoopback;
    for (const ifaddrs* a = list; a && first.isEmpty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        if (a->ifa_flags & IFF_LOOPBACK) {
            if (firstLoopback.isEmpty())
                firstLoopback = QString::fromLatin1(text);
        } else {
            first = QString::fromLatin1(text);
        }
    }
    freeifaddrs(list);
    return first.isEmpty() ? firstLoopback : first;
}

QString TGeneralFunctions::GetIPAddress()
{
    const auto fail = [this](const QString& message) {
        traceMachine(QStringLiteral("GetIPAddress error : ") + message);
        return kNoIpAddress;
    };
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return fail(errnoText(errno));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &res);
    if (rc != 0)
        return fail(QString::fromLocal8Bit(gai_strerror(rc)));
    char text[INET_ADDRSTRLEN] = {};
    const bool ok = res && inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr,
                                     text, sizeof text);
    freeaddrinfo(res);
    return ok ? QString::fromLatin1(text) : fail(QStringLiteral("no IPv4 address"));
}

QString TGeneralFunctions::GetUserFromWindows()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name ||
        !*found->pw_name)
        return QStringLiteral("Unknown");
    return QString::fromLocal8Bit(found->pw_name).left(254);
}

// ---- locale ----

void TGeneralFunctions::MvrGetLocaleInfo()
{
    TFormatSettings fs = FormatSettingsFromLocale(QLocale());
    LocDecimalSeparator = QString(fs.DecimalSeparator);
    LocThousandSeparator = QString(fs.ThousandSeparator);
    if (CurrencySeparator.isEmpty() || CurrencySeparator == LocThousandSeparator)
        return;
    fs.ThousandSeparator = CurrencySeparator[0];
    fs.DecimalSeparator = CurrencySeparator == QStringLiteral(".") ? u',' : u'.';
    LocThousandSeparator = CurrencySeparator;
    LocDecimalSeparator = QString(fs.DecimalSeparator);
    FormatSettings = fs;   // every default-format conversion uses these from now on
}

// ---- time zones ----

int32_t TGeneralFunctions::GetLocalTimeBias()
{
    const time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local))
        throw Exception(errnoText(errno));
    return int32_t(-local.tm_gmtoff / 60);
}

TDateTime TGeneralFunctions::LocaleToGMT(TDateTime Value)
{
    return Value + GetLocalTimeBias() / 1440.0;
}

TDateTime TGeneralFunctions::GMTToLocale(TDateTime Value)
{
    return Value - GetLocalTimeBias() / 1440.0;
}

// ---- internet ----

bool TGeneralFunctions::IsInterNetConnected()
{
    return IsInterNetConnected(QStringLiteral("/proc/net/route"), QStringLiteral("/proc/net/ipv6_route"));
}

bool TGeneralFunctions::IsInterNetConnected(const QString& ipv4RouteFile, const QString& ipv6RouteFile)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ... (the first line is the header)
    const QList<QStringList> v4 = routeRows(ipv4RouteFile);
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QStringList& r = v4[i];
        if (r.size() >= 8 && r[1] == QStringLiteral("00000000") && r[7] == QStringLiteral("00000000") &&
            lowerBitSet(r[3], kRouteUp) && !lowerBitSet(r[3], kRouteReject))
            return true;
    }
    // Destination PrefixLength Source SourcePrefixLength NextHop Metric RefCnt Use Flags Iface
    for (const QStringList& r : routeRows(ipv6RouteFile)) {
        if (r.size() >= 10 && r[0] == QString(32, u'0') && r[1] == QStringLiteral("00") &&
            lowerBitSet(r[8], kRouteUp) && !lowerBitSet(r[8], kRouteReject) && r[9] != QStringLiteral("lo"))
            return true;
    }
    return false;
}
