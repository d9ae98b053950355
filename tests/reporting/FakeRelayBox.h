#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

// A web relay box of the test on 127.0.0.1, on a port of its own. It records each request's line and
// headers and answers every request with the scripted bytes, or with nothing at all when told to be silent.
class FakeRelayBox : public QObject {
public:
    struct Request {
        QByteArray line; // "GET /state.xml HTTP/1.1"
        QList<QByteArray> headers; // "Name: value", as sent
        bool hasHeader(const QByteArray& header) const;
        QByteArray header(const QByteArray& name) const; // value of the first header of that name
    };

    FakeRelayBox();
    quint16 port() const { return m_server.serverPort(); }

    // A whole response, status line to body; the connection is closed after it.
    void answer(const QByteArray& response)
    {
        m_response = response;
        m_silent = false;
    }
    // "HTTP/1.1 <status>" with Content-Length and the body.
    void answer(const QByteArray& status, const QByteArray& body);
    void silent() { m_silent = true; }

    const QList<Request>& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    QByteArray m_response;
    bool m_silent = false;
    QList<Request> m_requests;
};
