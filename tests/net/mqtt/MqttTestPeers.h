#pragma once

#include "net/mqtt/MqttFrameDecoder.h"
#include "net/mqtt/MqttPacketWriter.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <memory>

namespace mqtttest {

// An external program (mosquitto_pub, mosquitto_sub, mosquitto) run for one test. Waits pump events so
// that our broker and client keep working on this thread meanwhile; the process is killed at the end.
class PeerProcess {
public:
    PeerProcess(const QString& program, const QStringList& arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return m_started; }
    // To the program's standard input.
    bool write(const QByteArray& bytes);
    void closeWriteChannel();
    bool waitFinished(int timeoutMs = 10000);
    bool finished() const;
    int exitCode() const;
    void kill();
    // Standard output and error so far.
    QString output();
    QStringList outputLines();

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    bool m_started = false;
};

// mosquitto_pub against 127.0.0.1:port, waited for; a null message is sent as an empty one. Answers its exit code (-1
// when it did not finish).
int publish(quint16 port, const QString& version, const QString& topic, const QString& message, int qos,
    const QStringList& extra = {});

// A real mosquitto broker on a free port of 127.0.0.1, with a config file of its own.
class MosquittoBroker {
public:
    MosquittoBroker();
    ~MosquittoBroker();
    bool start();
    void stop();
    quint16 port() const { return m_port; }

private:
    testsupport::TempFolder m_folder;
    quint16 m_port;
    std::unique_ptr<PeerProcess> m_process;
};

// A raw TCP peer that sends exactly the bytes a test gives it and cuts what comes back into packets.
class RawPeer {
public:
    bool connectTo(quint16 port);
    void send(const QByteArray& bytes);
    // Waits for the next packet, of the given type when type >= 0.
    bool waitForPacket(pelm::mqtt::MqttFrame& frame, int type = -1, int timeoutMs = 5000);
    bool waitClosed(int timeoutMs = 5000);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void abort() { m_socket.abort(); }
    // From now on nothing is taken off the socket, so the sender's data backs up.
    void stopReading();
    // Packets received but not yet taken.
    QList<pelm::mqtt::MqttFrame>& received();

private:
    void pump();
    QTcpSocket m_socket;
    pelm::mqtt::MqttFrameDecoder m_decoder { 64 * 1024 * 1024 };
    QList<pelm::mqtt::MqttFrame> m_received;
    bool m_reading = true;
};

QByteArray connectPacket(const QString& clientId, quint8 level = pelm::mqtt::kLevel311, quint16 keepAlive = 60,
    const QString& willTopic = {}, const QByteArray& willMessage = {});
// CONNECT, then expects CONNACK 0.
bool connectRaw(RawPeer& peer, quint16 port, const QString& clientId, quint16 keepAlive = 60,
    const QString& willTopic = {}, const QByteArray& willMessage = {});

} // namespace mqtttest
