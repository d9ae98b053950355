#pragma once

#include "net/mqtt/MqttFrameDecoder.h"
#include "net/mqtt/MqttProtocol.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

class QTcpSocket;

namespace pelm::mqtt {

struct MqttBrokerSubscription {
    QByteArray filter;
    quint8 qos = 0;
};

// One client's socket and the state the broker keeps for it while it is connected. The broker owns it
// through Qt parenthood and drives all its protocol; this class only holds the state and moves bytes.
class MqttBrokerConnection : public QObject {
    Q_OBJECT
public:
    MqttBrokerConnection(QTcpSocket* socket, int maxPacketSize, QObject* parent);
    ~MqttBrokerConnection() override;

    QTcpSocket* socket() const { return m_socket; }
    QString peerText() const { return m_peerText; }
    // The client id once the CONNECT is accepted, the peer address before.
    QString displayName() const;
    void send(const QByteArray& packet);
    qint64 pendingOutput() const;
    // A packet id that no unfinished outgoing delivery uses, or 0 when all are taken.
    quint16 takePacketId();

    MqttFrameDecoder decoder;
    bool connectAccepted = false;
    bool closing = false;
    quint8 level = 0;
    QByteArray clientId;
    QString clientIdText;
    bool cleanSession = true;
    int keepAliveSeconds = 0;
    QElapsedTimer lastReceived;
    QTimer keepAliveTimer;
    QTimer connectTimer;
    QTimer closeTimer;

    bool hasWill = false;
    QByteArray willTopic;
    QByteArray willMessage;
    quint8 willQos = 0;
    bool willRetain = false;

    QList<MqttBrokerSubscription> subscriptions;
    // Ids of QoS 2 messages this client sent that wait for its PUBREL; a resent PUBLISH with one of them is
    // a duplicate and is not routed again.
    QSet<quint16> pendingInboundQos2;
    // Deliveries to this client that wait for its acknowledgement: id -> the packet type expected next.
    QHash<quint16, PacketType> outbound;
    // Packets that wait for the broker's hold on publishes to end, in the order they came.
    QList<MqttFrame> held;

private:
    QTcpSocket* m_socket;
    QString m_peerText;
    quint16 m_lastPacketId = 0;
};

} // namespace pelm::mqtt
