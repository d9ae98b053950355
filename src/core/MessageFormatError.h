#pragma once

#include <QString>
#include <stdexcept>

// A data message lacks what a reader asked for: no such device, no "Counts" section, a missing
// attribute. The device accessors let it reach their caller, which decides whether the message is
// usable; the file store catches it.
class MessageFormatError : public std::runtime_error {
public:
    explicit MessageFormatError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};
