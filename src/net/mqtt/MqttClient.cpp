/*
 * An MQTT client that connects to a broker, keeps the link alive with pings, subscribes and
 * receives publishes, and reconnects by itself while enabled. Its state moves Idle -> Connecting
 * (TCP) -> AwaitingConnack (CONNECT sent) -> Online. Every failure passes through connectionLost
 * back to Idle, and while enabled it arms m_reconnectTimer, which calls connectNow. Incoming bytes
 * flow from onReadyRead through m_decoder into dispatch and the handle functions. activate(true)
 * starts the cycle; activate(false) ends it and sends DISCONNECT when online.
 */
#include "net/mqtt/MqttClient.h"

#include "net/mqtt/MqttPacketReader.h"
#include "net/mqtt/MqttPacketWriter.h"
#include "net/mqtt/MqttTopic.h"

#include <QRandomGenerator>
#include <QTcpSocket>

namespace pelm::mqtt {

MqttClient::MqttClient(QObject* parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
    , m_decoder(kDefaultMaxPacketSize)
    , m_clientId(generateClientId())
{
    m_reconnectTimer.setSingleShot(true);
    m_connectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &MqttClient::connectNow);
    // One timeout covers both the TCP connect and the wait for CONNACK. Hitting it counts as a
    // lost connection, so a reconnect is scheduled.
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        connectionLost(
            QStringLiteral("no connection to %1:%2 within %3 ms").arg(m_host).arg(m_port).arg(m_connectTimeoutMs));
    });
    connect(&m_pingTimer, &QTimer::timeout, this, &MqttClient::handlePingTimer);
    connect(m_socket, &QTcpSocket::connected, this, &MqttClient::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &MqttClient::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // Bytes still buffered are read before connectionLost sets the state to Idle. After that,
        // onReadyRead ignores input.
        onReadyRead();
        connectionLost(QStringLiteral("connection closed by the broker"));
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        connectionLost(QStringLiteral("socket error: ") + m_socket->errorString());
    });
}

MqttClient::~MqttClient()
{
    // The owner is going away; its handlers must not run from here.
    blockSignals(true);
    activate(false);
    // Detaching the socket's connections keeps any signal it emits from here on, including during
    // its destruction as a child, from reaching these handlers.
    m_socket->disconnect(this);
}

QString MqttClient::generateClientId()
{
    // "pelm" and 16 hex digits: 20 characters, inside MQTT 3.1's 23.
    return QStringLiteral("pelm")
        + QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
}

// The will is only stored here. It goes into the CONNECT built in onConnected, so a change made
// while online applies from the next connection.
void MqttClient::setWill(const QString& topic, const QByteArray& message, int qos, bool retain)
{
    m_hasWill = true;
    m_willTopic = topic.toUtf8();
    m_willMessage = message;
    m_willQos = quint8(std::clamp(qos, 0, 2));
    m_willRetain = retain;
}

// The limit applies to the current decoder and to the fresh decoder that connectNow builds for
// each attempt.
void MqttClient::setMaxPacketSize(int bytes)
{
    m_maxPacketSize = bytes;
    m_decoder.setMaxPacketSize(bytes);
}

// The method returns the resulting enabled state, and a call with the current state does nothing.
// Turning off stops all three timers, so no reconnect or ping follows.
bool MqttClient::activate(bool on)
{
    if (on == m_enabled)
        return m_enabled;
    m_enabled = on;
    if (on) {
        emit enabledChanged(true);
        connectNow();
        return m_enabled;
    }
    m_reconnectTimer.stop();
    m_connectTimer.stop();
    m_pingTimer.stop();
    const bool wasOnline = m_state == State::Online;
    // The state becomes Idle before the socket is closed. The disconnected or error signal then
    // finds connectionLost returning early, and no reconnect is armed.
    m_state = State::Idle;
    if (wasOnline) {
        send(MqttPacketWriter::empty(PacketType::Disconnect));
        m_socket->flush();
        m_socket->disconnectFromHost();
        emit monitor(QStringLiteral("Disconnected from %1:%2").arg(m_host).arg(m_port));
    } else {
        m_socket->abort();
    }
    if (wasOnline)
        emit offline();
    emit enabledChanged(false);
    return m_enabled;
}

// The method returns false and sends nothing when not online, when given an empty list, or when
// any filter is invalid; one bad filter rejects the whole request. Packet ids count up and skip 0
// on wrap. The broker's answer arrives through the subscribed signal with this id.
bool MqttClient::subscribe(const QList<MqttSubscription>& subscriptions)
{
    if (m_state != State::Online || subscriptions.isEmpty())
        return false;
    QList<std::pair<QByteArray, quint8>> filters;
    for (const auto& subscription : subscriptions) {
        const QByteArray filter = subscription.topicFilter.toUtf8();
        if (!MqttTopic::isValidFilter(filter, 65535))
            return false;
        filters.append({ filter, quint8(std::clamp(subscription.qos, 0, 2)) });
    }
    if (++m_lastPacketId == 0)
        m_lastPacketId = 1;
    send(MqttPacketWriter::subscribe(m_lastPacketId, filters));
    return true;
}

// The method returns the running count of pings sent, or 0 when not online. Each PINGRESP raises
// m_pingsAnswered, so a caller can compare the two counts.
quint64 MqttClient::ping()
{
    if (m_state != State::Online)
        return 0;
    send(MqttPacketWriter::empty(PacketType::Pingreq));
    return ++m_pingsSent;
}

void MqttClient::connectNow()
{
    if (!m_enabled)
        return;
    // The state becomes Idle before abort, so a signal raised by the abort finds connectionLost
    // returning early.
    m_state = State::Idle;
    m_socket->abort();
    // A fresh decoder drops any partial frame left by the old connection. QoS 2 ids and the ping
    // flag belonged to that connection too.
    m_decoder = MqttFrameDecoder(m_maxPacketSize);
    m_pendingQos2.clear();
    m_pingOutstanding = false;
    // A new connection answers no ping of the old one.
    m_pingsAnswered = m_pingsSent;
    m_state = State::Connecting;
    emit monitor(QStringLiteral("Connecting to %1:%2").arg(m_host).arg(m_port));
    // This timer is stopped only on an accepted CONNACK or by connectionLost and activate(false).
    m_connectTimer.start(m_connectTimeoutMs);
    m_socket->connectToHost(m_host, m_port);
}

void MqttClient::onConnected()
{
    // A connected signal from an attempt that was already abandoned is ignored.
    if (m_state != State::Connecting)
        return;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_state = State::AwaitingConnack;
    emit aboutToConnect(m_clientId);
    // A handler of aboutToConnect may have disabled the client or restarted the attempt, so the
    // state is checked again before CONNECT is built.
    if (m_state != State::AwaitingConnack)
        return;
    MqttConnectFields fields;
    fields.level = m_level;
    fields.clientId = m_clientId.toUtf8();
    fields.cleanSession = m_cleanSession;
    fields.keepAliveSeconds = quint16(m_keepAliveSeconds);
    fields.hasWill = m_hasWill;
    fields.willTopic = m_willTopic;
    // A length-prefixed field holds at most 65535 bytes, so the will message is cut to that
    // length.
    fields.willMessage = m_willMessage.left(65535);
    fields.willQos = m_willQos;
    fields.willRetain = m_willRetain;
    fields.hasUserName = !m_userName.isEmpty();
    fields.userName = m_userName.toUtf8();
    // A password is sent only together with a non-empty user name.
    fields.hasPassword = fields.hasUserName && !m_password.isEmpty();
    fields.password = m_password.toUtf8();
    send(MqttPacketWriter::connect(fields));
}

void MqttClient::onReadyRead()
{
    // Bytes are ignored while the TCP connect is still in progress and after the client has gone
    // Idle.
    if (m_state == State::Idle || m_state == State::Connecting || !m_socket->isOpen())
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    m_decoder.append(bytes);
    MqttFrame frame;
    // The state is checked again after each frame, because a handler can end the connection, and
    // any frames still buffered are then dropped. One read holding CONNACK and a PUBLISH handles
    // both: CONNACK sets Online, and the PUBLISH is dispatched in the same pass.
    while (m_state == State::AwaitingConnack || m_state == State::Online) {
        const auto result = m_decoder.next(frame);
        if (result == MqttFrameDecoder::Result::NeedMore)
            break;
        if (result == MqttFrameDecoder::Result::Error) {
            protocolError(m_decoder.errorString());
            break;
        }
        dispatch(frame);
    }
}

void MqttClient::dispatch(const MqttFrame& frame)
{
    const auto type = PacketType(frame.type());
    // Bit 3 of the flags is dup, bits 1-2 are QoS and bit 0 is retain. They are reported for every
    // frame before its type is checked.
    emit packetHeaderReceived(frame.type(), frame.flags() & 0x08, (frame.flags() >> 1) & 0x03, frame.flags() & 0x01);
    if (m_state == State::AwaitingConnack) {
        if (type != PacketType::Connack)
            protocolError(QStringLiteral("%1 before CONNACK").arg(packetTypeName(int(type))));
        else
            handleConnack(frame);
        return;
    }
    if (m_state != State::Online)
        return;
    switch (type) {
    case PacketType::Publish:
        handlePublish(frame);
        break;
    case PacketType::Pubrel: {
        MqttPacketReader reader(frame.body);
        quint16 packetId = 0;
        if (!reader.readUInt16(packetId) || !reader.atEnd()) {
            protocolError(QStringLiteral("PUBREL with a body of %1 bytes, not 2").arg(frame.body.size()));
            return;
        }
        // Freeing the id lets a later PUBLISH with the same id be delivered as new. PUBCOMP is
        // sent even for an id that was not pending.
        m_pendingQos2.remove(packetId);
        send(MqttPacketWriter::ack(PacketType::Pubcomp, packetId));
        break;
    }
    case PacketType::Suback:
        handleSuback(frame);
        break;
    case PacketType::Pingresp:
        m_pingOutstanding = false;
        ++m_pingsAnswered;
        break;
    case PacketType::Puback:
    case PacketType::Pubrec:
    case PacketType::Pubcomp:
    case PacketType::Unsuback:
        // This client publishes nothing and never unsubscribes; stray answers are harmless.
        break;
    default:
        protocolError(QStringLiteral("unexpected %1 from the broker").arg(packetTypeName(int(type))));
        break;
    }
}

// Only body byte 1, the return code, is read. A refusal goes through connectionLost, so while
// enabled the client tries again after m_reconnectIntervalMs.
void MqttClient::handleConnack(const MqttFrame& frame)
{
    if (frame.body.size() != 2) {
        protocolError(QStringLiteral("CONNACK with a body of %1 bytes, not 2").arg(frame.body.size()));
        return;
    }
    const quint8 code = quint8(frame.body[1]);
    if (code != ConnectionAccepted) {
        emit monitor(QStringLiteral("Connection refused by the broker: %1").arg(connackText(code)));
        connectionLost(QStringLiteral("refused"));
        return;
    }
    m_connectTimer.stop();
    m_state = State::Online;
    // The ping timer repeats every keep-alive interval, and a ping still unanswered at the next
    // tick ends the connection. With 30 s, a ping goes out at 30 s and the connection fails at 60
    // s if no PINGRESP has come.
    if (m_keepAliveSeconds > 0)
        m_pingTimer.start(m_keepAliveSeconds * 1000);
    emit monitor(QStringLiteral("Connected to %1:%2 as %3").arg(m_host).arg(m_port).arg(m_clientId));
    emit online();
}

// A QoS 2 message is emitted once, on first arrival. A resend whose id is still in m_pendingQos2
// only gets another PUBREC. The topic length is limited only by its 16-bit length prefix.
void MqttClient::handlePublish(const MqttFrame& frame)
{
    const int qos = (frame.flags() >> 1) & 0x03;
    const bool retain = frame.flags() & 0x01;
    if (qos == 3) {
        protocolError(QStringLiteral("PUBLISH with QoS 3"));
        return;
    }
    MqttPacketReader reader(frame.body);
    QByteArray topic;
    quint16 packetId = 0;
    if (!reader.readLengthPrefixed(topic) || !MqttTopic::isValidName(topic, 65535)) {
        protocolError(QStringLiteral("PUBLISH with a missing or invalid topic"));
        return;
    }
    if (qos > 0 && (!reader.readUInt16(packetId) || packetId == 0)) {
        protocolError(QStringLiteral("PUBLISH without a valid packet id"));
        return;
    }
    const QByteArray payload = reader.readRest();
    if (qos == 1) {
        send(MqttPacketWriter::ack(PacketType::Puback, packetId));
    } else if (qos == 2) {
        const bool duplicate = m_pendingQos2.contains(packetId);
        send(MqttPacketWriter::ack(PacketType::Pubrec, packetId));
        if (duplicate)
            return;
        m_pendingQos2.insert(packetId);
    }
    emit messageReceived(QString::fromUtf8(topic), payload, qos, retain);
}

// Every byte after the packet id is taken as one return code, in the order the filters were
// requested. The codes are passed on as they are, refusal codes included, and an empty list is not
// an error.
void MqttClient::handleSuback(const MqttFrame& frame)
{
    MqttPacketReader reader(frame.body);
    quint16 packetId = 0;
    if (!reader.readUInt16(packetId)) {
        protocolError(QStringLiteral("SUBACK without a packet id"));
        return;
    }
    QList<int> granted;
    quint8 qos = 0;
    while (reader.readByte(qos))
        granted.append(qos);
    emit subscribed(packetId, granted);
}

void MqttClient::handlePingTimer()
{
    if (m_state != State::Online)
        return;
    // The previous tick's ping got no PINGRESP within a whole interval, so the connection is
    // treated as dead.
    if (m_pingOutstanding) {
        emit failure(KeepAliveTimeout);
        connectionLost(QStringLiteral("no PINGRESP within %1 s").arg(m_keepAliveSeconds));
        return;
    }
    m_pingOutstanding = true;
    ping();
}

void MqttClient::protocolError(const QString& reason)
{
    emit monitor(QStringLiteral("Closing the connection to %1:%2: %3").arg(m_host).arg(m_port).arg(reason));
    connectionLost(QStringLiteral("protocol error"));
}

// Once Idle, later calls do nothing, so a loss reported by both disconnected and errorOccurred
// schedules only one reconnect. offline is emitted only if CONNACK had been accepted.
void MqttClient::connectionLost(const QString& why)
{
    if (m_state == State::Idle)
        return;
    const bool wasOnline = m_state == State::Online;
    m_state = State::Idle;
    m_connectTimer.stop();
    m_pingTimer.stop();
    m_socket->abort();
    emit monitor(QStringLiteral("Connection to %1:%2 ended: %3").arg(m_host).arg(m_port).arg(why));
    if (wasOnline)
        emit offline();
    if (m_enabled)
        m_reconnectTimer.start(m_reconnectIntervalMs);
}

void MqttClient::send(const QByteArray& packet) { m_socket->write(packet); }

} // namespace pelm::mqtt
