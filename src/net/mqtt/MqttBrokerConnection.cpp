/*
 * Holds one client's socket and the per-connection state the broker reads and writes. The
 * constructor takes the socket as a Qt child, so it is destroyed with this object. send writes
 * bytes unless the connection is already closing. takePacketId hands out ids for outgoing QoS 1
 * and 2 deliveries and skips any id still recorded in outbound.
 */
#include "net/mqtt/MqttBrokerConnection.h"

#include <QTcpSocket>

namespace pelm::mqtt {

MqttBrokerConnection::MqttBrokerConnection(QTcpSocket* socket, int maxPacketSize, QObject* parent)
    : QObject(parent)
    , decoder(maxPacketSize)
    , m_socket(socket)
{
    m_socket->setParent(this);
    m_peerText = m_socket->peerAddress().toString() + QLatin1Char(':') + QString::number(m_socket->peerPort());
    keepAliveTimer.setSingleShot(true);
    connectTimer.setSingleShot(true);
    closeTimer.setSingleShot(true);
    lastReceived.start();
}

MqttBrokerConnection::~MqttBrokerConnection() = default;

QString MqttBrokerConnection::displayName() const
{
    if (connectAccepted)
        return QStringLiteral("client ") + clientIdText + QStringLiteral(" (") + m_peerText + QLatin1Char(')');
    return m_peerText;
}

void MqttBrokerConnection::send(const QByteArray& packet)
{
    if (closing)
        return;
    m_socket->write(packet);
}

qint64 MqttBrokerConnection::pendingOutput() const { return m_socket->bytesToWrite(); }

quint16 MqttBrokerConnection::takePacketId()
{
    // Ids run from 1 to 65535. If all 65535 are in outbound, the search loop below could never
    // end, so 0 is returned to mean that no id is free.
    if (outbound.size() >= 65535)
        return 0;
    do {
        ++m_lastPacketId;
        if (m_lastPacketId == 0)
            m_lastPacketId = 1;
    } while (outbound.contains(m_lastPacketId));
    return m_lastPacketId;
}

} // namespace pelm::mqtt
