#pragma once

#include <QString>

namespace testsupport {

// Makes a file unchangeable for real, also for root (who passes every permission check): the file system's
// immutable flag, as `chattr +i` sets it. The file can be neither written, replaced by a rename, nor
// removed while the flag is on. Setting it needs the right to (root, as on the test machines) and a file
// system that keeps the flag; without either Problem() says why and the test skips. Cleared when it goes
// away, so the test's folder can be removed.
class ImmutableFile {
public:
    explicit ImmutableFile(const QString& path);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool set() const { return m_set; }
    QString Problem() const { return m_problem; }

private:
    bool setFlag(bool on);

    QString m_path;
    bool m_set = false;
    QString m_problem;
};

} // namespace testsupport
