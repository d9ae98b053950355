#pragma once

#include "net/mqtt/MqttFrameDecoder.h"
#include "net/mqtt/MqttProtocol.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;

namespace pelm::mqtt {

class MqttBrokerConnection;

// An MQTT 3.1 / 3.1.1 broker on Qt Network, event driven on the thread that owns it (the GUI thread in
// the program). It accepts connections, checks logins through a hook, routes every PUBLISH to the
// matching subscriptions at QoS 0, 1 and 2, keeps retained messages, enforces keep-alive and publishes
// wills of clients that are lost without a DISCONNECT. It keeps no state of a client across connections:
// every session is a clean one.
//
// Every byte from the network is treated as hostile: a packet that breaks the protocol or exceeds a bound
// closes its own connection with a monitor line, and the broker goes on serving everyone else.
class MqttBroker : public QObject {
    Q_OBJECT
public:
    // Decides a CONNECT; answers whether the login is allowed. Without a hook every login is allowed.
    using CheckUserHook
        = std::function<bool(const QString& userName, const QString& password, const QString& clientId)>;
    // Sees each requested subscription; the subscription is granted at the QoS (0-2) the hook leaves in qos.
    using SubscriptionHook = std::function<void(const QString& clientId, const QString& topicFilter, int& qos)>;
    // Sees the will of a client lost without DISCONNECT before it is published; the will is published as the
    // hook leaves it.
    using ObituaryHook
        = std::function<void(const QString& clientId, QString& willTopic, QByteArray& willMessage, int& willQos)>;

    explicit MqttBroker(QObject* parent = nullptr);
    ~MqttBroker() override;

    // The port to listen on; a change takes effect at the next activation after a deactivation.
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    // Every local address unless told otherwise.
    void setListenAddress(const QHostAddress& address) { m_listenAddress = address; }
    QHostAddress listenAddress() const { return m_listenAddress; }
    // The port actually listened on (useful with port 0), 0 when not listening.
    quint16 serverPort() const;

    // Bounds on what clients may send and make the broker hold.
    void setMaxPacketSize(int bytes) { m_maxPacketSize = bytes; }
    int maxPacketSize() const { return m_maxPacketSize; }
    void setMaxTopicLength(int bytes) { m_maxTopicLength = bytes; }
    int maxTopicLength() const { return m_maxTopicLength; }
    void setMaxSubscriptionsPerClient(int count) { m_maxSubscriptionsPerClient = count; }
    void setMaxRetainedMessages(int count) { m_maxRetainedMessages = count; }
    // A connection that has not completed its CONNECT in this time is closed.
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    // A client whose unsent output grows beyond this is not reading; it is closed.
    void setMaxOutputBacklog(qint64 bytes) { m_maxOutputBacklog = bytes; }

    // While held, a PUBLISH is neither acknowledged nor routed: it waits, with every later packet of its
    // connection, in the order it came, until the hold ends (a connection that is closed meanwhile drops what it
    // held, unacknowledged, so its client sends it again). Connects, subscriptions and every packet of a client
    // that has published nothing go on as usual. A subscriber that is still arriving thus misses nothing that the
    // broker acknowledges. Ending the hold handles what waits at once.
    void setHoldPublishes(bool hold);
    bool holdsPublishes() const { return m_holdPublishes; }
    // Packets that wait for the hold to end, over all connections.
    int heldPackets() const;
    // Packets one connection may hold; past it the connection is closed.
    static constexpr int kMaxHeldPackets = 10000;

    // Starts or stops listening. Activating an active broker or deactivating an inactive one changes
    // nothing. Answers isEnabled(); when listening fails it answers false and errorString() says why.
    bool activate(bool on);
    bool isEnabled() const { return m_enabled; }
    QString errorString() const { return m_error; }
    // Clients whose CONNECT was accepted and that are still connected.
    int clientCount() const { return int(m_clients.size()); }
    QStringList clientIds() const;
    int retainedCount() const { return int(m_retained.size()); }

    void setCheckUserHook(CheckUserHook hook) { m_checkUser = std::move(hook); }
    void setSubscriptionHook(SubscriptionHook hook) { m_subscriptionHook = std::move(hook); }
    void setObituaryHook(ObituaryHook hook) { m_obituaryHook = std::move(hook); }

signals:
    void enabledChanged(bool enabled);
    // The number of connected clients after a connect or a loss.
    void clientsChanged(int count);
    // Raised at every accepted CONNECT (the broker keeps no earlier state of the client).
    void deleteSession(const QString& clientId);
    // Raised when a client connects without the clean-session flag; it still gets a clean session.
    void restoreSession(const QString& clientId);
    // Raised when a client is lost while deliveries to or from it are unfinished; they are dropped.
    void storeSession(const QString& clientId);
    // Raised whenever an accepted client's connection closes, whatever the reason (its DISCONNECT, a loss, a
    // takeover by a new connection with its id, the broker stopping); from now on nothing is routed to it.
    void clientClosed(const QString& clientId);
    // A connection given up for a reason from FailureReason; the connection is closed.
    void failure(const QString& clientId, int reason);
    // Readable lines about connections, refusals and closes.
    void monitor(const QString& text);

private:
    enum class CloseKind { Disconnected, Lost, TakenOver, Shutdown };

    struct RetainedMessage {
        QByteArray payload;
        quint8 qos = 0;
    };

    void acceptConnections();
    void readFrom(MqttBrokerConnection* connection);
    void releaseHeld(MqttBrokerConnection& connection);
    void dispatch(MqttBrokerConnection& connection, const MqttFrame& frame);
    void protocolError(MqttBrokerConnection& connection, const QString& reason);
    void closeConnection(MqttBrokerConnection& connection, CloseKind kind);
    void finishClose(MqttBrokerConnection* connection);
    void emitMonitor(const QString& text);

    // CONNECT, login, takeover (MqttBrokerConnect.cpp).
    void handleConnect(MqttBrokerConnection& connection, const MqttFrame& frame);
    void refuseConnect(MqttBrokerConnection& connection, quint8 code, const QString& why);
    void connectTimedOut(MqttBrokerConnection* connection);

    // PUBLISH and its acknowledgements, routing, retained messages (MqttBrokerPublish.cpp).
    void handlePublish(MqttBrokerConnection& connection, const MqttFrame& frame);
    void handlePubAckFamily(MqttBrokerConnection& connection, const MqttFrame& frame);
    void route(const QByteArray& topic, const QByteArray& payload, int qos);
    void deliver(
        MqttBrokerConnection& connection, const QByteArray& topic, const QByteArray& payload, int qos, bool retain);
    void keepRetained(const QByteArray& topic, const QByteArray& payload, int qos);

    // SUBSCRIBE and UNSUBSCRIBE (MqttBrokerSubscribe.cpp).
    void handleSubscribe(MqttBrokerConnection& connection, const MqttFrame& frame);
    void handleUnsubscribe(MqttBrokerConnection& connection, const MqttFrame& frame);

    // PINGREQ, DISCONNECT, keep-alive and loss of a client (MqttBrokerSession.cpp).
    void handlePingreq(MqttBrokerConnection& connection, const MqttFrame& frame);
    void handleDisconnect(MqttBrokerConnection& connection, const MqttFrame& frame);
    void startKeepAlive(MqttBrokerConnection& connection);
    void checkKeepAlive(MqttBrokerConnection* connection);
    void publishWill(MqttBrokerConnection& connection);

    std::unique_ptr<QTcpServer> m_server;
    bool m_enabled = false;
    QString m_error;
    quint16 m_port = 1883;
    QHostAddress m_listenAddress { QHostAddress::Any };
    int m_maxPacketSize = kDefaultMaxPacketSize;
    int m_maxTopicLength = kDefaultMaxTopicLength;
    int m_maxSubscriptionsPerClient = 1000;
    int m_maxRetainedMessages = 10000;
    int m_connectTimeoutMs = 30000;
    qint64 m_maxOutputBacklog = 16 * 1024 * 1024;
    bool m_holdPublishes = false;

    // Every open socket, and the accepted ones by client id. The connections are owned by this object as
    // their Qt parent and deleted later, so pointers stay valid for the rest of the event being handled.
    QList<MqttBrokerConnection*> m_connections;
    QHash<QByteArray, MqttBrokerConnection*> m_clients;
    QHash<QByteArray, RetainedMessage> m_retained;

    CheckUserHook m_checkUser;
    SubscriptionHook m_subscriptionHook;
    ObituaryHook m_obituaryHook;
};

} // namespace pelm::mqtt
