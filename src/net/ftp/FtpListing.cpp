/*
 * Builds the LIST and NLST response bodies from the file system. build lists either one file or a
 * folder's entries sorted by name, hidden and system entries included but not "." and "..". Each
 * entry becomes either a prefixed name or a longLine, whose first column comes from permissions.
 * Symbolic links are checked against the resolver before they are listed.
 */
#include "net/ftp/FtpListing.h"

#include "net/ftp/FtpPathResolver.h"

#include <QDir>

namespace pelm::ftp {

namespace {
    const char* const kMonths[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

    QByteArray permissions(const QFileInfo& info)
    {
        // There are ten columns: the type, then owner, group and other read/write/execute. Each
        // starts as '-'.
        QByteArray p(10, '-');
        if (info.isDir())
            p[0] = 'd';
        const QFile::Permissions perms = info.permissions();
        const QFile::Permission bits[9] = { QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner, QFile::ReadGroup,
            QFile::WriteGroup, QFile::ExeGroup, QFile::ReadOther, QFile::WriteOther, QFile::ExeOther };
        const char letters[3] = { 'r', 'w', 'x' };
        for (int i = 0; i < 9; ++i) {
            // bits holds rwx triples in order, so i % 3 picks the letter and i + 1 skips the type
            // column.
            if (perms.testFlag(bits[i]))
                p[i + 1] = letters[i % 3];
        }
        return p;
    }
}

QByteArray FtpListing::longLine(const QFileInfo& info, const QString& name, const QDateTime& now)
{
    const QDateTime modified = info.lastModified();
    const QDate date = modified.date();
    QByteArray when
        = QByteArray(kMonths[date.month() - 1]) + ' ' + QByteArray::number(date.day()).rightJustified(2, ' ');
    const qint64 age = modified.secsTo(now);
    // 182 days is the half-year bound. A modification time after now gives a negative age and also
    // shows the year.
    if (age >= 0 && age < 182LL * 24 * 3600)
        when += ' ' + modified.time().toString(QStringLiteral("hh:mm")).toLatin1();
    else
        when += "  " + QByteArray::number(date.year());
    // Folders always show a size of 4096, whatever they hold.
    const qint64 size = info.isDir() ? 4096 : info.size();
    return permissions(info) + "    1 ftp      ftp      " + QByteArray::number(size).rightJustified(8, ' ') + ' ' + when
        + ' ' + name.toUtf8();
}

QByteArray FtpListing::build(const FtpPathResolver& resolver, const QString& localPath, bool namesOnly,
    const QString& namePrefix, const QDateTime& now)
{
    QByteArray out;
    const QFileInfo target(localPath);
    // A path that is not a folder, including one that does not exist, gives a single line naming
    // itself.
    if (!target.isDir()) {
        out += namesOnly ? (namePrefix + target.fileName()).toUtf8() : longLine(target, target.fileName(), now);
        out += "\r\n";
        return out;
    }
    QDir folder(localPath);
    folder.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    folder.setSorting(QDir::Name);
    for (const QFileInfo& entry : folder.entryInfoList()) {
        // A link is kept only when its target, with every link followed, exists inside the home
        // folder.
        if (entry.isSymLink() && !resolver.existsInside(entry.absoluteFilePath()))
            continue;
        if (namesOnly)
            out += (namePrefix + entry.fileName()).toUtf8();
        else
            out += longLine(entry, entry.fileName(), now);
        out += "\r\n";
    }
    return out;
}

} // namespace pelm::ftp
