#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace testsupport {

// Puts a plain file where a folder was, so that every write into the folder fails for real, also for root,
// whom permissions do not stop; the folder comes back, whole, when the object goes.
class FolderTakenByFile {
public:
    explicit FolderTakenByFile(const QString& folder)
        : m_folder(QDir::cleanPath(folder))
        , m_aside(m_folder + QStringLiteral(".aside"))
    {
        if (!QDir().rename(m_folder, m_aside))
            return;
        QFile file(m_folder);
        m_taken = file.open(QIODevice::WriteOnly) && file.write("not a folder") > 0;
    }
    ~FolderTakenByFile()
    {
        QFile::remove(m_folder);
        QDir().rename(m_aside, m_folder);
    }
    FolderTakenByFile(const FolderTakenByFile&) = delete;
    FolderTakenByFile& operator=(const FolderTakenByFile&) = delete;

    bool taken() const { return m_taken; }

private:
    QString m_folder;
    QString m_aside;
    bool m_taken = false;
};

} // namespace testsupport
