#pragma once

#include "platform/db/DbBackend.h"
#include "platform/db/DbConnectionString.h"

#include <QString>
#include <memory>

namespace pelm {

// The back-end over the ODBC driver manager (unixODBC). It serves SQL Server through the FreeTDS driver
// and any other driver that understands the ODBC call escape (the tests use PostgreSQL's).
//
// Stored procedures are called with the call escape "{call name(?, ...)}". With SQL Server every marker
// carries its parameter's name, so the server matches them by name and an optional parameter can be left
// out anywhere in the list; other drivers match them by position. Texts are bound as wide characters.
// Every result set is fetched into memory and row counts are skipped before output parameters are read,
// because SQL Server sends the outputs after the rows. A connection that fails says why in the words of what the
// string asked for (encryption required, the server's certificate checked).
std::unique_ptr<DbSession> openOdbcSession(const DbConnectionString::DriverString& driver, int loginTimeoutSeconds);

} // namespace pelm
