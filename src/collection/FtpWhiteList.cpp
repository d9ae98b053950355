/*
 * Decides whether a client's address passes the FTP whitelist. admits reduces the address with
 * comparableAddress and tries each non-empty entry with matches. matches compares the texts first
 * and otherwise reads both as four numeric parts: a range as two 32-bit values, a wildcard entry
 * part by part. canMatch parses an entry the same way without an address, and also requires every
 * part to be at most 255.
 */
#include "collection/FtpWhiteList.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace pelm::ftpwhitelist {

namespace {

    // A part as a number: decimal digits only (blanks around them allowed).
    std::optional<quint32> partNumber(const QString& part)
    {
        const QString t = part.trimmed();
        // At most ten digits, so the running value cannot overflow 64 bits.
        if (t.isEmpty() || t.size() > 10)
            return std::nullopt;
        quint64 v = 0;
        for (const QChar c : t) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            v = v * 10 + quint64(c.unicode() - '0');
        }
        return quint32(v);
    }

    // a·16777216 + b·65536 + c·256 + d as an unsigned 32-bit number.
    std::optional<quint32> groupValue(const QStringList& parts, int first)
    {
        quint32 total = 0;
        for (int i = 0; i < 4; ++i) {
            const auto n = partNumber(parts.at(first + i));
            if (!n)
                return std::nullopt;
            total = total * 256u + *n;
        }
        return total;
    }

    QStringList rangeParts(const QString& entry)
    {
        static const QRegularExpression separators(QStringLiteral("[.-]"));
        return entry.split(separators, Qt::SkipEmptyParts);
    }

    bool isByte(const QString& part)
    {
        const auto n = partNumber(part);
        return n && *n <= 255;
    }

} // namespace

QString comparableAddress(const QString& peerAddress)
{
    const QString address = peerAddress.trimmed();
    if (!address.contains(QLatin1Char(':')))
        return address;
    bool isV4 = false;
    const quint32 v4 = QHostAddress(address).toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address;
}

bool matches(const QString& entry, const QString& address)
{
    // Equal text admits even a name or an IPv6 address that the numeric forms below cannot read.
    if (entry == address)
        return true;
    const QStringList addressParts = address.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (addressParts.size() != 4)
        return false;
    const auto value = groupValue(addressParts, 0);
    if (!value)
        return false;
    if (entry.contains(QLatin1Char('-'))) {
        const QStringList parts = rangeParts(entry);
        if (parts.size() != 8)
            return false;
        const auto first = groupValue(parts, 0);
        const auto second = groupValue(parts, 4);
        if (!first || !second)
            return false;
        // Written high end first, a range still means the addresses between its ends.
        return std::min(*first, *second) <= *value && *value <= std::max(*first, *second);
    }
    const QStringList parts = entry.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        // A "*" accepts any part; other parts compare as numbers, so "010" equals "10".
        if (parts.at(i) == QLatin1String("*"))
            continue;
        const auto want = partNumber(parts.at(i));
        const auto have = partNumber(addressParts.at(i));
        if (!want || !have || *want != *have)
            return false;
    }
    return true;
}

bool canMatch(const QString& entry)
{
    if (entry.contains(QLatin1Char('-'))) {
        const QStringList parts = rangeParts(entry);
        // isByte rejects "*", so a range holding a wildcard can match nothing.
        return parts.size() == 8 && std::all_of(parts.begin(), parts.end(), isByte);
    }
    const QStringList parts = entry.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        return part == QLatin1String("*") || isByte(part);
    });
}

bool admits(const QStringList& whiteList, const QString& peerAddress)
{
    const QString address = comparableAddress(peerAddress);
    bool anyEntry = false;
    for (const QString& entry : whiteList) {
        if (entry.isEmpty())
            continue;
        anyEntry = true;
        if (matches(entry, address))
            return true;
    }
    // Reached with no match: a list that is empty or holds only empty entries admits everyone.
    return !anyEntry;
}

} // namespace pelm::ftpwhitelist
