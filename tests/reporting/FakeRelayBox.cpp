#include "FakeRelayBox.h"

#include <QTcpSocket>

bool FakeRelayBox::Request::hasHeader(const QByteArray& header) const { return headers.contains(header); }

QByteArray FakeRelayBox::Request::header(const QByteArray& name) const
{
    for (const QByteArray& h : headers) {
        const qsizetype colon = h.indexOf(':');
        if (colon > 0 && h.left(colon).trimmed().toLower() == name.toLower())
            return h.mid(colon + 1).trimmed();
    }
    return {};
}

FakeRelayBox::FakeRelayBox()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

void FakeRelayBox::answer(const QByteArray& status, const QByteArray& body)
{
    answer("HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body);
}

void FakeRelayBox::serve(QTcpSocket* socket)
{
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
    socket->setProperty("buffered", QByteArray());
    if (m_silent)
        return;
    socket->write(m_response);
    socket->disconnectFromHost();
}
