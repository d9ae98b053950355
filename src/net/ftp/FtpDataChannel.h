#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QIODevice;
class QTcpServer;
class QTcpSocket;
struct ssl_ctx_st;

namespace pelm::ftp {

class FtpTlsStream;

// One data connection of a control connection: passive (we listen, the client connects) or active
// (we connect to the address the client named), optionally under TLS, carrying one transfer in one
// direction. It reports connected() once the TCP connection is up (the "150" moment: clients begin
// their TLS handshake only after that answer) and finished() exactly once at the end.
class FtpDataChannel : public QObject {
    Q_OBJECT
public:
    explicit FtpDataChannel(QObject* parent = nullptr);
    ~FtpDataChannel() override;

    // Passive mode: listens on localAddress with a port of the system's choice and takes the first
    // connection that comes from allowedPeer; connections from any other address are closed.
    bool listenPassive(const QHostAddress& localAddress, const QHostAddress& allowedPeer, QString& errorText);
    quint16 passivePort() const;
    // Active mode: connects to the target when the transfer starts.
    void setActiveTarget(const QHostAddress& address, quint16 port);

    // Under PROT P: the data connection is TLS with this context (the server's certificate and key).
    void setTls(std::shared_ptr<ssl_ctx_st> context) { m_tlsContext = std::move(context); }
    void setTimeouts(int connectMs, int stallMs);

    // The transfer: everything from source to the client, or everything the client sends into sink.
    // The devices stay the caller's and must outlive the transfer.
    void startSend(QIODevice* source);
    void startReceive(QIODevice* sink);
    // Ends everything at once without a finished() signal.
    void cancel();

    qint64 bytesTransferred() const { return m_bytes; }
    bool isStarted() const { return m_direction != Direction::None; }

signals:
    void connected();
    void finished(bool ok, bool localError, const QString& errorText);
    void logText(const QString& text);

private:
    enum class Direction { None, Send, Receive };

    void start(Direction direction);
    void onNewConnection();
    void attachSocket(QTcpSocket* socket);
    void beginTransfer();
    void onReady();
    void onReadable();
    void pumpSend();
    bool sendBytes(const char* data, qint64 size);
    void flushTls();
    void drainReceive();
    void onDisconnected();
    void finishReceive();
    void onSocketError();
    void fail(bool localError, const QString& errorText);
    void finish(bool ok, bool localError, const QString& errorText);
    void touch();

    QPointer<QTcpServer> m_listener;
    QPointer<QTcpSocket> m_socket;
    QHostAddress m_allowedPeer;
    QHostAddress m_activeAddress;
    quint16 m_activePort = 0;
    bool m_active = false;
    std::shared_ptr<ssl_ctx_st> m_tlsContext;
    std::unique_ptr<FtpTlsStream> m_tls; // made when the transfer begins
    Direction m_direction = Direction::None;
    QIODevice* m_source = nullptr;
    QIODevice* m_sink = nullptr;
    bool m_ready = false; // connected (and encrypted when under TLS): bytes may flow
    bool m_sourceDone = false;
    bool m_closingAfterPeer = false; // the client ended its upload under TLS; our answer is being sent
    bool m_done = false;
    qint64 m_bytes = 0;
    int m_connectMs = 60000;
    int m_stallMs = 300000;
    QTimer m_connectTimer;
    QTimer m_stallTimer;
};

} // namespace pelm::ftp
