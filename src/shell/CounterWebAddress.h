#pragma once

#include <QString>
#include <QUrl>

// The address of a counter's own web page: "http://" followed by the address that last uploaded for the
// counter. The address comes from a file that other programs can write, so it is taken only when it
// parses as an IP address, and the page address is built from the parsed value: no other scheme, host,
// path or user part can come in through it.
class CounterWebAddress {
public:
    // An empty address gives "http://" alone (the counter has not uploaded yet). An address that is not an
    // IP address gives an invalid (empty) URL: nothing is to be opened.
    static QUrl PageFor(const QString& ipAddress);
};
