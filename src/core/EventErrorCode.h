#pragma once

#include <QString>

// The last failure of a settings or configuration object, kept instead of throwing.
class EventErrorCode {
public:
    static constexpr int NoError = 20001;

    EventErrorCode() = default;
    EventErrorCode(int code, const QString& message)
        : code(code)
        , message(message)
    {
    }

    void Set(int newCode, const QString& newMessage)
    {
        code = newCode;
        message = newMessage;
    }

    int code = NoError;
    QString message;
};
