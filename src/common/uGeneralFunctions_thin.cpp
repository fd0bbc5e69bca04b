// Thin-client client settings: "config.ini" and the SOAP client of a service.
#include "uGeneralFunctions.h"

#include <QDir>
#include <QFileInfo>

#include "IniFile.h"
#include "uRGWThinClient.h"

namespace {

const QString kSection = QStringLiteral("thinclient");

bool readTrue(const TIniFile& ini, const QString& key, bool def) {
    return ini.ReadString(kSection, key, def ? QStringLiteral("true") : QStringLiteral("false"))
               .toLower() == QLatin1String("true");
}

// Traces "GeneralFunction/<routine> Error : <message>" and raises a new error with the message.
[[noreturn]] void traceAndRaise(TDoDebug* debug, const QString& routine, const std::exception& e) {
    const auto* rtl = dynamic_cast<const Exception*>(&e);
    const QString msg = rtl ? rtl->Message() : QString::fromUtf8(e.what());
    if (debug && debug->Msg)
        debug->Msg(QStringLiteral("GeneralFunction/") + routine + QStringLiteral(" Error : ") + msg);
    throw Exception(msg);
}

}   // namespace

TGeneralFunctions::TThinClientConfig TGeneralFunctions::ReadThinClientConfig(const QString& iniFileName) {
    const TIniFile ini(iniFileName);
    TThinClientConfig c;
    c.url = ini.ReadString(kSection, QStringLiteral("url"), c.url);
    c.httptimeout = ini.ReadInteger(kSection, QStringLiteral("httptimeout"), c.httptimeout);
    c.remoteproject = ini.ReadString(kSection, QStringLiteral("remoteproject"), c.remoteproject);
    c.startnykwithmolvar = readTrue(ini, QStringLiteral("startnykwithmolvar"), c.startnykwithmolvar);
    c.interval = ini.ReadInteger(kSection, QStringLiteral("interval"), c.interval);
    c.nykpingcheck = readTrue(ini, QStringLiteral("nykpingcheck"), c.nykpingcheck);
    c.silentnykstart = readTrue(ini, QStringLiteral("silentnykstart"), c.silentnykstart);
    c.poslog = readTrue(ini, QStringLiteral("poslog"), c.poslog);
    return c;
}

bool TGeneralFunctions::InitPOSHTTPRIO() {
    try {
        const QString path = QDir::currentPath() + QStringLiteral("/config.ini");
        if (!QFileInfo(path).isFile())
            throw Exception(QStringLiteral("Config.ini config file is missing."));
        const TThinClientConfig c = ReadThinClientConfig(path);
        if (URL.isEmpty())
            URL = c.url;
        iHTTPReceiveTimeoutInMs = c.httptimeout;
        RemoteProject = c.remoteproject;
        return true;
    } catch (const std::exception& e) {
        traceAndRaise(DoDebug.get(), QStringLiteral("InitPOSHTTPRIO"), e);
    }
}

std::shared_ptr<RGWThinClient> TGeneralFunctions::SetHttpRio(const QString& service) {
    std::shared_ptr<RGWThinClient> result;
    InitPOSHTTPRIO();
    try {
        const QString svc = service.toUpper();
        if (RemoteProject.isEmpty())
            RemoteProject = connectionname;
        if (!RemoteProject.isEmpty())
            result = GetRGWThinClient(false, URL + svc + QStringLiteral(".dll/soap/") + svc, nullptr,
                                      iHTTPReceiveTimeoutInMs);
    } catch (const std::exception& e) {
        traceAndRaise(DoDebug.get(), QStringLiteral("SetHttpRio"), e);
    }
    return result;
}
