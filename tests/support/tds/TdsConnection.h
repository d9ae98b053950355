#pragma once

#include "platform/db/DbBackend.h"
#include "platform/db/DbError.h"
#include "support/tds/TdsRequest.h"
#include "support/tds/TdsSocket.h"
#include "support/tds/TdsWriter.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace tdstest {

class TdsTestServer;

// One client of the TDS test server, served on its own thread: the login opens a scripted session, each
// request runs through a scripted statement while the thread watches the link for an ATTENTION, and the
// outcome goes back as tokens.
class TdsConnection {
public:
    TdsConnection(TdsTestServer& server, int fd);
    ~TdsConnection();

    void start();
    void join();
    // Breaks the link so the thread ends.
    void shutdown() { m_socket.shutdown(); }
    bool finished() const { return m_finished; }
    // The client has closed its link and this connection has not yet ended its scripted session.
    bool closing() const { return !m_finished && m_socket.peerClosed(); }

private:
    struct Run {
        pelm::DbOutcome outcome;
        std::optional<pelm::DbError> error;
        bool attention = false;
        bool peerGone = false;
    };

    void serve();
    // Ends the scripted session of this client, once.
    void closeSession();
    bool login();
    // False when the link is to end.
    bool answerBatch(const QString& text);
    bool answerRpc(const std::vector<TdsRequest>& calls);
    // Appends the tokens of one call; false when the call ended the link or was cancelled (`out` was sent).
    bool answerCall(const TdsRequest& call, TdsWriter& out, bool last);
    bool answerProcedureList(TdsWriter& out, bool last);
    // Where the outputs of a call go: RETURNVALUE tokens of the RPC's by-reference parameters, or the last
    // result set of a procedure batch.
    struct OutputSlot {
        size_t parameter = 0;
        int ordinal = 0;
        QString name;
        TdsTypeInfo info;
    };
    struct Outputs {
        std::vector<OutputSlot> returned;
        std::vector<OutputSlot> selected;
        int handle = -1; // sp_prepexec's handle, returned first
    };

    bool answerScripted(const pelm::DbRequest& request, std::vector<pelm::DbParameter> parameters,
        const Outputs& outputs, TdsWriter& out, uint8_t doneToken, bool last);
    bool answerRpcScripted(const pelm::DbRequest& request, const std::vector<TdsParameter>& wire, TdsWriter& out,
        bool last, int handle = -1);
    bool answerProcedureCall(const TdsProcedureCall& call, const std::vector<TdsParameter>& markers, TdsWriter& out,
        uint8_t doneToken, bool last);
    Run runScripted(const pelm::DbRequest& request, std::vector<pelm::DbParameter>& parameters);
    void writeResultSets(TdsWriter& out, const pelm::DbOutcome& outcome, uint8_t doneToken, QString& rowFailure);

    TdsTestServer& m_server;
    TdsSocket m_socket;
    std::unique_ptr<pelm::DbSession> m_session;
    std::thread m_thread;
    std::atomic<bool> m_finished { false };
    // The client's ATTENTION ended the current request.
    bool m_cancelled = false;
    // The collation the login announced: narrow texts of this session are in its code page.
    QByteArray m_collation;
    std::map<int, QString> m_prepared;
    int m_nextHandle = 1;
};

} // namespace tdstest
