#pragma once

#include "platform/db/DbRecordSet.h"
#include "platform/db/DbValue.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// What a database back-end implements for the layer. Connections and commands of the layer are the only
// users; owners of data never see these classes.

namespace pelm {

// One information message of the server (a print, a warning, a backup's progress).
struct DbMessage {
    int number = 0;
    QString state;
    QString description;

    // Severity 10 or less (a print, a changed database context, a backup's progress): drivers file these
    // under the warning class "01". Anything else is an error that the driver reported without failing the
    // call.
    bool isInformation() const { return state.startsWith(QLatin1String("01")); }
};

enum class DbCommandKind {
    StoredProcedure, // the text is the procedure's name, parameters go by name
    Text, // the text is a statement with "?" markers, parameters go by position
};

struct DbRequest {
    DbCommandKind kind = DbCommandKind::Text;
    QString text;
    // Seconds; 0 means no time-out.
    int timeoutSeconds = 30;
    bool prepared = false;
    // Run as the connection's own statement (the probe), not through a command object.
    bool onConnection = false;
};

struct DbOutcome {
    // Every result set that has columns, in the order the server sent them; row counts are skipped.
    std::vector<DbRecordSet> resultSets;
    std::vector<DbMessage> messages;
};

// One statement handle, alive as long as the command that uses it.
class DbStatement {
public:
    virtual ~DbStatement() = default;
    // Runs the request and buffers every result before output parameters are written back into
    // parameters. Raises DbError.
    virtual DbOutcome run(const DbRequest& request, std::vector<DbParameter>& parameters) = 0;
    // May be called from another thread while run() is busy.
    virtual void cancel() = 0;
};

// One open link to a database.
class DbSession {
public:
    virtual ~DbSession() = default;
    virtual std::unique_ptr<DbStatement> createStatement() = 0;
    // Seconds the server may take to list them; 0 means no time-out.
    virtual QStringList procedureNames(int timeoutSeconds) = 0;
    // Ends the link; raises DbError when the server or driver reports an error, the session is unusable
    // afterwards either way.
    virtual void close() = 0;
};

} // namespace pelm
