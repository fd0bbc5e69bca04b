// TGeneralFunctions: the settings and session object of one database session (reached by every
// business object as `gf`), the records and enumerations shared beside it, and the general helper
// library. The helpers live in uGeneralFunctions_<area>.cpp files, one per area; each area keeps
// its declarations in its own section below.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include "TStringList.h"

class TDoDebug;
class XmlDocument;
class XmlNode;

// ---- shared records and enumerations ----

// ---- end of shared records and enumerations ----

class TGeneralFunctions {
public:
    TGeneralFunctions();
    virtual ~TGeneralFunctions();
    TGeneralFunctions(const TGeneralFunctions&) = delete;
    TGeneralFunctions& operator=(const TGeneralFunctions&) = delete;

    // ---- fields: session, dialect profile, settings ----

    // ---- end of fields ----

    // ---- local settings store, serials, record-id widths, Boolean texts ----

    // ---- end of local settings store ----

    // ---- text and number helpers ----

    // ---- end of text and number helpers ----

    // ---- dialect date literals and date helpers ----

    // ---- end of dialect date helpers ----

    // ---- filter-to-expression builders ----

    // ---- end of filter builders ----

    // ---- names, keywords, variables and code tables ----

    // ---- end of names and keywords ----

    // ---- XML node helpers and small settings files ----

    // ---- end of XML helpers ----

    // ---- fonts, colours, skins, grids and layout ----

    // ---- end of look-and-feel helpers ----

    // ---- files, folders, versions and processes ----

    // ---- end of files and processes ----

    // ---- ciphers, digests and encodings ----

    // ---- end of ciphers and digests ----

    // ---- network drives, machine, user, locale ----

    // ---- end of machine helpers ----

    // ---- password scrambling, session ids, crypto library ----

    // ---- end of password helpers ----

    // ---- thin-client client settings ----

    // ---- end of thin-client settings ----

private:
    // ---- private state ----

    // ---- end of private state ----
};
