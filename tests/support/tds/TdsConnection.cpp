/*
 * Serves one client of the TDS test server on a thread of its own. It runs a pre-login and login
 * handshake, with optional TLS, then loops answering SQL batches and RPC calls with token streams
 * built in a TdsWriter. Each request runs against a scripted pelm session opened at login. That
 * run happens on a worker thread so the connection can still notice an attention or a client that
 * has gone. The server object supplies settings (silence modes, TLS context, password, collation,
 * column types) and receives what the connection records. Prepared statements are kept per
 * connection in m_prepared, under handles taken from m_nextHandle.
 */
#include "support/tds/TdsConnection.h"

#include "support/tds/TdsLogin.h"
#include "support/tds/TdsTestServer.h"
#include "support/tds/TdsTls.h"
#include "support/tds/TdsTokens.h"

#include "platform/DateTime.h"

#include <QRegularExpression>

namespace tdstest {

namespace {

    using namespace TdsTokens;

    constexpr uint32_t Tds74 = 0x74000004;
    // A client that takes longer over one step of its handshake has gone.
    constexpr int HandshakeTimeoutMs = 10000;
    // The store's probe runs on the connection itself, not through a command.
    const QString ProbeStatement = QStringLiteral("SELECT 1 FROM Information");

    // State 08S01 is ODBC's communication link failure. An error in that state makes this server
    // cut its reply short instead of sending an error message.
    bool isLinkFailure(const pelm::DbError& e) { return e.state() == QLatin1String("08S01"); }

    // "[dbo].[Name];1" as the client writes it is the script's "dbo.Name;1".
    QString procedureName(QString name)
    {
        // Brackets are removed wherever they stand, so "[dbo].[Name];1" becomes "dbo.Name;1".
        name.remove(u'[');
        name.remove(u']');
        return name.trimmed();
    }

    // sp_executesql's "@P1" markers back to the "?" the layer wrote; quoted texts are left alone.
    QString withMarkers(const QString& statement)
    {
        // Matched against the rest of the statement, so ^ anchors at the current position. The \b
        // stops a name such as @P1x from counting as a marker.
        static const QRegularExpression marker(QStringLiteral("^@P[0-9]+\\b"));
        QString result;
        QChar quote;
        for (qsizetype i = 0; i < statement.size(); ++i) {
            const QChar c = statement[i];
            // Inside a quoted text or a bracketed name, characters are copied until the closing
            // character, so '@P1' and [@P2] stay exactly as written.
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                result += c;
                continue;
            }
            if (c == u'\'' || c == u'"') {
                quote = c;
            } else if (c == u'[') {
                quote = u']';
            } else if (c == u'@') {
                const auto m = marker.match(QStringView(statement).mid(i));
                if (m.hasMatch()) {
                    result += u'?';
                    // Skips the rest of the marker: for "@P12" the length is 4, so i moves on 3
                    // and the loop's ++i passes the last digit.
                    i += m.capturedLength() - 1;
                    continue;
                }
            }
            result += c;
        }
        return result;
    }

    pelm::DbParameter layerParameter(const TdsParameter& wire)
    {
        pelm::DbParameter p;
        p.name = wire.name;
        p.type = dbTypeOf(wire.info);
        p.size = dbSizeOf(wire.info);
        // By reference without a value is an output the server fills; with a value the server reads it too.
        p.direction = !wire.byReference ? pelm::DbDirection::Input
            : wire.value.isNull()       ? pelm::DbDirection::Output
                                        : pelm::DbDirection::InputOutput;
        // An output-only parameter starts null, so the script never sees a value the client did
        // not send.
        p.value = p.direction == pelm::DbDirection::Output ? pelm::DbValue() : wire.value;
        return p;
    }

    // The TYPE_INFO for an output: as declared, widened when the text the script returns is longer.
    TdsTypeInfo outputType(TdsTypeInfo info, const pelm::DbValue& value)
    {
        // Only text types not marked partial are widened. For example, a declared length of 20
        // bytes with a 30-character wide result becomes 60; a 5000-character wide result is 10000
        // bytes, above 8000, so the length becomes 0xFFFF.
        if ((info.wideText() || info.narrowText()) && !info.partial() && !value.isNull()) {
            const int bytes = info.wideText() ? int(value.toText().size()) * 2
                                              : int(narrowBytes(value.toText(), info.collation).size());
            if (bytes > 8000)
                info.length = 0xFFFF;
            else if (bytes > info.length)
                info.length = bytes;
        }
        return info;
    }

    // The layer's type and size of a local as declared in a procedure batch, and the column that returns it.
    void declaredType(const QString& declared, const QByteArray& collation, pelm::DbParameter& p, TdsTypeInfo& info)
    {
        // For example, "nvarchar(50)" gives WideText of size 50 and an NVarChar column 100 bytes
        // long. "varchar(max)" gives size 0 and VarCharMax with the length typeInfoOf chose.
        static const QRegularExpression sized(QStringLiteral("^(n?varchar)\\((max|[0-9]+)\\)$"));
        const auto m = sized.match(declared);
        if (m.hasMatch()) {
            const bool wide = m.captured(1) == QLatin1String("nvarchar");
            p.type = wide ? pelm::DbType::WideText : pelm::DbType::Text;
            p.size = m.captured(2) == QLatin1String("max") ? 0 : m.captured(2).toInt();
            info = typeInfoOf(wide ? (p.size ? TdsColumnType::NVarChar : TdsColumnType::NVarCharMax)
                                   : (p.size ? TdsColumnType::VarChar : TdsColumnType::VarCharMax),
                collation);
            if (p.size)
                info.length = p.size * (wide ? 2 : 1);
            return;
        }
        // Any other declaration, including ones not recognised here, is treated as int.
        p.size = 0;
        if (declared == QLatin1String("float")) {
            p.type = pelm::DbType::Float;
            info = typeInfoOf(TdsColumnType::Float);
        } else if (declared == QLatin1String("datetime")) {
            p.type = pelm::DbType::DateTime;
            info = typeInfoOf(TdsColumnType::DateTime);
        } else {
            p.type = pelm::DbType::Integer;
            info = typeInfoOf(TdsColumnType::Int);
        }
    }

    // A value as the server stores it in a local of that type: an nvarchar(n) keeps n UTF-16 units, a varchar(n)
    // what the code page of the collation holds in n bytes.
    pelm::DbValue stored(const pelm::DbParameter& p, const QByteArray& collation, const pelm::DbValue& value)
    {
        if (!value.isNull() && p.type == pelm::DbType::DateTime) {
            // datetime keeps 1/300 seconds.
            const pelm::DateTime::Parts t = pelm::DateTime(value.toDateTime()).decode();
            // Rounds to the nearest tick of 1/300 second: 2 ms gives 3 and 5 ms gives 7. 999 ms
            // gives 1000, which is encoded as 999 and then moved one millisecond on, into the next
            // second.
            const int msec = ((t.msec * 3 + 5) / 10 * 10 + 1) / 3;
            pelm::DateTime result;
            pelm::DateTime::tryEncodeDateTime(
                t.year, t.month, t.day, t.hour, t.minute, t.second, std::min(msec, 999), result);
            return pelm::DbValue::dateTime(msec > 999 ? result.addMSecs(1).value() : result.value());
        }
        if (!value.isNull() && p.type == pelm::DbType::Text)
            return pelm::DbValue(narrowStored(value.toText(), collation, p.size));
        // Nulls, max sizes (0) and non-text types pass through unchanged. An nvarchar(n) value is
        // cut to its first n UTF-16 units.
        if (value.isNull() || p.size <= 0 || p.type != pelm::DbType::WideText)
            return value;
        return pelm::DbValue(value.toText().left(p.size));
    }

} // namespace

TdsConnection::TdsConnection(TdsTestServer& server, int fd)
    : m_server(server)
    , m_socket(fd)
{
}

TdsConnection::~TdsConnection() { join(); }

void TdsConnection::start()
{
    // The steps after serve run whether it returned or threw. So the session is closed and the
    // socket shut down on every path before m_finished is set.
    m_thread = std::thread([this] {
        try {
            serve();
        } catch (const std::exception& e) {
            fprintf(stderr, "TDS test server: %s\n", e.what());
        }
        closeSession();
        m_socket.shutdown();
        m_finished = true;
    });
}

void TdsConnection::closeSession()
{
    if (!m_session)
        return;
    try {
        m_session->close();
    } catch (const pelm::DbError&) {
        // The script made the close fail; the client has gone either way.
    }
    m_session.reset();
}

void TdsConnection::join()
{
    // join does nothing when start never ran or the thread has already been joined.
    if (m_thread.joinable())
        m_thread.join();
}

void TdsConnection::serve()
{
    if (m_server.silent()) {
        // Take the connection and say nothing until the client gives up.
        TdsSocket::Message ignored;
        while (m_socket.read(ignored)) { }
        return;
    }
    if (!login())
        return;
    TdsSocket::Message message;
    // With this silence the client still gets its login acknowledgement, then nothing more.
    if (m_server.silence() == TdsTestServer::Silence::AfterLogin) {
        while (m_socket.read(message)) { }
        return;
    }
    while (m_socket.read(message)) {
        switch (message.type) {
        case SqlBatch:
            // False means the link is gone or was cut on purpose, and the connection ends.
            if (!answerBatch(TdsRequest::parseSqlBatch(message.payload)))
                return;
            break;
        case Rpc:
            if (!answerRpc(TdsRequest::parseRpc(message.payload)))
                return;
            break;
        case Attention: {
            // Nothing is running: acknowledge at once.
            TdsWriter out;
            done(out, Done, DoneAttention);
            m_socket.send(TabularResult, out.data());
            break;
        }
        default:
            // Throws; start's handler prints the error and then closes the connection.
            throw TdsProtocolError("unexpected message type " + std::to_string(message.type));
        }
    }
}

bool TdsConnection::login()
{
    TdsSocket::Message request;
    if (!m_socket.read(request) || request.type != PreLogin)
        return false;
    // The client's encryption wish is recorded before any answer, so a test can check it even if
    // the handshake goes no further.
    const int asked = TdsLogin::clientEncryption(request.payload);
    m_server.recordPreLogin(asked);
    const std::shared_ptr<const TdsTlsContext> tls = m_server.tls();
    // The answer depends on whether the server has a TLS context at all; with none, the client is
    // told encryption is not supported.
    const int answer = TdsLogin::serverEncryption(asked, tls != nullptr);
    m_socket.send(TabularResult, TdsLogin::preLoginReply(request.payload, answer));
    if (m_server.silence() == TdsTestServer::Silence::AfterPreLogin) {
        // The client's handshake or login goes unanswered until it gives up.
        TdsSocket::Message ignored;
        while (m_socket.read(ignored)) { }
        return false;
    }
    TdsLinkEncryption encryption = TdsLinkEncryption::None;
    // Any answer other than not-supported starts TLS now, before the login packet. A failed
    // handshake is recorded as refused and ends the connection.
    if (answer != TdsLogin::EncryptNotSupported) {
        if (!m_socket.startTls(*tls, HandshakeTimeoutMs)) {
            m_server.recordLinkEncryption(TdsLinkEncryption::Refused);
            return false;
        }
        // Otherwise only the login is encrypted: TLS is dropped right after the Login7 message is
        // read, and everything later travels in plain form.
        encryption = answer == TdsLogin::EncryptOn ? TdsLinkEncryption::Whole : TdsLinkEncryption::LoginOnly;
    }
    m_server.recordLinkEncryption(encryption);
    if (!m_socket.read(request) || request.type != Login7)
        return false;
    if (encryption == TdsLinkEncryption::LoginOnly)
        m_socket.stopTls();
    const TdsLogin login = TdsLogin::parse(request.payload);
    m_server.recordLogin(login);
    TdsWriter out;
    // A wrong password gets a login-failed message plus an error DONE, and the connection ends
    // before any session is opened.
    if (login.password != m_server.password()) {
        message(out, 18456, 14, QStringLiteral("Login failed for user '%1'.").arg(login.user));
        done(out, Done, DoneError);
        m_socket.send(TabularResult, out.data());
        return false;
    }
    m_server.settleEndedClients(this);
    try {
        // Opening the session can fail if the script says so. Its native code is passed to the
        // client when set, otherwise 18456.
        m_session = pelm::openScriptedSession(m_server.scriptedConnectionString());
    } catch (const pelm::DbError& e) {
        message(out, e.nativeCode() ? e.nativeCode() : 18456, 14, e.message());
        done(out, Done, DoneError);
        m_socket.send(TabularResult, out.data());
        return false;
    }
    // An empty database in the login is answered as master.
    const QString database = login.database.isEmpty() ? QStringLiteral("master") : login.database;
    envChange(out, 1, database, QStringLiteral("master"));
    message(out, 5701, 0, QStringLiteral("Changed database context to '%1'.").arg(database));
    // Copied at login. All text columns and stored values of this connection use this copy from
    // then on.
    m_collation = m_server.collation();
    collationChange(out, m_collation);
    envChange(out, 2, QStringLiteral("us_english"), QString());
    message(out, 5703, 0, QStringLiteral("Changed language setting to us_english."));
    loginAck(out, Tds74);
    envChange(out, 4, QString::number(login.packetSize), QString::number(login.packetSize));
    done(out, Done, DoneFinal);
    // The packet size the client asked for is set before the send, so the acknowledgement itself
    // already goes out at that size.
    m_socket.setPacketSize(login.packetSize);
    return m_socket.send(TabularResult, out.data());
}

TdsConnection::Run TdsConnection::runScripted(
    const pelm::DbRequest& request, std::vector<pelm::DbParameter>& parameters)
{
    Run result;
    // If no statement can be created, the error comes back with no outcome and nothing runs.
    std::unique_ptr<pelm::DbStatement> statement;
    try {
        statement = m_session->createStatement();
    } catch (const pelm::DbError& e) {
        result.error = e;
        return result;
    }
    std::atomic<bool> done { false };
    // The worker writes only outcome and error. The loop below writes only attention and peerGone,
    // and nothing reads the result until after the join.
    std::thread worker([&] {
        try {
            result.outcome = statement->run(request, parameters);
        } catch (const pelm::DbError& e) {
            result.error = e;
        }
        done = true;
    });
    // The script may hold the call: meanwhile the client may cancel it or go away.
    while (!done) {
        // Polls every 20 ms, so a finished run is noticed quickly while the client stays quiet.
        if (!m_socket.readable(20))
            continue;
        TdsSocket::Message message;
        bool got = false;
        try {
            // A message has two seconds to arrive in full. A read that fails or breaks the
            // protocol counts as the client having gone.
            got = m_socket.read(message, 2000);
        } catch (const TdsProtocolError&) {
            got = false;
        }
        if (!got) {
            result.peerGone = true;
            statement->cancel();
            break;
        }
        // Only an ATTENTION may arrive while a request runs; anything else is a broken client.
        result.attention = message.type == Attention;
        result.peerGone = !result.attention;
        // Either way the running statement is cancelled. The join below then waits for the worker
        // however long the script takes after that.
        statement->cancel();
        break;
    }
    worker.join();
    return result;
}

void TdsConnection::writeResultSets(
    TdsWriter& out, const pelm::DbOutcome& outcome, uint8_t doneToken, QString& rowFailure)
{
    // A message of the information class goes out at severity 10 (INFO); any other is a server error.
    for (const pelm::DbMessage& m : outcome.messages)
        message(out, m.number, m.isInformation() ? 10 : 16, m.description);
    for (pelm::DbRecordSet set : outcome.resultSets) {
        // The rows the script delivers, up to a row it cannot.
        std::vector<std::vector<pelm::DbValue>> rows;
        // All rows are read before any token is written, because an Auto column's type depends on
        // every value in it.
        for (int r = 0; r < set.recordCount(); ++r) {
            try {
                set.moveTo(r);
            } catch (const pelm::DbError& e) {
                rowFailure = e.message();
                break;
            }
            std::vector<pelm::DbValue> values;
            for (int c = 0; c < set.columnCount(); ++c)
                values.push_back(set.field(c).value());
            rows.push_back(values);
        }
        const QStringList& names = set.columnNames();
        std::vector<TdsTypeInfo> types;
        for (int c = 0; c < set.columnCount(); ++c) {
            // A type the server assigns to a column name wins. With Auto, the type is inferred
            // from that column's delivered values.
            TdsColumnType type = m_server.columnType(names[c]);
            if (type == TdsColumnType::Auto) {
                std::vector<pelm::DbValue> values;
                for (const auto& r : rows)
                    values.push_back(r[size_t(c)]);
                type = columnTypeFor(values);
            }
            types.push_back(typeInfoOf(type, m_collation));
        }
        columns(out, names, types);
        for (const auto& r : rows)
            row(out, types, r);
        // A failing row ends this set and skips every later one. The caller sees rowFailure and
        // closes the call with an error DONE.
        if (!rowFailure.isEmpty()) {
            // A row the server could not deliver ends the call with its error.
            message(out, 50000, 16, rowFailure);
            done(out, doneToken, DoneError | DoneCount | DoneMore, uint64_t(rows.size()));
            return;
        }
        done(out, doneToken, DoneMore | DoneCount, uint64_t(rows.size()));
    }
}

bool TdsConnection::answerScripted(const pelm::DbRequest& request, std::vector<pelm::DbParameter> parameters,
    const Outputs& outputs, TdsWriter& out, uint8_t doneToken, bool last)
{
    Run run = runScripted(request, parameters);
    if (run.peerGone)
        return false;
    if (run.attention) {
        // The client discards everything up to the acknowledgement: that is the whole reply.
        out = TdsWriter();
        done(out, Done, DoneAttention);
        // m_cancelled stops answerRpc from running the remaining calls and stops answerBatch from
        // adding its final DONE.
        m_cancelled = true;
        return true;
    }
    // Every DONE except the last of the whole reply carries DoneMore. Results inside a procedure
    // end with DONEINPROC, those of a plain batch with DONE.
    const uint16_t more = last ? 0 : DoneMore;
    const uint8_t inner = doneToken == DoneProc ? DoneInProc : Done;
    if (run.error) {
        if (isLinkFailure(*run.error)) {
            // The link breaks in the middle of the reply: half of what was already on its way.
            TdsWriter cut = out;
            // The reply so far, plus a column header, is sent only in part (its first half), so
            // the break lands inside the token stream.
            columns(cut, { QStringLiteral("Value") }, { typeInfoOf(TdsColumnType::Int) });
            // The session ends with the link, before the client can notice and log in again.
            closeSession();
            m_socket.sendCut(TabularResult, cut.data(), cut.size() / 2);
            return false;
        }
        // A stored procedure's error names the procedure; a text statement's error does not.
        message(out, run.error->nativeCode() ? run.error->nativeCode() : 50000, 16, run.error->message(),
            request.kind == pelm::DbCommandKind::StoredProcedure ? request.text : QString());
        done(out, doneToken, DoneError | more);
        return true;
    }
    QString rowFailure;
    writeResultSets(out, run.outcome, inner, rowFailure);
    if (!rowFailure.isEmpty()) {
        // The row's error is on its way; the call ends there.
        done(out, doneToken, DoneError | more);
        return true;
    }
    QString outputFailure;
    // The first read error among the outputs wins, checking returned outputs before selected ones.
    // It turns the whole call into an error.
    for (const OutputSlot& slot : outputs.returned)
        outputFailure = outputFailure.isEmpty() ? parameters[slot.parameter].readError : outputFailure;
    for (const OutputSlot& slot : outputs.selected)
        outputFailure = outputFailure.isEmpty() ? parameters[slot.parameter].readError : outputFailure;
    if (!outputFailure.isEmpty()) {
        message(out, 50000, 16, outputFailure);
        done(out, doneToken, DoneError | more);
        return true;
    }
    // Outputs that a batch procedure call selects come back as one row of their own result set.
    // Each value is stored as its declared local type would hold it.
    if (!outputs.selected.empty()) {
        QStringList names;
        std::vector<TdsTypeInfo> types;
        std::vector<pelm::DbValue> values;
        for (const OutputSlot& slot : outputs.selected) {
            names << slot.name;
            types.push_back(slot.info);
            values.push_back(stored(parameters[slot.parameter], m_collation, parameters[slot.parameter].value));
        }
        columns(out, names, types);
        row(out, types, values);
        done(out, inner, DoneMore | DoneCount, 1);
    }
    // Only procedure replies carry a return status of 0, the sp_prepexec handle when there is one,
    // and the by-reference parameters. Each of those uses its ordinal and a type widened to fit
    // the returned text.
    if (doneToken == DoneProc) {
        returnStatus(out, 0);
        if (outputs.handle >= 0)
            returnValue(out, 0, QStringLiteral("@handle"), typeInfoOf(TdsColumnType::Int), outputs.handle);
        for (const OutputSlot& slot : outputs.returned) {
            const pelm::DbValue& v = parameters[slot.parameter].value;
            returnValue(out, slot.ordinal, slot.name, outputType(slot.info, v), v);
        }
    }
    // The closing DONE or DONEPROC ends the call. For the last call of a reply it has no DoneMore.
    done(out, doneToken, more);
    return true;
}

bool TdsConnection::answerRpcScripted(
    const pelm::DbRequest& request, const std::vector<TdsParameter>& wire, TdsWriter& out, bool last, int handle)
{
    std::vector<pelm::DbParameter> parameters;
    Outputs outputs;
    outputs.handle = handle;
    for (const TdsParameter& p : wire) {
        // The slot records the index this parameter is about to take in parameters, since it is
        // appended only on the next line.
        if (p.byReference)
            outputs.returned.push_back({ parameters.size(), p.ordinal, p.rpcName, p.info });
        parameters.push_back(layerParameter(p));
    }
    return answerScripted(request, parameters, outputs, out, DoneProc, last);
}

bool TdsConnection::answerProcedureCall(const TdsProcedureCall& call, const std::vector<TdsParameter>& markers,
    TdsWriter& out, uint8_t doneToken, bool last)
{
    pelm::DbRequest request;
    request.kind = pelm::DbCommandKind::StoredProcedure;
    request.text = procedureName(call.procedure);
    request.timeoutSeconds = 0;
    std::vector<pelm::DbParameter> parameters;
    std::vector<TdsTypeInfo> types;
    for (const TdsProcedureCall::Assignment& a : call.assignments) {
        // The assignment's local is looked up in the parsed call, and its declared type decides
        // the layer parameter and the column type.
        const TdsProcedureCall::Local& local = *call.local(a.local);
        pelm::DbParameter p;
        p.name = a.parameter;
        TdsTypeInfo info;
        declaredType(local.type, m_collation, p, info);
        // sp_executesql's values follow its declarations in the order @P1, @P2, ...; names are optional.
        const TdsParameter* carrier = nullptr;
        if (!local.marker.isEmpty()) {
            // "@P3" gives index 2. A marker that reads as no number wraps to a huge index and
            // fails the bound check, which ends in the throw below.
            const size_t index = size_t(local.marker.mid(2).toInt() - 1);
            // A named value has to match the marker, ignoring case; an unnamed value matches by
            // position alone.
            if (index < markers.size()
                && (markers[index].name.isEmpty()
                    || markers[index].name.compare(local.marker, Qt::CaseInsensitive) == 0))
                carrier = &markers[index];
        }
        if (!local.marker.isEmpty() && !carrier)
            throw TdsProtocolError("SET reads a marker the call did not send");
        // A value from a marker is stored as the declared local would hold it. A local with no
        // marker starts null.
        p.value = carrier ? stored(p, m_collation, carrier->value) : pelm::DbValue();
        // An OUTPUT local that also received a value is in/out; without one it is output only.
        p.direction = !a.output ? pelm::DbDirection::Input
            : carrier           ? pelm::DbDirection::InputOutput
                                : pelm::DbDirection::Output;
        parameters.push_back(p);
        types.push_back(info);
    }
    Outputs outputs;
    // Every output assignment to a selected local gets a slot, so a local assigned twice as an
    // output fills two columns with the same name.
    for (const auto& [local, column] : call.selected) {
        for (size_t i = 0; i < call.assignments.size(); ++i) {
            if (call.assignments[i].output && call.assignments[i].local.compare(local, Qt::CaseInsensitive) == 0)
                outputs.selected.push_back({ i, 0, column, types[i] });
        }
    }
    return answerScripted(request, parameters, outputs, out, doneToken, last);
}

bool TdsConnection::answerBatch(const QString& text)
{
    TdsWriter out;
    m_cancelled = false;
    // SET statements from the driver are recorded for the tests and acknowledged without reaching
    // the script.
    if (text.trimmed().startsWith(QLatin1String("SET "), Qt::CaseInsensitive)) {
        m_server.addDriverStatement(text);
        done(out, Done, DoneFinal);
        return m_socket.send(TabularResult, out.data());
    }
    pelm::DbRequest request;
    request.timeoutSeconds = 0;
    TdsProcedureCall call;
    if (TdsProcedureCall::parse(text, call)) {
        // A procedure called without markers: its tokens, then the batch's own DONE.
        if (!answerProcedureCall(call, {}, out, DoneProc, false))
            return false;
        // After an attention, out holds only its acknowledgement, which must not be followed by
        // another DONE.
        if (!m_cancelled)
            done(out, Done, DoneFinal);
        return m_socket.send(TabularResult, out.data());
    }
    request.kind = pelm::DbCommandKind::Text;
    request.text = text;
    request.onConnection = text.trimmed().compare(ProbeStatement, Qt::CaseInsensitive) == 0;
    if (!answerScripted(request, {}, {}, out, Done, true))
        return false;
    return m_socket.send(TabularResult, out.data());
}

bool TdsConnection::answerRpc(const std::vector<TdsRequest>& calls)
{
    TdsWriter out;
    m_cancelled = false;
    // All calls of one RPC message share a single reply. An attention in any of them stops the
    // rest, and only the last call's DONE goes without DoneMore.
    for (size_t i = 0; i < calls.size() && !m_cancelled; ++i) {
        if (!answerCall(calls[i], out, i + 1 == calls.size()))
            return false;
    }
    return m_socket.send(TabularResult, out.data());
}

bool TdsConnection::answerProcedureList(TdsWriter& out, bool last)
{
    QStringList names;
    try {
        names = m_session->procedureNames(0);
    } catch (const pelm::DbError& e) {
        // A link failure cuts what was written so far in half and closes the session, just as
        // answerScripted does.
        if (isLinkFailure(e)) {
            closeSession();
            m_socket.sendCut(TabularResult, out.data(), out.size() / 2);
            return false;
        }
        message(out, e.nativeCode() ? e.nativeCode() : 50000, 16, e.message());
        done(out, DoneProc, DoneError | (last ? 0 : DoneMore));
        return true;
    }
    const std::vector<TdsTypeInfo> types = { typeInfoOf(TdsColumnType::NVarChar), typeInfoOf(TdsColumnType::NVarChar),
        typeInfoOf(TdsColumnType::NVarChar), typeInfoOf(TdsColumnType::Int), typeInfoOf(TdsColumnType::Int),
        typeInfoOf(TdsColumnType::Int), typeInfoOf(TdsColumnType::VarChar), typeInfoOf(TdsColumnType::SmallInt) };
    columns(out,
        { "PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS",
            "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE" },
        types);
    // Every name gets the same fixed values: qualifier Pelm, owner dbo, -1 for the three counts,
    // null remarks and procedure type 2.
    for (const QString& name : names)
        row(out, types, { "Pelm", "dbo", name, -1, -1, -1, pelm::DbValue(), 2 });
    done(out, DoneInProc, DoneMore | DoneCount, uint64_t(names.size()));
    returnStatus(out, 0);
    done(out, DoneProc, last ? 0 : DoneMore);
    return true;
}

bool TdsConnection::answerCall(const TdsRequest& call, TdsWriter& out, bool last)
{
    pelm::DbRequest request;
    request.timeoutSeconds = 0;
    const std::vector<TdsParameter>& p = call.parameters;
    // Throws when the call lacks the statement parameter. A null statement becomes empty text, and
    // @Pn markers become "?".
    auto statementOf = [&](size_t index) {
        if (index >= p.size())
            throw TdsProtocolError("system procedure without its statement");
        return withMarkers(p[index].value.isNull() ? QString() : p[index].value.toText());
    };
    auto valuesFrom = [&](size_t first) {
        return first < p.size() ? std::vector<TdsParameter>(p.begin() + qsizetype(first), p.end())
                                : std::vector<TdsParameter>();
    };
    request.kind = pelm::DbCommandKind::Text;
    // The server's own procedures come by number or by name.
    uint16_t procId = call.procId;
    if (procId == TdsRequest::None) {
        static const std::map<QString, uint16_t> byName = { { "sp_executesql", TdsRequest::ExecuteSql },
            { "sp_prepare", TdsRequest::Prepare }, { "sp_execute", TdsRequest::Execute },
            { "sp_prepexec", TdsRequest::PrepExec }, { "sp_unprepare", TdsRequest::Unprepare } };
        // Matched on the last dotted part in lower case, so "sys.sp_executesql" and
        // "[sys].[SP_EXECUTESQL]" both find sp_executesql.
        const auto it = byName.find(procedureName(call.name).section(u'.', -1).toLower());
        procId = it == byName.end() ? uint16_t(TdsRequest::None) : it->second;
    }
    switch (procId) {
    case TdsRequest::ExecuteSql: {
        // The raw text is parsed first. A procedure call inside sp_executesql is answered as one,
        // using the values that follow the statement and its declarations; anything else runs as
        // text.
        const QString statement = p.empty() || p[0].value.isNull() ? QString() : p[0].value.toText();
        TdsProcedureCall procedure;
        if (TdsProcedureCall::parse(statement, procedure))
            return answerProcedureCall(procedure, valuesFrom(2), out, DoneProc, last);
        request.text = statementOf(0);
        return answerRpcScripted(request, valuesFrom(2), out, last);
    }
    case TdsRequest::Prepare: {
        // @handle OUTPUT, @params, @stmt: the statement waits for sp_execute.
        const int handle = m_nextHandle++;
        m_prepared[handle] = statementOf(2);
        returnStatus(out, 0);
        returnValue(out, 0, QStringLiteral("@handle"), typeInfoOf(TdsColumnType::Int), handle);
        done(out, DoneProc, last ? 0 : DoneMore);
        return true;
    }
    case TdsRequest::Execute: {
        // An absent or null handle is looked up as -1.
        const int handle = p.empty() || p[0].value.isNull() ? -1 : p[0].value.toInt();
        if (!m_prepared.count(handle))
            throw TdsProtocolError("sp_execute of an unknown handle");
        request.text = m_prepared[handle];
        request.prepared = true;
        return answerRpcScripted(request, valuesFrom(1), out, last);
    }
    case TdsRequest::PrepExec: {
        const int handle = m_nextHandle++;
        // sp_prepexec stores the statement under a new handle and runs it at once. The handle goes
        // back among the outputs as @handle.
        request.text = m_prepared[handle] = statementOf(2);
        request.prepared = true;
        return answerRpcScripted(request, valuesFrom(3), out, last, handle);
    }
    case TdsRequest::Unprepare:
        // Unknown handles are simply ignored; the reply is only the DONEPROC.
        if (!p.empty() && !p[0].value.isNull())
            m_prepared.erase(p[0].value.toInt());
        done(out, DoneProc, last ? 0 : DoneMore);
        return true;
    case TdsRequest::None:
        break;
    default:
        throw TdsProtocolError("system procedure " + std::to_string(procId) + " is not served");
    }
    // Any call that is not a served system procedure is either the catalogue listing or a scripted
    // stored procedure, which receives every parameter the call sent.
    const QString name = procedureName(call.name);
    if (name.endsWith(QLatin1String("sp_stored_procedures"), Qt::CaseInsensitive))
        return answerProcedureList(out, last);
    request.kind = pelm::DbCommandKind::StoredProcedure;
    request.text = name;
    return answerRpcScripted(request, p, out, last);
}

} // namespace tdstest
