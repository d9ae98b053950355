#include "FakeRelayBox.h"

#include <QRegularExpression>
#include <QTcpSocket>

// Matches a whole trimmed header line, so the argument must be the full "Name: value" text.
bool FakeRelayBox::Request::hasHeader(const QByteArray& header) const { return headers.contains(header); }

QByteArray FakeRelayBox::Request::header(const QByteArray& name) const
{
    for (const QByteArray& h : headers) {
        const qsizetype colon = h.indexOf(':');
        // Names compare case-insensitively; lines with no colon, or one at position 0, are
        // skipped.
        if (colon > 0 && h.left(colon).trimmed().toLower() == name.toLower())
            return h.mid(colon + 1).trimmed();
    }
    return {};
}

FakeRelayBox::FakeRelayBox()
{
    // Port 0 lets the system pick a free port, which port() reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    start();
}

FakeRelayBox::FakeRelayBox(const QHostAddress& address, quint16 port)
{
    m_server.listen(address, port);
    start();
}

void FakeRelayBox::start()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QByteArray FakeRelayBox::response(const QByteArray& status, const QByteArray& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

void FakeRelayBox::answer(const QByteArray& status, const QByteArray& body) { answer(response(status, body)); }

void FakeRelayBox::serve(QTcpSocket* socket)
{
    // A dynamic property keeps partial bytes between readyRead calls, so headers split across
    // packets are joined.
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    socket->setProperty("buffered", buffered);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    QList<QByteArray> lines = buffered.left(end).split('\n');
    for (QByteArray& line : lines)
        line = line.trimmed();
    Request request;
    request.line = lines.takeFirst();
    request.headers = lines;
    m_requests.append(request);
    // Anything after the blank line, such as a body, is discarded.
    socket->setProperty("buffered", QByteArray());
    if (onRequest)
        onRequest(request);
    if (m_silent)
        return;
    if (m_simulate) {
        static const QRegularExpression switching(QStringLiteral("relay([1-4])State=(\\d+)"));
        const QRegularExpressionMatch match = switching.match(QString::fromLatin1(request.line));
        if (match.hasMatch())
            m_relays[size_t(match.captured(1).toInt() - 1)] = match.captured(2).toInt();
        m_response = response("200 OK",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<datavalues><relay1state>" + QByteArray::number(m_relays[0])
                + "</relay1state><relay2state>" + QByteArray::number(m_relays[1]) + "</relay2state><relay3state>"
                + QByteArray::number(m_relays[2]) + "</relay3state></datavalues>");
    }
    socket->write(m_response);
    socket->disconnectFromHost();
}
