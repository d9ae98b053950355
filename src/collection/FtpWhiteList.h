#pragma once

#include <QString>
#include <QStringList>

// How the FTP server matches a client's address against its whitelist. An entry is an address of four
// parts, each a number or "*" (a wildcard entry), or a range of two whole addresses joined by "-". Parts
// compare as numbers, so "010.1.1.1" admits 10.1.1.1, and a range admits every address between its two
// ends whichever end is written first.
namespace pelm::ftpwhitelist {

// The client's address as it is compared: blanks at both ends taken away, and an IPv4 address that
// reaches a server listening on both IPv6 and IPv4 ("::ffff:10.0.0.5") taken as the IPv4 address.
QString comparableAddress(const QString& peerAddress);

// True when the entry admits the address (as comparableAddress gives it).
bool matches(const QString& entry, const QString& address);

// True when some address could match the entry: its parts are numbers from 0 to 255 (a wildcard entry may
// hold "*"), and a range has two whole addresses, without a wildcard. An entry that can match none (a
// range with a wildcard such as 127.0.0.*-127.0.0.9, or a name) locks out whoever it was meant for.
bool canMatch(const QString& entry);

// True when no entry is non-empty: every address passes; otherwise an address passes when an entry
// matches it.
bool admits(const QStringList& whiteList, const QString& peerAddress);

} // namespace pelm::ftpwhitelist
