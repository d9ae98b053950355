#pragma once

#include <QByteArray>

namespace pelm::mqtt {

// Topic names and filters as raw UTF-8 bytes, checked and matched without building strings, because
// routing runs this for every subscription of every published message.
class MqttTopic {
public:
    // Well-formed UTF-8 (no overlong forms, no surrogates) without U+0000.
    static bool isValidUtf8(const QByteArray& text);
    // A name a message is published to: not empty, within maxLength, no wildcard.
    static bool isValidName(const QByteArray& topic, int maxLength);
    // A subscription filter: not empty, within maxLength, "+" alone in its level, "#" alone in the last.
    static bool isValidFilter(const QByteArray& filter, int maxLength);
    // Whether a valid filter matches a valid name; filters that start with a wildcard do not match names
    // that start with "$".
    static bool matches(const QByteArray& filter, const QByteArray& topic);
};

} // namespace pelm::mqtt
