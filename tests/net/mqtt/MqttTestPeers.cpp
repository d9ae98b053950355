/*
 * Drives real MQTT peers for tests: external mosquitto programs through QProcess, and a raw TCP
 * socket whose replies MqttFrameDecoder cuts into packets. Every wait goes through
 * testsupport::waitFor with a condition lambda, so a test polls state instead of blocking in one
 * call. MosquittoBroker runs a PeerProcess of its own, and connectRaw combines RawPeer with
 * connectPacket to reach an accepted session.
 */
#include "MqttTestPeers.h"

#include <QCoreApplication>
#include <QThread>

using testsupport::waitFor;

namespace mqtttest {

PeerProcess::PeerProcess(const QString& program, const QStringList& arguments)
    : m_process(std::make_unique<QProcess>())
{
    // Merged channels put standard error into the same stream, so output() holds both.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(program, arguments);
    // Kept for started(); false when the program did not start within 5 s.
    m_started = m_process->waitForStarted(5000);
}

PeerProcess::~PeerProcess() { kill(); }

bool PeerProcess::write(const QByteArray& bytes)
{
    // True only when every byte was queued and then written out within 5 s.
    return m_process->write(bytes) == bytes.size() && m_process->waitForBytesWritten(5000);
}

void PeerProcess::closeWriteChannel() { m_process->closeWriteChannel(); }

bool PeerProcess::waitFinished(int timeoutMs)
{
    return waitFor([this] { return finished(); }, timeoutMs);
}

bool PeerProcess::finished() const { return m_process->state() == QProcess::NotRunning; }

int PeerProcess::exitCode() const
{
    // Returns -1 both while the program still runs and after a crash, so neither is mistaken for a
    // real exit code.
    if (!finished() || m_process->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process->exitCode();
}

void PeerProcess::kill()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString PeerProcess::output()
{
    // readAll takes the bytes off the process, so they are kept in m_output, and each call returns
    // all output since the start.
    m_output += m_process->readAll();
    return QString::fromUtf8(m_output);
}

QStringList PeerProcess::outputLines() { return output().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

int publish(quint16 port, const QString& version, const QString& topic, const QString& message, int qos,
    const QStringList& extra)
{
    QStringList args { "-h", "127.0.0.1", "-p", QString::number(port), "-V", version, "-t", topic, "-q",
        QString::number(qos) };
    // A null QString sends -n, while an empty but non-null one goes as -m with an empty argument.
    if (message.isNull())
        args << "-n";
    else
        args << "-m" << message;
    // Extra arguments come last, after the standard ones.
    args += extra;
    PeerProcess pub(QStringLiteral("mosquitto_pub"), args);
    if (!pub.waitFinished(15000))
        return -1;
    return pub.exitCode();
}

MosquittoBroker::MosquittoBroker()
    : m_port(testsupport::freePort())
{
}

MosquittoBroker::~MosquittoBroker() { stop(); }

bool MosquittoBroker::start()
{
    const QString config = m_folder.file(QStringLiteral("mosquitto.conf"));
    // The broker listens only on the loopback port chosen at construction, accepts clients without
    // a login and keeps no state between runs.
    testsupport::writeFile(config,
        QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n").arg(m_port).toUtf8());
    m_process = std::make_unique<PeerProcess>(QStringLiteral("mosquitto"), QStringList { "-c", config });
    if (!m_process->started())
        return false;
    // Ready when it accepts a connection.
    return waitFor(
               [this] {
                   // A broker that exits also ends the wait early; the check after the wait tells
                   // that case apart from a ready broker.
                   if (m_process->finished())
                       return true;
                   QTcpSocket probe;
                   probe.connectToHost(QHostAddress::LocalHost, m_port);
                   const bool up = probe.waitForConnected(200);
                   // The probe connection is dropped at once.
                   probe.abort();
                   return up;
               },
               10000)
        && !m_process->finished();
}

// Destroying the PeerProcess kills the broker and waits up to 5 s for it to end.
void MosquittoBroker::stop() { m_process.reset(); }

bool RawPeer::connectTo(quint16 port)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
}

void RawPeer::send(const QByteArray& bytes)
{
    m_socket.write(bytes);
    // flush pushes the bytes to the socket now instead of on a later event loop turn.
    m_socket.flush();
}

void RawPeer::stopReading()
{
    m_reading = false;
    // A small read buffer stops Qt from taking more off the socket, so the kernel buffers fill and
    // the backlog reaches the sender.
    m_socket.setReadBufferSize(1024);
}

void RawPeer::pump()
{
    if (!m_reading)
        return;
    const QByteArray bytes = m_socket.readAll();
    if (bytes.isEmpty())
        return;
    m_decoder.append(bytes);
    pelm::mqtt::MqttFrame frame;
    // Decoding stops at the first result that is not a whole frame, and a partial packet stays in
    // the decoder for the next pump.
    while (m_decoder.next(frame) == pelm::mqtt::MqttFrameDecoder::Result::Frame)
        m_received.append(frame);
}

QList<pelm::mqtt::MqttFrame>& RawPeer::received()
{
    pump();
    return m_received;
}

bool RawPeer::waitForPacket(pelm::mqtt::MqttFrame& frame, int type, int timeoutMs)
{
    const bool found = waitFor(
        [&] {
            pump();
            for (qsizetype i = 0; i < m_received.size(); ++i) {
                if (type < 0 || m_received[i].type() == type) {
                    // Only the first matching frame is taken; earlier frames of other types stay
                    // queued for later calls.
                    frame = m_received.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool RawPeer::waitClosed(int timeoutMs)
{
    return waitFor(
        [this] {
            // Pumping here still collects packets that arrive just before the close.
            pump();
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}

QByteArray connectPacket(
    const QString& clientId, quint8 level, quint16 keepAlive, const QString& willTopic, const QByteArray& willMessage)
{
    pelm::mqtt::MqttConnectFields fields;
    fields.level = level;
    fields.clientId = clientId.toUtf8();
    fields.keepAliveSeconds = keepAlive;
    // The will fields are set only when a topic is given; a will message without a topic is
    // dropped.
    if (!willTopic.isEmpty()) {
        fields.hasWill = true;
        fields.willTopic = willTopic.toUtf8();
        fields.willMessage = willMessage;
    }
    return pelm::mqtt::MqttPacketWriter::connect(fields);
}

bool connectRaw(RawPeer& peer, quint16 port, const QString& clientId, quint16 keepAlive, const QString& willTopic,
    const QByteArray& willMessage)
{
    if (!peer.connectTo(port))
        return false;
    peer.send(connectPacket(clientId, pelm::mqtt::kLevel311, keepAlive, willTopic, willMessage));
    pelm::mqtt::MqttFrame frame;
    // A CONNACK body is two bytes, and the second one, the return code, must be 0, which means
    // accepted. The CONNECT always uses level 3.1.1.
    return peer.waitForPacket(frame, int(pelm::mqtt::PacketType::Connack)) && frame.body.size() == 2
        && frame.body[1] == 0;
}

} // namespace mqtttest
