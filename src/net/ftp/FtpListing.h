#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QString>

namespace pelm::ftp {

class FtpPathResolver;

// The texts of LIST (Unix "ls -l" lines, which every client parses) and NLST (names only).
class FtpListing {
public:
    // One "ls -l" line without line end, e.g.
    // "-rw-r--r--    1 ftp      ftp          1234 Dec 13 07:39 name". Owner and group are always "ftp":
    // local account names are nobody's business. Times within half a year show the time of day,
    // others the year.
    static QByteArray longLine(const QFileInfo& info, const QString& name, const QDateTime& now);

    // The listing of a folder or of one file, each line ending in CR LF. Entries that are symbolic
    // links leading outside the home folder (or nowhere) are left out. NLST names carry namePrefix.
    static QByteArray build(const FtpPathResolver& resolver, const QString& localPath, bool namesOnly,
        const QString& namePrefix, const QDateTime& now);
};

} // namespace pelm::ftp
