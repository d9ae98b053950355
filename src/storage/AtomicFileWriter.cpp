#include "storage/AtomicFileWriter.h"

#include "platform/FileReplace.h"

#include <QFileInfo>

namespace pelm {

namespace {

    // A link made by hand to keep the file elsewhere stays a link, as it did when QSaveFile wrote the files. A
    // chain of links that never ends is replaced like a file.
    QString throughLinks(const QString& path)
    {
        QFileInfo info(path);
        for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
            info.setFile(info.symLinkTarget());
        return info.isSymLink() ? path : info.filePath();
    }

} // namespace

bool AtomicFileWriter::write(
    const QString& path, const QByteArray& bytes, bool ownerOnly, QString& errorText, FileReplaceStep* failedStep)
{
    return replaceFile(throughLinks(path), bytes, ownerOnly, true, errorText, failedStep);
}

bool AtomicFileWriter::writeUnsynced(const QString& path, const QByteArray& bytes, QString& errorText, bool ownerOnly)
{
    return replaceFile(path, bytes, ownerOnly, false, errorText);
}

} // namespace pelm
