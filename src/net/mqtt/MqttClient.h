#pragma once

#include "net/mqtt/MqttFrameDecoder.h"
#include "net/mqtt/MqttProtocol.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <algorithm>

class QTcpSocket;

namespace pelm::mqtt {

struct MqttSubscription {
    QString topicFilter;
    int qos = 0;
};

// An MQTT 3.1 / 3.1.1 client on Qt Network, event driven on the thread that owns it. Once activated it
// connects and keeps reconnecting while it stays enabled; it pings within its keep-alive, receives
// messages at QoS 0, 1 and 2 with their acknowledgements (a QoS 2 message resent before its PUBREL is
// not delivered twice), and leaves with a DISCONNECT when deactivated.
class MqttClient : public QObject {
    Q_OBJECT
public:
    explicit MqttClient(QObject* parent = nullptr);
    ~MqttClient() override;

    // Where to connect; a change takes effect at the next connection attempt.
    void setHost(const QString& host) { m_host = host; }
    QString host() const { return m_host; }
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }

    // A generated id (non-empty, at most 23 characters) unless one is set.
    void setClientId(const QString& clientId) { m_clientId = clientId; }
    QString clientId() const { return m_clientId; }
    static QString generateClientId();

    // Sent only when not empty.
    void setUserName(const QString& userName) { m_userName = userName; }
    void setPassword(const QString& password) { m_password = password; }

    // Seconds between pings; 0 switches keep-alive off.
    void setKeepAliveSeconds(int seconds) { m_keepAliveSeconds = std::clamp(seconds, 0, 65535); }
    int keepAliveSeconds() const { return m_keepAliveSeconds; }
    // kLevel31 ("MQIsdp", the default) or kLevel311 ("MQTT").
    void setProtocolLevel(quint8 level) { m_level = level == kLevel311 ? kLevel311 : kLevel31; }
    quint8 protocolLevel() const { return m_level; }
    void setCleanSession(bool clean) { m_cleanSession = clean; }

    // The will sent with every CONNECT from now on; aboutToConnect() is the place to set it per connection.
    void setWill(const QString& topic, const QByteArray& message, int qos, bool retain);
    void clearWill() { m_hasWill = false; }

    void setReconnectIntervalMs(int ms) { m_reconnectIntervalMs = std::max(10, ms); }
    // The TCP connect and the CONNACK together must take less than this.
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = std::max(10, ms); }
    void setMaxPacketSize(int bytes);

    // Switches the client on (connect, and reconnect while enabled) or off (DISCONNECT and close).
    // Activating an enabled client changes nothing. Answers isEnabled().
    bool activate(bool on);
    bool isEnabled() const { return m_enabled; }
    bool isOnline() const { return m_state == State::Online; }

    // One SUBSCRIBE for the whole list. Answers false when offline or when a filter is invalid.
    bool subscribe(const QList<MqttSubscription>& subscriptions);
    // A PINGREQ now. The broker answers in order, after everything it sent before, so once pingsAnswered() has
    // reached the number answered here, every message the broker sent before it had this ping has been received.
    // Answers 0 when offline.
    quint64 ping();
    quint64 pingsAnswered() const { return m_pingsAnswered; }

signals:
    // Before every CONNECT, with the client id it will carry; a will set here goes into that CONNECT.
    void aboutToConnect(const QString& clientId);
    void enabledChanged(bool enabled);
    // The broker accepted the CONNECT.
    void online();
    // An accepted connection ended (deactivation, loss or broker close).
    void offline();
    // A connection given up for a reason from FailureReason.
    void failure(int reason);
    // Readable lines about connection attempts, refusals and losses.
    void monitor(const QString& text);
    void messageReceived(const QString& topic, const QByteArray& payload, int qos, bool retained);
    // The fixed header of every received packet.
    void packetHeaderReceived(int packetType, bool duplicate, int qos, bool retain);
    // The broker's answer to subscribe(): one granted QoS per filter (0x80 = refused).
    void subscribed(quint16 packetId, const QList<int>& grantedQos);

private:
    enum class State { Idle, Connecting, AwaitingConnack, Online };

    void connectNow();
    void onConnected();
    void onReadyRead();
    void dispatch(const MqttFrame& frame);
    void handleConnack(const MqttFrame& frame);
    void handlePublish(const MqttFrame& frame);
    void handleSuback(const MqttFrame& frame);
    void handlePingTimer();
    void protocolError(const QString& reason);
    void connectionLost(const QString& why);
    void send(const QByteArray& packet);

    QTcpSocket* m_socket;
    QTimer m_reconnectTimer;
    QTimer m_pingTimer;
    QTimer m_connectTimer;
    MqttFrameDecoder m_decoder;

    QString m_host = QStringLiteral("localhost");
    quint16 m_port = 1883;
    QString m_clientId;
    QString m_userName;
    QString m_password;
    int m_keepAliveSeconds = 10;
    quint8 m_level = kLevel31;
    bool m_cleanSession = true;
    bool m_hasWill = false;
    QByteArray m_willTopic;
    QByteArray m_willMessage;
    quint8 m_willQos = 0;
    bool m_willRetain = false;
    int m_reconnectIntervalMs = 2000;
    int m_connectTimeoutMs = 10000;
    int m_maxPacketSize = kDefaultMaxPacketSize;

    bool m_enabled = false;
    State m_state = State::Idle;
    bool m_pingOutstanding = false;
    // PINGREQs sent and PINGRESPs received, over every connection.
    quint64 m_pingsSent = 0;
    quint64 m_pingsAnswered = 0;
    quint16 m_lastPacketId = 0;
    QSet<quint16> m_pendingQos2;
};

} // namespace pelm::mqtt
