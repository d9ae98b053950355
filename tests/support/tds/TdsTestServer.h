#pragma once

#include "platform/db/ScriptedServer.h"
#include "support/tds/TdsLogin.h"
#include "support/tds/TdsTypes.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tdstest {

class TdsConnection;
class TdsTlsContext;

// What TLS a client's link carried, decided by its PRELOGIN and the server's answer.
enum class TdsLinkEncryption {
    None, // no TLS at all
    Refused, // a handshake began and the client broke it off (it refused the certificate) or left
    LoginOnly, // the LOGIN7 alone went through TLS, the rest in clear
    Whole, // everything after the handshake went through TLS
};

// A SQL Server of the tests: it speaks TDS 7.4 on 127.0.0.1 and answers from a scripted server, so the
// program's ODBC layer and the real FreeTDS driver run against the same scripts as the scripted back-end.
// Each login opens a scripted session, each SQL batch or RPC runs through a scripted statement, and the
// outcome goes back as the token stream a server sends.
class TdsTestServer {
public:
    explicit TdsTestServer(const pelm::ScriptedServer& scripted);
    ~TdsTestServer();
    TdsTestServer(const TdsTestServer&) = delete;
    TdsTestServer& operator=(const TdsTestServer&) = delete;

    // Listens on a free port of 127.0.0.1, or on the given one (a server back after a restart); raises
    // std::runtime_error when it cannot.
    void start(quint16 port = 0);
    // Drops every connection and waits for its thread.
    void stop();
    quint16 port() const { return m_port; }

    // The ADO form the settings hold: "Provider=SQLOLEDB.1;Data Source=127.0.0.1,<port>;...".
    QString connectionString() const;

    // Result columns of this name go out as this SQL Server type instead of one picked from the values.
    void setColumnType(const QString& column, TdsColumnType type);
    TdsColumnType columnType(const QString& column) const;

    // The collation later logins are given (latin1Collation() unless set): the code page of the narrow texts
    // the driver sends and reads.
    void setCollation(const QByteArray& collation);
    QByteArray collation() const;

    // From now on the server offers encryption with this certificate (PEM: its own first, then its issuers) and
    // key; raises std::runtime_error when they cannot be used.
    void setCertificate(const QString& certificateFile, const QString& keyFile);
    std::shared_ptr<const TdsTlsContext> tls() const;

    // Where later connections fall silent: they are taken and then nothing more is answered, as a server that
    // hangs (or a firewall that swallows its replies) at that point.
    enum class Silence {
        None,
        FromStart, // before the PRELOGIN answer
        AfterPreLogin, // the PRELOGIN is answered (with encryption when offered), then nothing: no TLS, no login
        AfterLogin, // the login succeeds, then no request (nor cancel) is answered
    };
    void setSilence(Silence silence) { m_silence = silence; }
    Silence silence() const { return m_silence; }
    void setSilent(bool silent) { m_silence = silent ? Silence::FromStart : Silence::None; }
    bool silent() const { return m_silence == Silence::FromStart; }

    // Waits (at most timeoutMs) until every client has gone and its scripted session is closed.
    bool waitIdle(int timeoutMs = 5000);
    // Statements of the driver itself (settings it makes after the login), answered without the script.
    QStringList driverStatements() const;
    void addDriverStatement(const QString& text);

    // The password a login must carry: the scripted server's unless set.
    void setPassword(const QString& password);
    QString password() const;
    // What clients sent, in the order it arrived: the ENCRYPTION option of each PRELOGIN and each LOGIN7 (also
    // the ones refused).
    std::vector<int> preLoginEncryptions() const;
    std::vector<TdsLogin> logins() const;
    void recordPreLogin(int encryption);
    void recordLogin(const TdsLogin& login);
    // Each link's encryption, in the order the links decided it.
    std::vector<TdsLinkEncryption> linkEncryptions() const;
    void recordLinkEncryption(TdsLinkEncryption encryption);

    // Before a login opens its scripted session: waits (bounded) until every client whose link has already
    // ended has closed its session there. A client that closes a link and logs in again is then always recorded
    // closing before it opens, however the server's threads are scheduled.
    void settleEndedClients(const TdsConnection* self);

    // What a login opens: the scripted server's own connection string (kept as text, so a bridge that outlives
    // its scripted server only fails its logins).
    const QString& scriptedConnectionString() const { return m_scriptedString; }

private:
    void acceptLoop();
    void reap(bool all);

    QString m_scriptedString;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::atomic<Silence> m_silence { Silence::None };
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<TdsConnection>> m_connections;
    std::map<QString, TdsColumnType> m_columnTypes;
    QByteArray m_collation = latin1Collation();
    QStringList m_driverStatements;
    QString m_password;
    std::vector<int> m_preLoginEncryptions;
    std::vector<TdsLogin> m_logins;
    std::vector<TdsLinkEncryption> m_linkEncryptions;
    std::shared_ptr<const TdsTlsContext> m_tls;
};

} // namespace tdstest
