#pragma once

#include <QString>
#include <stdexcept>

namespace pelm {

// The class library's conversion error: a text that should hold a number or a date did not. Callers that
// read stored texts catch it where a bad text must not end their work.
class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace pelm
