#pragma once

#include <QString>

namespace testsupport {

// A small file system of its own (tmpfs) mounted on a folder of the test, so that a writer meets a full disk
// for real. Mounting needs the right to mount (root, as on the test machines); without it Problem() says why
// and the test skips. Unmounted when it goes away.
class SmallFileSystem {
public:
    // Mounts at folder (created when missing) with room for about kib KiB.
    SmallFileSystem(const QString& folder, int kib);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString Problem() const { return m_problem; }
    // Takes up every free byte with a file named fileName; true when the disk is full afterwards.
    bool fill(const QString& fileName);
    // The same for a small file system mounted at folder by someone else (another process of the test).
    static bool fillFolder(const QString& folder, const QString& fileName);
    // Remounts it read-only, or writable again; true when that worked.
    bool setReadOnly(bool readOnly);

private:
    QString m_folder;
    QByteArray m_options;
    bool m_mounted = false;
    QString m_problem;
};

} // namespace testsupport
