#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace pelm {

// The one exception of the database layer: every failure of a connection, command, record set or value
// read raises it. Its text never holds a connection string's password.
class DbError : public std::exception {
public:
    explicit DbError(const QString& message, int nativeCode = 0, const QString& state = {});

    const QString& message() const { return m_message; }
    // The server's or driver's own number of the error, 0 when it has none.
    int nativeCode() const { return m_nativeCode; }
    // The five-character state of the driver, empty when the error is our own.
    const QString& state() const { return m_state; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    int m_nativeCode = 0;
    QString m_state;
    QByteArray m_utf8;
};

} // namespace pelm
