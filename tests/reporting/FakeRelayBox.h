#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <array>
#include <functional>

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
    // A box on another loopback address (127.0.0.2 …) and a given port; false from listening() when the
    // port is taken there.
    FakeRelayBox(const QHostAddress& address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    bool listening() const { return m_server.isListening(); }

    // A whole response, status line to body; the connection is closed after it.
    void answer(const QByteArray& response)
    {
        m_response = response;
        m_silent = false;
        m_simulate = false;
    }
    // "HTTP/1.1 <status>" with Content-Length and the body.
    void answer(const QByteArray& status, const QByteArray& body);
    void silent() { m_silent = true; }
    // Behaves as a box with relays: a switch request "relay<n>State=<s>" sets relay n (1 to 4), and every
    // answer is the status document with the relays as they are then.
    void simulateRelays(int relay1, int relay2)
    {
        m_relays = { relay1, relay2, 0, 0 };
        m_simulate = true;
        m_silent = false;
    }
    int relay(int number) const { return m_relays[size_t(number - 1)]; }

    // Runs when a request has arrived, before it is answered.
    std::function<void(const Request&)> onRequest;

    const QList<Request>& requests() const { return m_requests; }

private:
    void start();
    static QByteArray response(const QByteArray& status, const QByteArray& body);
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    QByteArray m_response;
    bool m_silent = false;
    bool m_simulate = false;
    std::array<int, 4> m_relays {};
    QList<Request> m_requests;
};
