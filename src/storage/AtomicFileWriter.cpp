#include "storage/AtomicFileWriter.h"
#include "platform/SaveFileCommit.h"

#include <QSaveFile>

namespace pelm {

bool AtomicFileWriter::write(const QString& path, const QByteArray& bytes, bool ownerOnly, QString& errorText)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        errorText = file.errorString();
        return false;
    }
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!pelm::commitSaveFile(file)) {
        errorText = file.errorString();
        return false;
    }
    return true;
}

} // namespace pelm
