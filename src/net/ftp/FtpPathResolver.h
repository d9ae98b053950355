#pragma once

#include <QString>

namespace pelm::ftp {

// Turns the paths a client names into local paths inside its home folder. The client sees the home
// folder as "/"; absolute paths start there, ".." never climbs above it, and a symbolic link is
// followed only when where it leads is inside the home folder too.
class FtpPathResolver {
public:
    enum class Status {
        Ok,
        Invalid, // climbs above "/", or holds a control character or "\"
        Outside, // leads outside the home folder through a symbolic link
        NotFound, // does not exist (or its folder does not, for a new entry)
        WrongKind, // a folder where a file is wanted, or the other way round, or a link to be replaced
    };

    struct Resolved {
        Status status = Status::Invalid;
        QString virtualPath; // "/" based, as the client sees it
        QString localPath; // the home folder joined with the virtual path (links not resolved)
    };

    FtpPathResolver() = default;
    explicit FtpPathResolver(const QString& homeFolder);

    bool isValid() const { return !m_canonicalHome.isEmpty(); }
    QString homeFolder() const { return m_home; }

    // Joins clientPath onto the virtual folder cwd and removes "." and "..". False when the result
    // would climb above "/" or the text holds a character that no name here may hold.
    static bool normalise(const QString& cwd, const QString& clientPath, QString& virtualPath);

    // An existing file or folder.
    Resolved resolveExisting(const QString& cwd, const QString& clientPath) const;
    Resolved resolveExistingFolder(const QString& cwd, const QString& clientPath) const;
    Resolved resolveExistingFile(const QString& cwd, const QString& clientPath) const;
    // A file to be written or a folder to be made: its folder must exist inside the home folder and the
    // name itself must not be a symbolic link (the write must not follow one) or a folder.
    Resolved resolveForWrite(const QString& cwd, const QString& clientPath) const;

    // True when the local path, with every link followed, is the home folder or inside it. False for a
    // path that does not exist.
    bool existsInside(const QString& localPath) const;

private:
    bool isInsideCanonical(const QString& canonicalPath) const;
    QString localPathOf(const QString& virtualPath) const;

    QString m_home;
    QString m_canonicalHome;
};

} // namespace pelm::ftp
