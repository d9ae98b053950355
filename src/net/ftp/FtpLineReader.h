#pragma once

#include <QByteArray>
#include <optional>

namespace pelm::ftp {

// Splits a control connection's bytes into command lines, with a bound on the line length. A line
// that grows past the bound is reported once as too long and the rest of it, up to its line end, is
// dropped unseen, so a client can never make the server hold more than about one line.
class FtpLineReader {
public:
    struct Line {
        QByteArray text; // without CR LF
        bool tooLong = false;
    };

    explicit FtpLineReader(int maxLineLength);

    void append(const char* data, qsizetype size);
    std::optional<Line> next();
    bool hasPendingBytes() const { return !m_buffer.isEmpty(); }
    void clear();

private:
    int m_maxLineLength;
    QByteArray m_buffer;
    bool m_discarding = false;
};

} // namespace pelm::ftp
