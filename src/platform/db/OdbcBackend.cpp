/*
 * Runs SQL through an ODBC driver manager using its UTF-16 wide calls. openOdbcSession builds an
 * OdbcSession, which allocates environment and connection handles, connects with the driver-form
 * connection string and notes whether the server calls itself SQL Server. Each OdbcStatement binds
 * parameters into buffers it owns, executes, fetches every result set and then reads the output
 * parameters, either from the bound buffers or, for SQL Server procedures, from the last result
 * set of a generated batch. The session and its statements share a ConnectionLife under a mutex,
 * so a statement stops touching its handle once the session has disconnected. Driver diagnostics
 * become DbError, with time-outs and refused encrypted connections reworded for the operator.
 */
#include "platform/db/OdbcBackend.h"

#include "platform/DateTime.h"
#include "platform/db/DbConnectionString.h"
#include "platform/db/DbError.h"
#include "platform/db/DbIdentifier.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <mutex>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

// wide() reinterprets QString's UTF-16 buffer directly as SQLWCHAR, which is only valid when the
// two types have the same size; the build stops here otherwise.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16 wide characters");

namespace pelm {

namespace {

    // The pointer stays valid only while text is alive and unmodified, so callers hand it straight
    // to a single call.
    const SQLWCHAR* wide(const QString& text) { return reinterpret_cast<const SQLWCHAR*>(text.utf16()); }

    // A length of -1 reads up to the terminating zero.
    QString fromWide(const SQLWCHAR* text, qsizetype length = -1)
    {
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
    }

    // Drivers put their own and the server's names in brackets before the server's text.
    QString withoutDriverTags(const QString& text)
    {
        // Strips every leading bracketed tag and the blanks after them: "[FreeTDS][SQL
        // Server]Login failed" becomes "Login failed".
        static const QRegularExpression tags(QStringLiteral("^(\\[[^\\]]*\\])+\\s*"));
        QString result = text;
        result.remove(tags);
        return result.trimmed();
    }

    std::vector<DbMessage> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
    {
        std::vector<DbMessage> result;
        // Diagnostic records are numbered from 1. The loop stops at the first number that has no
        // record (SQL_NO_DATA), or at any error.
        for (SQLSMALLINT record = 1;; ++record) {
            // Five state characters plus the terminating zero.
            SQLWCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLWCHAR text[2048] = {};
            SQLSMALLINT length = 0;
            const SQLRETURN rc = SQLGetDiagRecW(
                handleType, handle, record, state, &native, text, SQLSMALLINT(sizeof(text) / sizeof(text[0])), &length);
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
                break;
            DbMessage m;
            m.number = int(native);
            m.state = fromWide(state, 5);
            // length counts the whole message, which may be longer than the buffer. Capping it at
            // 2047 keeps the read inside text when the message was cut.
            m.description = withoutDriverTags(fromWide(text, std::min<qsizetype>(length, 2047)));
            result.push_back(m);
        }
        return result;
    }

    DbError errorOf(const std::vector<DbMessage>& records, const QString& fallback)
    {
        // Used only when the driver left no diagnostic record at all.
        if (records.empty())
            return DbError(fallback);
        // The first record is the error itself; the others tell where it came from.
        return DbError(records.front().description, records.front().number, records.front().state);
    }

    [[noreturn]] void raise(SQLSMALLINT handleType, SQLHANDLE handle, const QString& fallback)
    {
        throw errorOf(diagnostics(handleType, handle), fallback);
    }

    bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

    // FreeTDS's number for a link that was made and then ended before any login ("Adaptive Server connection
    // failed"): with encryption required, the server offered none or its certificate was not accepted.
    constexpr int LinkEndedBeforeLogin = 20002;

    // The driver names neither cause; a site that asked for encryption is told which setting refused the server.
    DbError connectError(const DbConnectionString::DriverString& driver, const std::vector<DbMessage>& records)
    {
        // The fallback text applies only when the driver gave no record.
        const DbError error = errorOf(records, QStringLiteral("The database could not be reached."));
        // SQLSTATE class "08" covers connection errors. The wording about the certificate is used
        // only when the connection string carried a checked server, that is, one given its own
        // configuration section.
        if (driver.checkedServer && error.state().startsWith(QLatin1String("08"))) {
            // The driver reports a certificate it refused as it reports a server it could not reach.
            return DbError(QStringLiteral("The server's certificate could not be verified for %1, or the server could "
                                          "not be reached or offers no encryption. The connection string asks for "
                                          "encryption, so the certificate must be issued by an authority this system "
                                          "trusts and name the host of Data Source. Install the authority that issued "
                                          "the server's certificate in the system's trusted store "
                                          "(/usr/local/share/ca-certificates, then update-ca-certificates), put in "
                                          "Data Source the name the certificate carries, or, knowingly, set "
                                          "TrustServerCertificate=true. (%2)")
                               .arg(driver.checkedServer->host, error.message()),
                error.nativeCode(), error.state());
        }
        // Encryption required without a section of the program's: trusted explicitly, or a driver-form string's own.
        const bool encryptionRequired
            = DbConnectionString::value(DbConnectionString::parse(driver.text), { "Encryption" })
                  .trimmed()
                  .compare(QLatin1String("require"), Qt::CaseInsensitive)
            == 0;
        // Searches every record, not only the first, for the driver's link-ended number.
        const bool endedBeforeLogin = std::any_of(
            records.begin(), records.end(), [](const DbMessage& m) { return m.number == LinkEndedBeforeLogin; });
        // Any other failure passes through with the first record's text, number and state.
        if (!encryptionRequired || !endedBeforeLogin)
            return error;
        return DbError(QStringLiteral("The connection string asks for encryption, and the server gave no encrypted "
                                      "connection: it offers no encryption, or its certificate was not accepted "
                                      "(see the \"ca file\" of the FreeTDS configuration). No login was sent. (%1)")
                           .arg(error.message()),
            error.nativeCode(), error.state());
    }

    // The state of a call the driver ended because its time-out ran out.
    bool timedOut(const DbError& error) { return error.state() == QLatin1String("HYT00"); }

    // The driver says only "Timeout expired": the operator is told which server kept silent, and for how long.
    DbError silentServer(const QString& server, int seconds, const DbError& error)
    {
        // For example, "The database server db1 did not answer within 30 seconds."; an empty
        // server name is shown as "(unnamed)".
        return DbError(QStringLiteral("The database server %1 did not answer within %2 seconds.")
                           .arg(server.isEmpty() ? QStringLiteral("(unnamed)") : server)
                           .arg(seconds),
            error.nativeCode(), error.state());
    }

    // SQL Server's time(n) columns, as the SQL Server drivers report them.
    constexpr SQLSMALLINT SqlServerTime2 = -154;

    double timeOfDay(const QString& text)
    {
        // Matches "hh:mm:ss" with an optional fraction of one to nine digits, as the driver writes
        // a time.
        static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?$"));
        // For "13:45:30.1234567" the fraction "0.1234567" times 1000 rounds to 123 ms. For ".9995"
        // it rounds to 1000, which the min() holds at 999 so the second never carries over. An
        // absent fraction gives 0 ms.
        const auto m = form.match(text.trimmed());
        DateTime result;
        if (!m.hasMatch()
            || !DateTime::tryEncodeTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                std::min(999, int(std::lround((QStringLiteral("0.") + m.captured(4)).toDouble() * 1000.0))), result))
            throw DbError(QStringLiteral("A time the server returned cannot be read: %1").arg(text));
        // The program's day number for that time on day 0, so only its fraction carries the time
        // of day.
        return result.value();
    }

    void timestampOf(double dayNumber, SQL_TIMESTAMP_STRUCT& ts)
    {
        const DateTime::Parts p = DateTime(dayNumber).decode();
        ts.year = SQLSMALLINT(p.year);
        ts.month = SQLUSMALLINT(p.month);
        ts.day = SQLUSMALLINT(p.day);
        ts.hour = SQLUSMALLINT(p.hour);
        ts.minute = SQLUSMALLINT(p.minute);
        ts.second = SQLUSMALLINT(p.second);
        // ODBC counts the fraction in nanoseconds, so 250 ms becomes 250000000.
        ts.fraction = SQLUINTEGER(p.msec) * 1000000u;
    }

    double dayNumberOf(const SQL_TIMESTAMP_STRUCT& ts)
    {
        DateTime result;
        // The nanosecond fraction is cut down to whole milliseconds: 123456789 becomes 123 ms.
        if (!DateTime::tryEncodeDateTime(
                ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, int(ts.fraction / 1000000u), result))
            throw DbError(QStringLiteral("A date-time the server returned is out of range."));
        return result.value();
    }

    // Whether the connection of a statement is still there: disconnecting frees every statement of the
    // connection, so a command that outlives its connection must not touch its handle again.
    struct ConnectionLife {
        // Guards alive, and orders a statement's free or cancel against the session's release.
        std::mutex mutex;
        // Set to false by OdbcSession::release() and never set back.
        bool alive = true;
    };

    class OdbcStatement : public DbStatement {
    public:
        OdbcStatement(SQLHDBC dbc, bool sqlServer, std::shared_ptr<ConnectionLife> life, QString server)
            : m_sqlServer(sqlServer)
            , m_life(std::move(life))
            , m_server(std::move(server))
        {
            // A failed allocation is reported with the connection's diagnostics, because no
            // statement handle exists yet.
            if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_stmt)))
                raise(SQL_HANDLE_DBC, dbc, QStringLiteral("The driver could not create a statement."));
        }

        ~OdbcStatement() override
        {
            // Holding the mutex keeps release() from running while the handle is freed. Once the
            // connection has been released, the statement's handle went with it and is not freed a
            // second time.
            std::lock_guard<std::mutex> lock(m_life->mutex);
            if (m_life->alive)
                SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            m_stmt = SQL_NULL_HSTMT;
        }

        DbOutcome run(const DbRequest& request, std::vector<DbParameter>& parameters) override
        {
            try {
                // Only a positive time-out is reworded. With 0, which ODBC treats as no limit, or
                // with a negative value, the driver's own error is rethrown unchanged.
                return runOnce(request, parameters);
            } catch (const DbError& e) {
                if (timedOut(e) && request.timeoutSeconds > 0)
                    throw silentServer(m_server, request.timeoutSeconds, e);
                throw;
            }
        }

        DbOutcome runOnce(const DbRequest& request, std::vector<DbParameter>& parameters)
        {
            // After the session has released the connection, the handle no longer exists and no
            // driver call is made.
            if (!m_life->alive)
                throw DbError(QStringLiteral("Operation is not allowed when the object is closed."));
            // Drops the previous run's cursor and its parameter bindings, whose buffers bind()
            // replaces, so one statement can run again and again.
            SQLFreeStmt(m_stmt, SQL_CLOSE);
            SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
            // A negative time-out leaves the driver's default in place; 0 means no limit.
            if (request.timeoutSeconds >= 0)
                SQLSetStmtAttr(m_stmt, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(request.timeoutSeconds)), 0);

            QString text = request.text;
            // SQL Server's procedures run as a batch that names every parameter (see procedureBatch()).
            const bool batch = request.kind == DbCommandKind::StoredProcedure && m_sqlServer;
            // Only the batch path names parameters. On another server a procedure goes through the
            // call escape, whose markers are bound by position.
            if (batch)
                text = procedureBatch(request.text, parameters);
            else if (request.kind == DbCommandKind::StoredProcedure)
                text = callText(request.text, int(parameters.size()));
            // Binds after the text is built, because a batch has markers only for the inputs it
            // SETs.
            bind(parameters, batch);

            DbOutcome outcome;
            // SQL_NTS relies on the zero that QString keeps after its UTF-16 data.
            const SQLRETURN rc = SQLExecDirectW(m_stmt, const_cast<SQLWCHAR*>(wide(text)), SQL_NTS);
            // fail() reads the diagnostics and closes the statement before it throws.
            if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE)
                fail(QStringLiteral("The statement failed."));
            if (rc == SQL_SUCCESS_WITH_INFO)
                collect(outcome.messages);

            // Holds the first failed fetch, so the output readers can report it instead of values.
            QString rowFailure;
            // Walks every result of the call: its columns, its rows, then SQLMoreResults until the
            // driver reports no more.
            for (;;) {
                SQLSMALLINT columns = 0;
                if (rc != SQL_NO_DATA)
                    SQLNumResultCols(m_stmt, &columns);
                // A result without columns, such as a row count, is skipped. A failed fetch has
                // already closed the cursor, so the loop stops there.
                if (columns > 0 && !fetchAll(columns, outcome, rowFailure))
                    break;
                const SQLRETURN more = SQLMoreResults(m_stmt);
                if (more == SQL_NO_DATA)
                    break;
                if (more == SQL_ERROR)
                    fail(QStringLiteral("The statement failed."));
                if (more == SQL_SUCCESS_WITH_INFO)
                    collect(outcome.messages);
            }
            // A batch's outputs arrive as its last result set; the call escape's outputs arrive in
            // the bound buffers, which the driver fills once every result has been read.
            if (batch)
                takeOutputs(parameters, outcome, rowFailure);
            else
                readOutputs(parameters, rowFailure);
            return outcome;
        }

        // Raises the statement's error after closing it: the rest of the reply (a batch's later results, the
        // server's final DONE) would otherwise stay unread, and FreeTDS refuses every later statement of the
        // connection with "Invalid cursor state".
        [[noreturn]] void fail(const QString& fallback)
        {
            // Reads the diagnostics before SQL_CLOSE, because any later call on the handle clears
            // them.
            const DbError error = errorOf(diagnostics(SQL_HANDLE_STMT, m_stmt), fallback);
            SQLFreeStmt(m_stmt, SQL_CLOSE);
            throw error;
        }

        void cancel() override
        {
            // May be called from another thread while run() waits on the server; the lock keeps
            // the connection from being released in the middle of the call.
            std::lock_guard<std::mutex> lock(m_life->mutex);
            if (m_life->alive && m_stmt != SQL_NULL_HSTMT)
                SQLCancel(m_stmt);
        }

    private:
        // The bytes bound to one parameter. They must stay in place from binding until the outputs
        // are read, which is why they live in m_buffers.
        struct Buffer {
            std::vector<char> data;
            // Gives the driver the value's length in bytes, or SQL_NULL_DATA; for outputs the
            // driver writes the returned length back here.
            SQLLEN indicator = 0;
        };

        // Builds the call escape: "dbo.P" with 2 parameters gives "{call dbo.P(?, ?)}", and with
        // none gives "{call dbo.P}".
        QString callText(const QString& name, int count) const
        {
            QString markers;
            for (int i = 0; i < count; ++i)
                markers += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
            return count == 0 ? QStringLiteral("{call %1}").arg(name)
                              : QStringLiteral("{call %1(%2)}").arg(name, markers);
        }

        // A text is declared at least as long as its value, as the call escape bound it: the local must not cut
        // what the caller sends. An nvarchar counts UTF-16 units, a varchar bytes of the server's code page: a
        // character takes up to as many bytes as in UTF-8 (four for a pair of UTF-16 units), in any code page.
        static QString declaredType(const DbParameter& p)
        {
            // Output parameters, null values and an unset size keep p.size as given.
            int size = p.size;
            if ((p.type == DbType::Text || p.type == DbType::WideText) && p.direction != DbDirection::Output
                && !p.value.isNull() && size > 0) {
                const QString value = p.value.toText(p.name);
                // A Text parameter declared with size 10 and holding "héllo wörld" (11 characters,
                // 13 UTF-8 bytes) is declared varchar(13).
                const qsizetype needed = p.type == DbType::Text ? value.toUtf8().size() : value.size();
                size = int(std::min<qsizetype>(std::max<qsizetype>(size, needed), std::numeric_limits<int>::max()));
            }
            switch (p.type) {
            case DbType::Integer:
                return QStringLiteral("int");
            case DbType::Float:
                return QStringLiteral("float");
            case DbType::DateTime:
                return QStringLiteral("datetime");
            case DbType::Text:
                // A size of 0, or one above the type's limit (8000 bytes for varchar, 4000 units
                // for nvarchar), is declared as max.
                return size > 0 && size <= 8000 ? QStringLiteral("varchar(%1)").arg(size)
                                                : QStringLiteral("varchar(max)");
            case DbType::WideText:
                return size > 0 && size <= 4000 ? QStringLiteral("nvarchar(%1)").arg(size)
                                                : QStringLiteral("nvarchar(max)");
            }
            // Reached only for a type value outside the cases above.
            return QStringLiteral("int");
        }

        // A SQL Server procedure call that names its parameters:
        //   DECLARE @pelm1 int, @pelm2 nvarchar(50); SET @pelm1 = ?;
        //   EXEC [Proc] @a = @pelm1, @b = @pelm2 OUTPUT; SELECT @pelm2 AS [@b];
        // FreeTDS sends the markers of the call escape by position and ignores the names of the parameter
        // descriptor, so the server would bind them in its own declared order; and it declares sp_executesql's
        // markers without OUTPUT, so a marker passed by reference fails. Locals carry the declared types and
        // sizes, only inputs travel as markers, and the outputs come back as the batch's last result set.
        static QString procedureBatch(const QString& name, const std::vector<DbParameter>& parameters)
        {
            // A letter or underscore followed by letters, digits and underscores, with an optional
            // leading "@". Any other name is refused, because the name is written into the batch
            // text as it stands.
            static const QRegularExpression plain(QStringLiteral("^@?[A-Za-z_][A-Za-z0-9_]*$"));
            QStringList declarations, sets, assignments, outputs;
            for (size_t i = 0; i < parameters.size(); ++i) {
                const DbParameter& p = parameters[i];
                if (!plain.match(p.name).hasMatch())
                    throw DbError(QStringLiteral("The parameter name '%1' is not a plain name.").arg(p.name));
                // Locals are numbered by position among all parameters, outputs included: the
                // second parameter is always @pelm2.
                const QString local = QStringLiteral("@pelm%1").arg(i + 1);
                const QString parameter = p.name.startsWith(u'@') ? p.name : u'@' + p.name;
                declarations << local + u' ' + declaredType(p);
                // An output-only local gets no marker and starts as NULL from its DECLARE. An
                // input-output local gets both a SET and OUTPUT.
                if (p.direction != DbDirection::Output)
                    sets << QStringLiteral("SET %1 = ?;").arg(local);
                if (p.direction == DbDirection::Input) {
                    assignments << parameter + QStringLiteral(" = ") + local;
                } else {
                    assignments << parameter + QStringLiteral(" = ") + local + QStringLiteral(" OUTPUT");
                    outputs << local + QStringLiteral(" AS [") + parameter + u']';
                }
            }
            QString text;
            // Empty parts are left out, so a procedure without parameters gives only the EXEC of
            // its quoted name and ";".
            if (!declarations.isEmpty())
                text += QStringLiteral("DECLARE ") + declarations.join(QStringLiteral(", ")) + QStringLiteral("; ");
            if (!sets.isEmpty())
                text += sets.join(u' ') + u' ';
            text += QStringLiteral("EXEC ") + DbIdentifier::quote(name, true);
            if (!assignments.isEmpty())
                text += u' ' + assignments.join(QStringLiteral(", "));
            text += u';';
            if (!outputs.isEmpty())
                text += QStringLiteral(" SELECT ") + outputs.join(QStringLiteral(", ")) + u';';
            return text;
        }

        // The outputs of a procedure batch: its last result set, one column per output in order.
        static void takeOutputs(std::vector<DbParameter>& parameters, DbOutcome& outcome, const QString& rowFailure)
        {
            // Counts every parameter that is not a plain input, so both Output and InputOutput are
            // counted.
            int outputs = 0;
            for (const DbParameter& p : parameters)
                outputs += p.direction != DbDirection::Input ? 1 : 0;
            if (outputs == 0)
                return;
            QString failure = rowFailure;
            // The last set must have exactly one row and one column per output. Otherwise, or
            // after a failed fetch, every output gets readError and keeps its value.
            if (failure.isEmpty()
                && (outcome.resultSets.empty() || outcome.resultSets.back().columnCount() != outputs
                    || outcome.resultSets.back().recordCount() != 1))
                failure = QStringLiteral("The procedure's output parameters did not arrive.");
            if (!failure.isEmpty()) {
                for (DbParameter& p : parameters) {
                    if (p.direction != DbDirection::Input)
                        p.readError = failure;
                }
                return;
            }
            // The outputs' set is taken off the outcome, so the caller sees only the procedure's
            // own results. Its columns are matched to the outputs by position, in the order
            // procedureBatch() selected them.
            DbRecordSet values = outcome.resultSets.back();
            outcome.resultSets.pop_back();
            values.first();
            int column = 0;
            for (DbParameter& p : parameters) {
                if (p.direction != DbDirection::Input)
                    p.value = values.field(column++).value();
            }
        }

        // With inputsOnly (a procedure batch) only the values that go in are bound, each as an input.
        void bind(std::vector<DbParameter>& parameters, bool inputsOnly)
        {
            // One buffer per parameter, including the skipped outputs, so that m_buffers[i] always
            // belongs to parameters[i] when readOutputs() looks up outputs.
            m_buffers.assign(parameters.size(), Buffer());
            // ODBC numbers markers from 1 in text order. Only bound parameters are counted, so for
            // (in a, out b, in c) in a batch, a is 1 and c is 2.
            SQLUSMALLINT number = 0;
            for (size_t i = 0; i < parameters.size(); ++i) {
                const DbParameter& p = parameters[i];
                if (inputsOnly && p.direction == DbDirection::Output)
                    continue;
                Buffer& b = m_buffers[i];
                ++number;
                // A batch returns its outputs through its final SELECT, so every marker it binds
                // is an input.
                const SQLSMALLINT io = p.direction == DbDirection::Input || inputsOnly ? SQL_PARAM_INPUT
                    : p.direction == DbDirection::Output                               ? SQL_PARAM_OUTPUT
                                                                                       : SQL_PARAM_INPUT_OUTPUT;
                // Output-only parameters and null values are sent with SQL_NULL_DATA; their buffer
                // still holds room for a returned value.
                const bool sendsValue = p.direction != DbDirection::Output && !p.value.isNull();
                SQLSMALLINT cType = SQL_C_SLONG;
                SQLSMALLINT sqlType = SQL_INTEGER;
                SQLULEN columnSize = 0;
                SQLSMALLINT digits = 0;
                switch (p.type) {
                case DbType::Integer: {
                    b.data.resize(sizeof(SQLINTEGER));
                    const SQLINTEGER v = sendsValue ? SQLINTEGER(p.value.toInt(p.name)) : 0;
                    memcpy(b.data.data(), &v, sizeof v);
                    b.indicator = sendsValue ? 0 : SQL_NULL_DATA;
                    cType = SQL_C_SLONG;
                    sqlType = SQL_INTEGER;
                    // 10 is the digit count of a 32-bit int; 15 is the precision given for a
                    // double.
                    columnSize = 10;
                    break;
                }
                case DbType::Float: {
                    b.data.resize(sizeof(double));
                    const double v = sendsValue ? p.value.toFloat(p.name) : 0.0;
                    memcpy(b.data.data(), &v, sizeof v);
                    b.indicator = sendsValue ? 0 : SQL_NULL_DATA;
                    cType = SQL_C_DOUBLE;
                    sqlType = SQL_DOUBLE;
                    columnSize = 15;
                    break;
                }
                case DbType::DateTime: {
                    b.data.resize(sizeof(SQL_TIMESTAMP_STRUCT));
                    SQL_TIMESTAMP_STRUCT ts = {};
                    if (sendsValue)
                        timestampOf(p.value.toDateTime(p.name), ts);
                    memcpy(b.data.data(), &ts, sizeof ts);
                    b.indicator = sendsValue ? 0 : SQL_NULL_DATA;
                    cType = SQL_C_TYPE_TIMESTAMP;
                    sqlType = SQL_TYPE_TIMESTAMP;
                    // 23 characters fit "yyyy-mm-dd hh:mm:ss.fff", and the 3 digits are the
                    // milliseconds that timestampOf() fills.
                    columnSize = 23;
                    digits = 3;
                    break;
                }
                case DbType::Text:
                case DbType::WideText: {
                    // Every text goes to the driver as a wide one: bound as a narrow type, FreeTDS converts it to the
                    // server's code page on the client, failing the whole call on a character the code page lacks
                    // and cutting at the declared size in characters what may take more bytes. The server converts
                    // into its narrow columns and locals itself, as for any client. Past 4000 characters (value or
                    // size) the text is bound as a long one, which the driver declares nvarchar(max) and sends whole;
                    // as a plain wide text it would declare nvarchar(4000) and cut the rest without a word.
                    const QString v = sendsValue ? p.value.toText(p.name) : QString();
                    // Room for the declared size, the value and at least one character, plus a
                    // terminator: size 50 with "abc" gives 51 units (102 bytes) and an indicator
                    // of 6 bytes.
                    const qsizetype characters = std::max<qsizetype>({ qsizetype(p.size), v.size(), 1 });
                    b.data.assign(size_t(characters + 1) * sizeof(SQLWCHAR), 0);
                    memcpy(b.data.data(), v.utf16(), size_t(v.size()) * sizeof(SQLWCHAR));
                    b.indicator = sendsValue ? SQLLEN(v.size() * qsizetype(sizeof(SQLWCHAR))) : SQL_NULL_DATA;
                    cType = SQL_C_WCHAR;
                    // A value or declared size of 5000 characters is bound as SQL_WLONGVARCHAR;
                    // 4000 or fewer as SQL_WVARCHAR.
                    sqlType = characters > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
                    columnSize = SQLULEN(characters);
                    break;
                }
                }
                // The buffer length is given in bytes, so the driver can tell how much an output
                // may fill.
                const SQLRETURN rc = SQLBindParameter(m_stmt, number, io, cType, sqlType, columnSize, digits,
                    b.data.data(), SQLLEN(b.data.size()), &b.indicator);
                if (!succeeded(rc))
                    raise(SQL_HANDLE_STMT, m_stmt, QStringLiteral("Parameter %1 could not be bound.").arg(p.name));
            }
        }

        void collect(std::vector<DbMessage>& messages)
        {
            // Appends the statement's current diagnostics, such as PRINT text and warnings, to the
            // outcome's messages.
            for (DbMessage& m : diagnostics(SQL_HANDLE_STMT, m_stmt))
                messages.push_back(std::move(m));
        }

        // Answers false when a row could not be fetched: the rows before it stay, the call's later results
        // and outputs are lost.
        bool fetchAll(SQLSMALLINT columns, DbOutcome& outcome, QString& rowFailure)
        {
            QStringList names;
            std::vector<SQLSMALLINT> types;
            // Columns are described first; their SQL types, kept in types, decide how readColumn()
            // reads each value.
            for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
                SQLWCHAR name[256] = {};
                SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                SQLDescribeColW(m_stmt, c, name, 256, &nameLength, &type, &size, &digits, &nullable);
                // nameLength may exceed what the 256-unit buffer holds, so it is capped at 255.
                names << fromWide(name, std::min<qsizetype>(nameLength, 255));
                types.push_back(type);
            }
            DbRecordSet records(names);
            for (;;) {
                const SQLRETURN rc = SQLFetch(m_stmt);
                if (rc == SQL_NO_DATA)
                    break;
                // The rows read so far are kept, with the failure recorded at the next row's
                // index. The cursor is closed so the connection's next statement is not refused.
                if (!succeeded(rc)) {
                    const auto records2 = diagnostics(SQL_HANDLE_STMT, m_stmt);
                    rowFailure = records2.empty() ? QStringLiteral("A row could not be fetched.")
                                                  : records2.front().description;
                    records.setFailure(records.recordCount(), rowFailure);
                    outcome.resultSets.push_back(records);
                    SQLFreeStmt(m_stmt, SQL_CLOSE);
                    return false;
                }
                if (rc == SQL_SUCCESS_WITH_INFO)
                    collect(outcome.messages);
                std::vector<DbValue> row;
                row.reserve(size_t(columns));
                // Columns are read in ascending order, as SQLGetData requires unless the driver
                // allows any order.
                for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c)
                    row.push_back(readColumn(c, types[c - 1]));
                records.addRow(row);
            }
            outcome.resultSets.push_back(records);
            return true;
        }

        DbValue readColumn(SQLUSMALLINT column, SQLSMALLINT type)
        {
            SQLLEN indicator = 0;
            switch (type) {
            // Every integer type, bit included, is read as a 64-bit integer, so a bit arrives as 0
            // or 1.
            case SQL_INTEGER:
            case SQL_SMALLINT:
            case SQL_TINYINT:
            case SQL_BIGINT:
            case SQL_BIT: {
                SQLBIGINT v = 0;
                check(SQLGetData(m_stmt, column, SQL_C_SBIGINT, &v, sizeof v, &indicator));
                return indicator == SQL_NULL_DATA ? DbValue() : DbValue(qint64(v));
            }
            case SQL_REAL:
            case SQL_FLOAT:
            case SQL_DOUBLE:
            // Decimal and numeric values arrive as double.
            case SQL_DECIMAL:
            case SQL_NUMERIC: {
                double v = 0;
                check(SQLGetData(m_stmt, column, SQL_C_DOUBLE, &v, sizeof v, &indicator));
                return indicator == SQL_NULL_DATA ? DbValue() : DbValue(v);
            }
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIMESTAMP:
            case SQL_DATETIME: {
                SQL_TIMESTAMP_STRUCT ts = {};
                check(SQLGetData(m_stmt, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator));
                return indicator == SQL_NULL_DATA ? DbValue() : DbValue::dateTime(dayNumberOf(ts));
            }
            case SQL_TYPE_TIME:
            case SqlServerTime2: {
                // A time of day is the fraction of the program's day 0; the driver gives it as text
                // ("hh:mm:ss[.fffffff]"), which keeps the fraction that SQL_C_TYPE_TIME would drop.
                const DbValue text = readText(column);
                // A NULL time stays NULL; any other text must match timeOfDay()'s form, or the
                // read fails with DbError.
                return text.isNull() ? text : DbValue::dateTime(timeOfDay(text.toText()));
            }
            default:
                break;
            }
            return readText(column);
        }

        DbValue readText(SQLUSMALLINT column)
        {
            SQLLEN indicator = 0;
            // Read in pieces until the driver has no more.
            QString text;
            // Each piece is 4096 units, and the driver ends every piece with a zero.
            SQLWCHAR chunk[4096];
            for (;;) {
                // Each further call on the same column continues where the last piece ended.
                // SQL_SUCCESS_WITH_INFO means more remains, SQL_SUCCESS that this piece was the
                // last.
                const SQLRETURN rc = SQLGetData(m_stmt, column, SQL_C_WCHAR, chunk, sizeof chunk, &indicator);
                if (rc == SQL_NO_DATA)
                    break;
                check(rc);
                if (indicator == SQL_NULL_DATA)
                    return DbValue();
                // A full piece holds 4095 characters. For a 10000-character value, the first two
                // calls report at least 20000 bytes and give 4095 each; the third reports 3620
                // bytes and gives 1810.
                const qsizetype capacity = qsizetype(sizeof chunk / sizeof(SQLWCHAR)) - 1;
                qsizetype got = (indicator == SQL_NO_TOTAL || indicator / qsizetype(sizeof(SQLWCHAR)) > capacity)
                    ? capacity
                    : qsizetype(indicator) / qsizetype(sizeof(SQLWCHAR));
                text += fromWide(chunk, got);
                if (rc == SQL_SUCCESS)
                    break;
            }
            return DbValue(text);
        }

        // Raises the statement's diagnostics as DbError on any return other than success or
        // success with info.
        void check(SQLRETURN rc)
        {
            if (!succeeded(rc))
                raise(SQL_HANDLE_STMT, m_stmt, QStringLiteral("A value could not be read."));
        }

        // Reads the call escape's outputs from the bound buffers; it runs only after every result
        // set has been read.
        void readOutputs(std::vector<DbParameter>& parameters, const QString& rowFailure)
        {
            for (size_t i = 0; i < parameters.size(); ++i) {
                DbParameter& p = parameters[i];
                if (p.direction == DbDirection::Input)
                    continue;
                // After a failed fetch the outputs never arrived, so each one reports that failure
                // instead of a value.
                if (!rowFailure.isEmpty()) {
                    p.readError = rowFailure;
                    continue;
                }
                const Buffer& b = m_buffers[i];
                if (b.indicator == SQL_NULL_DATA) {
                    p.value = DbValue();
                    continue;
                }
                switch (p.type) {
                case DbType::Integer: {
                    SQLINTEGER v = 0;
                    memcpy(&v, b.data.data(), sizeof v);
                    // Integer outputs come back as int, while integer columns are read as 64-bit.
                    p.value = DbValue(int(v));
                    break;
                }
                case DbType::Float: {
                    double v = 0;
                    memcpy(&v, b.data.data(), sizeof v);
                    p.value = DbValue(v);
                    break;
                }
                case DbType::DateTime: {
                    SQL_TIMESTAMP_STRUCT ts = {};
                    memcpy(&ts, b.data.data(), sizeof ts);
                    try {
                        p.value = DbValue::dateTime(dayNumberOf(ts));
                    } catch (const DbError& e) {
                        p.readError = e.message();
                    }
                    break;
                }
                case DbType::Text:
                case DbType::WideText: {
                    const qsizetype capacity = qsizetype(b.data.size() / sizeof(SQLWCHAR)) - 1;
                    // The indicator counts bytes, so it is halved into characters and capped at
                    // the buffer: in a 51-unit buffer, 200 bytes gives 100, then 50.
                    qsizetype characters = b.indicator == SQL_NO_TOTAL ? capacity : qsizetype(b.indicator) / 2;
                    characters = std::min(characters, capacity);
                    const auto* data = reinterpret_cast<const SQLWCHAR*>(b.data.data());
                    qsizetype length = 0;
                    // Stops at the first zero, for a driver that reports the whole buffer's
                    // length.
                    while (length < characters && data[length] != 0)
                        ++length;
                    p.value = DbValue(fromWide(data, length));
                    break;
                }
                }
            }
        }

        // Owned by this statement and freed in the destructor, unless the connection's release has
        // already freed it.
        SQLHSTMT m_stmt = SQL_NULL_HSTMT;
        bool m_sqlServer;
        // Shared with the session that created the statement.
        std::shared_ptr<ConnectionLife> m_life;
        // The server's name, used only to word time-out errors.
        QString m_server;
        // Rebuilt by each bind(); must outlive the execute and the reading of outputs.
        std::vector<Buffer> m_buffers;
    };

    class OdbcSession : public DbSession {
    public:
        OdbcSession(const DbConnectionString::DriverString& driver, int loginTimeoutSeconds)
            : m_server(driver.server)
        {
            if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)))
                throw DbError(QStringLiteral("The ODBC driver manager could not be started."));
            // ODBC requires the version to be set on the environment before a connection handle
            // can be allocated from it.
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc))) {
                SQLFreeHandle(SQL_HANDLE_ENV, m_env);
                throw DbError(QStringLiteral("The ODBC driver manager could not create a connection."));
            }
            // Must be set before connecting. A negative value leaves the driver's default; 0 means
            // wait without limit.
            if (loginTimeoutSeconds >= 0)
                SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
            // Receives the completed connection string, which is not used afterwards.
            SQLWCHAR out[1024];
            SQLSMALLINT outLength = 0;
            const SQLRETURN rc = SQLDriverConnectW(m_dbc, nullptr, const_cast<SQLWCHAR*>(wide(driver.text)), SQL_NTS,
                out, 1024, &outLength, SQL_DRIVER_NOPROMPT);
            if (!succeeded(rc)) {
                const std::vector<DbMessage> records = diagnostics(SQL_HANDLE_DBC, m_dbc);
                const DbError first = errorOf(records, QString());
                // A time-out with a positive limit names the silent server. Any other failure goes
                // through connectError(), which rewords the encryption cases.
                const DbError error = timedOut(first) && loginTimeoutSeconds > 0
                    ? silentServer(driver.server, loginTimeoutSeconds, first)
                    : connectError(driver, records);
                // The constructor is throwing, so no destructor will run; both handles are freed
                // here.
                SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
                SQLFreeHandle(SQL_HANDLE_ENV, m_env);
                throw error;
            }
            SQLWCHAR dbms[256] = {};
            SQLSMALLINT dbmsLength = 0;
            // The buffer length is given in bytes. The name decides whether stored procedures run
            // as a named-parameter batch.
            SQLGetInfoW(m_dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength);
            m_sqlServer = fromWide(dbms).contains(QLatin1String("SQL Server"), Qt::CaseInsensitive);
        }

        ~OdbcSession() override { release(); }

        std::unique_ptr<DbStatement> createStatement() override
        {
            // Every statement shares m_life, so it can tell when this session has released the
            // connection.
            return std::make_unique<OdbcStatement>(m_dbc, m_sqlServer, m_life, m_server);
        }

        QStringList procedureNames(int timeoutSeconds) override
        {
            // A handle of its own, freed on every way out of the method.
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt)))
                raise(SQL_HANDLE_DBC, m_dbc, QStringLiteral("The driver could not create a statement."));
            // The catalogue is a query like any other: a server that stops answering must not hold it for ever.
            SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(0, timeoutSeconds))), 0);
            QStringList names;
            try {
                if (!succeeded(SQLProceduresW(stmt, nullptr, 0, nullptr, 0, nullptr, 0)))
                    raise(SQL_HANDLE_STMT, stmt, QStringLiteral("The procedure list could not be read."));
                for (;;) {
                    const SQLRETURN rc = SQLFetch(stmt);
                    if (rc == SQL_NO_DATA)
                        break;
                    if (!succeeded(rc))
                        raise(SQL_HANDLE_STMT, stmt, QStringLiteral("The procedure list could not be read."));
                    SQLWCHAR name[512] = {};
                    SQLLEN indicator = 0;
                    // Column 3 of the SQLProcedures result is the procedure's name.
                    SQLGetData(stmt, 3, SQL_C_WCHAR, name, sizeof name, &indicator);
                    if (indicator != SQL_NULL_DATA)
                        names << fromWide(name);
                }
            } catch (const DbError& e) {
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                // As in run(), only a positive limit turns a time-out into the message that names
                // the server.
                if (timedOut(e) && timeoutSeconds > 0)
                    throw silentServer(m_server, timeoutSeconds, e);
                throw;
            } catch (...) {
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                throw;
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return names;
        }

        void close() override
        {
            // The disconnect's diagnostics are read before release() frees the handle, and thrown
            // only afterwards, so the session is released whether or not the disconnect succeeded.
            const SQLRETURN rc = SQLDisconnect(m_dbc);
            std::vector<DbMessage> records;
            if (!succeeded(rc))
                records = diagnostics(SQL_HANDLE_DBC, m_dbc);
            release();
            if (!records.empty())
                throw DbError(records.front().description, records.front().number, records.front().state);
        }

    private:
        // Safe to call again: the handles are nulled, so a close() followed by the destructor
        // frees each of them only once.
        void release()
        {
            {
                // Marks the connection gone before it is freed, so outliving statements skip their
                // handle in cancel() and in their destructors.
                std::lock_guard<std::mutex> lock(m_life->mutex);
                m_life->alive = false;
            }
            if (m_dbc != SQL_NULL_HDBC) {
                SQLDisconnect(m_dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
                m_dbc = SQL_NULL_HDBC;
            }
            if (m_env != SQL_NULL_HENV) {
                SQLFreeHandle(SQL_HANDLE_ENV, m_env);
                m_env = SQL_NULL_HENV;
            }
        }

        SQLHENV m_env = SQL_NULL_HENV;
        SQLHDBC m_dbc = SQL_NULL_HDBC;
        bool m_sqlServer = false;
        QString m_server;
        // Created together with the session and handed to each statement it creates.
        std::shared_ptr<ConnectionLife> m_life = std::make_shared<ConnectionLife>();
    };

} // namespace

// Connects at once and throws DbError when it cannot; the caller owns the returned session.
std::unique_ptr<DbSession> openOdbcSession(const DbConnectionString::DriverString& driver, int loginTimeoutSeconds)
{
    return std::make_unique<OdbcSession>(driver, loginTimeoutSeconds);
}

} // namespace pelm
