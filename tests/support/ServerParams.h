// Connection settings for a test server (scripts/testdb) in a dialect and driver profile. Kept
// apart from TestSupport.h so that only the tests and benchmarks that open the system's own
// connections depend on the SQL layer's headers.
#pragma once
#include "TestSupport.h"
#include "sql/SqlConnection.h"

namespace testsupport {

inline SqlConnectionParams connectionParams(const DbServer& s, SqlDialect dialect,
                                            DriverProfile profile = DriverProfile::Dbx) {
    SqlConnectionParams p;
    p.dialect = dialect;
    p.profile = profile;
    p.host = s.host;
    p.port = s.port;
    p.database = s.database;
    p.user = s.user;
    p.password = s.password;
    return p;
}

}  // namespace testsupport
