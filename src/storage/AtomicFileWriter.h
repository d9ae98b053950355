#pragma once

#include <QByteArray>
#include <QString>

namespace pelm {

// Replaces a file whole: the bytes go to a temporary file in the same folder, which is then renamed over
// the old one, so a crash or a full disk never leaves half a file.
class AtomicFileWriter {
public:
    // ownerOnly: the new file is readable and writable by its owner only. On failure answers false and
    // puts the reason into errorText.
    static bool write(const QString& path, const QByteArray& bytes, bool ownerOnly, QString& errorText);
};

} // namespace pelm
