// Network folders, machine and user names, locale separators, time-zone conversion and the
// internet state of the settings object. No host outside loopback is contacted.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>

#include <arpa/inet.h>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RtlFormat.h"
#include "TestSupport.h"
#include "uGeneralFunctions.h"

using testsupport::TempDir;

namespace {

// Collects what the settings object traces.
struct TraceCapture {
    QStringList lines;
    // The hook captures this object's address, so lines arrive in this very object; a copy of the
    // capture would stay without new lines.
    explicit TraceCapture(TGeneralFunctions& gf)
    {
        gf.DoDebug->Msg = [this](const QString& line) { lines << line; };
    }
};

// Switches the zone of the whole process for one scope. It has to be alive while the conversion
// under test runs, because the zone comes from the environment and not from an argument.
struct TimeZoneGuard {
    QByteArray saved;
    // qgetenv gives an empty array both for an unset and for an empty variable. The flag keeps
    // them apart, since an empty TZ is not the same setting as none.
    bool had;
    explicit TimeZoneGuard(const char* zone) : saved(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ"))
    {
        setenv("TZ", zone, 1);
        // Makes the C library read the changed TZ now; conversions such as localtime_r need not
        // look at the variable again by themselves.
        tzset();
    }
    ~TimeZoneGuard()
    {
        if (had)
            setenv("TZ", saved.constData(), 1);
        else
            unsetenv("TZ");
        // Needed after the restore as well, or the C library could go on with the test's zone.
        tzset();
    }
};

struct LocaleGuard {
    // A default-constructed QLocale is the current default locale. Members are initialised before
    // the constructor body runs, so this holds the old default before setDefault replaces it.
    QLocale saved;
    explicit LocaleGuard(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(saved); }
};

// The IPv4 address /etc/hosts gives the name, or "" when it has none for it.
QString hostsFileAddress(const QString& name)
{
    QFile f(QStringLiteral("/etc/hosts"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QStringList fields =
            QString::fromLatin1(raw.left(raw.indexOf('#') < 0 ? raw.size() : raw.indexOf('#')))
                .simplified()
                .split(u' ', Qt::SkipEmptyParts);
        in_addr a{};
        // The name must equal a whole field after the address, in the same letter case. inet_pton
        // passes over IPv6 lines such as "::1 localhost", and the first line that fits wins.
        if (fields.size() > 1 && fields.mid(1).contains(name) &&
            inet_pton(AF_INET, fields[0].toLatin1().constData(), &a) == 1)
            return fields[0];
    }
    return QString();
}

}  // namespace

// A share path is accepted at once unless both user name and password are set. The empty trace and
// the empty drive letter show that no mapping was even begun.
TEST(NetworkFolders, WithoutUserNameOrPasswordNothingIsChecked)
{
    const std::pair<const char*, const char*> cases[] = {{"", ""}, {"rivlet", ""}, {"", "secret"}};
    for (const auto& [user, password] : cases) {
        TGeneralFunctions gf;
        TraceCapture trace(gf);
        gf.sMapUserName = QString::fromLatin1(user);
        gf.sMapPassword = QString::fromLatin1(password);
        EXPECT_TRUE(gf.IsAccessiblePath(QStringLiteral("\\\\127.0.0.1\\share"))) << user << "/" << password;
        EXPECT_TRUE(trace.lines.isEmpty());
        EXPECT_TRUE(gf.Mvr_MapDriveLetter.isEmpty());
    }
}

TEST(NetworkFolders, UnreachableServerRaisesTheConnectionErrorAndTracesIt)
{
    TempDir dir;
    TGeneralFunctions gf;
    gf.Mvr_logstr = QStringLiteral("ses7");
    gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
    gf.sMapUserName = QStringLiteral("OFFICE\\rivlet");
    gf.sMapPassword = QStringLiteral("s3cr3t-pw");
    TraceCapture trace(gf);
    // Captures the error number from the raised message, so that the trace lines can be checked
    // for the same number without fixing its value here.
    const QRegularExpression raised(QStringLiteral("^ErrorCode\\.(\\d+) NetWorkMapping connection problem\\.$"));

    // Nothing listens for SMB on loopback here: the connection is refused, which is no logon failure.
    for (const QString& path : {QStringLiteral("\\\\127.0.0.1\\share\\"), QStringLiteral("smb://127.0.0.1/share")}) {
        trace.lines.clear();
        const QString msg = testsupport::errorMessageOf<Exception>([&] { gf.IsAccessiblePath(path); });
        const auto m = raised.match(msg);
        // An assertion that ends the test, because the captured number is used in the checks that
        // follow.
        ASSERT_TRUE(m.hasMatch()) << msg.toStdString();
        const QString n = m.captured(1);
        EXPECT_NE(n, QStringLiteral("1326"));
        EXPECT_FALSE(gf.IsConnectMap);
        EXPECT_EQ(gf.Mvr_MapDriveLetter, QStringLiteral("Z:"));

        // The letter is chosen once per session; later calls release and reuse it.
        const bool first = trace.lines.first().startsWith(QStringLiteral("GetDriveLetter Starts."));
        // Only the first pass may trace the choice of a letter, and that is the one whose path
        // starts with a backslash.
        EXPECT_EQ(first, path.startsWith(u'\\')) << trace.lines.join(u'|').toStdString();
        // Drops the two lines about choosing the letter, which leaves the same ten lines for both
        // passes: release, then connect, then the error in its several forms.
        const QStringList lines = first ? trace.lines.mid(2) : trace.lines;
        ASSERT_EQ(lines.size(), 10) << trace.lines.join(u'|').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("DisconnectMap starts")));
        EXPECT_EQ(lines[1], QStringLiteral("Disconnecting Z:"));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("DisconnectMap ends")));
        EXPECT_EQ(lines[3], QStringLiteral("IsAccessiblePath - Connecting to Network Drive Starts."));
        EXPECT_EQ(lines[4], QStringLiteral("Connecting Z:"));
        EXPECT_TRUE(lines[5].startsWith(QStringLiteral("ConnectMap Satrts ")));
        // The number from the exception has to turn up in each of the error lines, so message and
        // trace speak of one failure.
        const QString detail = n + QStringLiteral(" - ");
        EXPECT_TRUE(lines[6].startsWith(QStringLiteral("Mapping Network Drive ") + detail)) << lines[6].toStdString();
        EXPECT_TRUE(lines[7].startsWith(QStringLiteral("Connecting Network Drive ERses7\\uGeneralFunctions\\ConnectMap - ") + detail));
        EXPECT_TRUE(lines[8].startsWith(QStringLiteral("ConnectMap - ") + detail));
        EXPECT_TRUE(lines[9].startsWith(QStringLiteral("ConnectMap ends ")));
    }
    const QString log = QString::fromUtf8(dir.read(QStringLiteral("errors.log")));
    // One log entry for each of the two paths, marked with the text set in Mvr_logstr.
    EXPECT_EQ(log.count(QStringLiteral("ses7\\uGeneralFunctions\\ConnectMap - ")), 2) << log.toStdString();
    EXPECT_FALSE(log.contains(gf.sMapPassword));
    EXPECT_FALSE(trace.lines.join(u'\n').contains(gf.sMapPassword));

    // Releasing for good forgets the letter.
    EXPECT_TRUE(gf.DisconnectMap(QString(), false));
    EXPECT_TRUE(gf.Mvr_MapDriveLetter.isEmpty());
}

TEST(Machine, NamesAndAddressesOfThisMachine)
{
    EXPECT_EQ(TGeneralFunctions::GetLocalSystemName(), QSysInfo::machineHostName());

    TempDir dir;
    dir.write(QStringLiteral("mine"), QByteArray("x"));
    // A file this process has just written belongs to the user it runs as, which gives the name by
    // a second route.
    EXPECT_EQ(TGeneralFunctions::GetUserFromWindows(), QFileInfo(dir.file(QStringLiteral("mine"))).owner());

    // GetIP answers an address of this machine: a socket can be bound to it.
    const QString ip = TGeneralFunctions::GetIP();
    // Zero-initialised, so the port stays 0 and the system picks a free one. A failing bind then
    // points to the address and not to a port in use.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, ip.toLatin1().constData(), &sa.sin_addr), 1) << ip.toStdString();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << ip.toStdString();
    close(fd);

    // Resolving the host name is only tried where the hosts file answers it, so that no name
    // server is asked.
    const QString expected = hostsFileAddress(TGeneralFunctions::GetLocalSystemName());
    if (!expected.isEmpty()) {
        TGeneralFunctions gf;
        EXPECT_EQ(gf.GetIPAddress(), expected);
    }
}

TEST(Machine, LocaleSeparatorsAndTheCurrencySeparator)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // The currency field goes in as CurrencySeparator; decimal and thousands are the separators
    // expected afterwards, and installs tells whether the global FormatSettings must change too.
    struct Case {
        QLocale locale;
        const char* currency;
        const char* decimal;
        const char* thousands;
        bool installs;
    };
    // An empty currency separator, or one equal to the locale's thousands separator, changes
    // nothing. Otherwise it becomes the thousands separator, and the decimal separator gives way
    // if both would be the same: English with "." ends with "," for decimals, while English with
    // "'" keeps ".".
    const Case cases[] = {
        {english, "", ".", ",", false},
        {english, ",", ".", ",", false},
        {german, ".", ",", ".", false},
        {english, ".", ",", ".", true},
        {german, ",", ".", ",", true},
        {english, "'", ".", "'", true},
    };
    for (const Case& c : cases) {
        LocaleGuard locale(c.locale);
        TFormatSettings marker;
        // Neither "#" nor "~" occurs in the expected values, so settings left alone can be told
        // from settings installed with the same characters.
        marker.DecimalSeparator = u'#';
        marker.ThousandSeparator = u'~';
        ScopedFormatSettings scope(marker);
        TGeneralFunctions gf;
        gf.CurrencySeparator = QString::fromLatin1(c.currency);
        gf.MvrGetLocaleInfo();
        const std::string name = c.locale.name().toStdString() + " " + c.currency;
        EXPECT_EQ(gf.LocDecimalSeparator, QString::fromLatin1(c.decimal)) << name;
        EXPECT_EQ(gf.LocThousandSeparator, QString::fromLatin1(c.thousands)) << name;
        if (c.installs) {
            EXPECT_EQ(FormatSettings.DecimalSeparator, QChar::fromLatin1(*c.decimal)) << name;
            EXPECT_EQ(FormatSettings.ThousandSeparator, QChar::fromLatin1(*c.thousands)) << name;
            // The date format shows that the locale's settings are installed as well, not just the
            // two separators.
            EXPECT_EQ(FormatSettings.ShortDateFormat, FormatSettingsFromLocale(c.locale).ShortDateFormat) << name;
            // FloatToStr writes no thousands separator, so 1234.5 reads "1234,5" in the row with a
            // decimal comma.
            EXPECT_EQ(FloatToStr(1234.5), QStringLiteral("1234") + QLatin1Char(*c.decimal) + u'5') << name;
        } else {
            EXPECT_EQ(FormatSettings.DecimalSeparator, u'#') << name;
            EXPECT_EQ(FormatSettings.ThousandSeparator, u'~') << name;
        }
    }
}

TEST(Machine, LocalTimeAndGmtDifferByTheZonesBias)
{
    // eastMinutes is local time minus GMT, positive east of Greenwich.
    struct Case { const char* zone; int eastMinutes; };
    const Case cases[] = {{"Asia/Kolkata", 330}, {"Asia/Kathmandu", 345}, {"UTC", 0}, {"America/Caracas", -240}};
    const TDateTime local = 45292.75;   // 2024-01-01 18:00
    for (const Case& c : cases) {
        TimeZoneGuard zone(c.zone);
        TGeneralFunctions gf;
        const TDateTime gmt = gf.LocaleToGMT(local);
        // Date values count days, so the difference times 1440 is in minutes. For Asia/Kolkata
        // 18:00 local is 12:30 GMT, which gives 330; for America/Caracas it is 22:00 GMT, which
        // gives -240.
        EXPECT_NEAR((local - gmt) * 1440.0, c.eastMinutes, 1e-6) << c.zone;
        // Converting back must return the starting time, here to within 1e-9 days, less than a
        // tenth of a millisecond.
        EXPECT_NEAR(gf.GMTToLocale(gmt), local, 1e-9) << c.zone;
    }
}

// Feeds made-up tables in the layout of Linux's /proc/net/route and /proc/net/ipv6_route through
// temporary files, so the result does not depend on the network of the machine running the test.
TEST(Machine, InternetStateFollowsADefaultRoute)
{
    const QByteArray v4Header("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n");
    const QByteArray v4Default("eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    // Differs from v4Default only in Flags, 0002 for 0003: the lowest bit, which marks a route as
    // up, is clear.
    const QByteArray v4DefaultDown("eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n");
    const QByteArray v4Subnet("eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n");
    const QByteArray zeros(32, '0');
    // A destination of 32 zeros with prefix length 00 covers all addresses, which makes it the
    // IPv6 default route.
    const QByteArray v6Default(zeros + " 00 " + zeros + " 00 fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n");
    // Has the same all-zero destination and prefix as a default route, yet must not count as a
    // connection; the row "local networks only" depends on that.
    const QByteArray v6Unreachable(zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200       lo\n");
    const QByteArray v6Subnet("fe800000000000000000000000000000 40 " + zeros + " 00 " + zeros + " 00000100 00000002 00000000 00000001     eth0\n");

    struct Case { const char* name; QByteArray v4; QByteArray v6; bool connected; };
    const Case cases[] = {
        {"IPv4 default route", v4Header + v4Subnet + v4Default, v6Unreachable, true},
        {"IPv4 default route that is down", v4Header + v4DefaultDown, QByteArray(), false},
        {"local networks only", v4Header + v4Subnet, v6Subnet + v6Unreachable, false},
        {"IPv6 default route only", v4Header, v6Subnet + v6Default, true},
        {"no routing tables", QByteArray(), QByteArray(), false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const QString v4 = dir.file(QStringLiteral("route"));
        const QString v6 = dir.file(QStringLiteral("ipv6_route"));
        // Removes what the previous row wrote. An empty table in a row is then not written at all,
        // so it stands for a file that does not exist.
        QFile::remove(v4);
        QFile::remove(v6);
        if (!c.v4.isEmpty())
            dir.write(QStringLiteral("route"), c.v4);
        if (!c.v6.isEmpty())
            dir.write(QStringLiteral("ipv6_route"), c.v6);
        EXPECT_EQ(TGeneralFunctions::IsInterNetConnected(v4, v6), c.connected) << c.name;
    }
}
