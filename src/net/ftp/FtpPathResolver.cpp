/*
 * Maps the "/"-rooted paths a client sees onto local paths under one home folder. normalise works
 * on the text alone. The resolve methods then join its result onto the home folder with
 * localPathOf and, through isInsideCanonical, check that the canonical path, with links followed,
 * still lies inside the canonical home. The canonical home is computed once, at construction. When
 * the home is not an existing folder it stays empty, isValid is false and every resolve returns
 * Invalid.
 */
#include "net/ftp/FtpPathResolver.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace pelm::ftp {

FtpPathResolver::FtpPathResolver(const QString& homeFolder)
    : m_home(QDir::cleanPath(QDir(homeFolder).absolutePath()))
{
    const QFileInfo info(m_home);
    if (info.isDir())
        m_canonicalHome = info.canonicalFilePath();
}

bool FtpPathResolver::normalise(const QString& cwd, const QString& clientPath, QString& virtualPath)
{
    for (const QChar c : clientPath) {
        // "\" is a folder separator to the rest of this program (stored Windows paths), so a name that
        // holds one could later be read as a path that leaves its folder.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
            return false;
    }
    QStringList parts;
    // A relative path starts from cwd's segments and an absolute one from the root. Empty segments
    // from repeated slashes are skipped.
    if (!clientPath.startsWith(QLatin1Char('/')))
        parts = cwd.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : clientPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // ".." at the root fails rather than staying at "/". With cwd "/a", "../b" gives "/b",
            // but "../../b" gives false.
            if (parts.isEmpty())
                return false;
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    // No segments join to "/", and an empty clientPath yields the normalised cwd.
    virtualPath = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    return true;
}

QString FtpPathResolver::localPathOf(const QString& virtualPath) const
{
    // The root maps to the home folder itself, with no trailing slash added.
    if (virtualPath == QLatin1String("/"))
        return m_home;
    return m_home + virtualPath;
}

bool FtpPathResolver::isInsideCanonical(const QString& canonicalPath) const
{
    // An empty canonical path means a missing file or an invalid resolver, and it never counts as
    // inside.
    if (m_canonicalHome.isEmpty() || canonicalPath.isEmpty())
        return false;
    if (canonicalPath == m_canonicalHome)
        return true;
    // The separator is required so that a sibling such as "/srv/ftp2" does not pass as inside
    // "/srv/ftp". A home of "/" already ends with one.
    const QString prefix
        = m_canonicalHome.endsWith(QLatin1Char('/')) ? m_canonicalHome : m_canonicalHome + QLatin1Char('/');
    return canonicalPath.startsWith(prefix);
}

bool FtpPathResolver::existsInside(const QString& localPath) const
{
    return isInsideCanonical(QFileInfo(localPath).canonicalFilePath());
}

FtpPathResolver::Resolved FtpPathResolver::resolveExisting(const QString& cwd, const QString& clientPath) const
{
    Resolved r;
    if (!isValid() || !normalise(cwd, clientPath, r.virtualPath))
        return r;
    r.localPath = localPathOf(r.virtualPath);
    const QFileInfo info(r.localPath);
    if (!info.exists()) {
        // A dangling link exists but leads nowhere; either way there is nothing to use here.
        r.status = Status::NotFound;
        return r;
    }
    // Links are followed only here. A path whose virtual form is inside but whose target leaves
    // the home folder resolves as Outside.
    r.status = isInsideCanonical(info.canonicalFilePath()) ? Status::Ok : Status::Outside;
    return r;
}

FtpPathResolver::Resolved FtpPathResolver::resolveExistingFolder(const QString& cwd, const QString& clientPath) const
{
    Resolved r = resolveExisting(cwd, clientPath);
    // Only an Ok result is narrowed. Other statuses pass through unchanged.
    if (r.status == Status::Ok && !QFileInfo(r.localPath).isDir())
        r.status = Status::WrongKind;
    return r;
}

FtpPathResolver::Resolved FtpPathResolver::resolveExistingFile(const QString& cwd, const QString& clientPath) const
{
    Resolved r = resolveExisting(cwd, clientPath);
    if (r.status == Status::Ok && !QFileInfo(r.localPath).isFile())
        r.status = Status::WrongKind;
    return r;
}

FtpPathResolver::Resolved FtpPathResolver::resolveForWrite(const QString& cwd, const QString& clientPath) const
{
    Resolved r;
    if (!isValid() || !normalise(cwd, clientPath, r.virtualPath))
        return r;
    // The root itself can never be a write target.
    if (r.virtualPath == QLatin1String("/")) {
        r.status = Status::WrongKind;
        return r;
    }
    r.localPath = localPathOf(r.virtualPath);
    const QFileInfo info(r.localPath);
    // Only the parent folder must exist. It is judged by its canonical path, so a parent reached
    // through a link must lead inside.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) {
        r.status = Status::NotFound;
        return r;
    }
    if (!isInsideCanonical(folder.canonicalFilePath())) {
        r.status = Status::Outside;
        return r;
    }
    // isSymLink is true even for a link whose target is missing, so any link is refused. A missing
    // entry itself passes, which is the usual case for a new file.
    if (info.isSymLink() || info.isDir()) {
        r.status = Status::WrongKind;
        return r;
    }
    r.status = Status::Ok;
    return r;
}

} // namespace pelm::ftp
