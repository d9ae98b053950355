#include "collection/TZipThread.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace {

const QLatin1Char slash('/');

// The files of folder to add: the one file the mask names, or those matching it as a wildcard pattern.
// Only plain files are taken, hidden ones included; sub-folders are not entered.
QStringList filesToAdd(const QString& folder, const QString& mask)
{
    if (!mask.isEmpty() && !mask.contains(slash) && QFileInfo(folder + mask).isFile())
        return { mask };
    QStringList names;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isFile() && pelm::matchesMask(entry.fileName(), mask))
            names.append(entry.fileName());
    }
    return names;
}

// The entry's place below the target folder as "a/b/c" ("." and empty parts dropped, "\" read as "/"),
// or nothing when the name is absolute or climbs out with "..".
std::optional<QString> relativeEntryPath(const QString& storedName)
{
    const QString name = pelm::toLocalPath(storedName);
    if (name.startsWith(slash))
        return std::nullopt;
    QStringList parts;
    for (const QString& part : name.split(slash, Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return std::nullopt;
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts.join(slash);
}

// A mask with a "/" is matched against the entry's whole stored path, any other against its last part.
bool entryMatchesWildcard(const QString& storedName, const QString& mask)
{
    const QString name = pelm::excludeTrailingDelimiter(pelm::toLocalPath(storedName));
    if (mask.contains(slash))
        return pelm::matchesMask(name, mask);
    return pelm::matchesMask(pelm::fileNameOf(name), mask);
}

bool isInside(const QString& root, const QString& canonicalPath)
{
    if (canonicalPath.isEmpty())
        return false;
    if (root == QLatin1String("/"))
        return true;
    return canonicalPath == root || canonicalPath.startsWith(root + slash);
}

// Creates base + relativeFolder one part at a time, refusing a part that already exists and leads out
// of root (a link to another place) or is not a folder.
bool makeFolderInside(const QString& root, const QString& base, const QString& relativeFolder, QString& error)
{
    QString path = pelm::excludeTrailingDelimiter(base);
    for (const QString& part : relativeFolder.split(slash, Qt::SkipEmptyParts)) {
        path += slash + part;
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink()) {
            if (!isInside(root, info.canonicalFilePath())) {
                error = QStringLiteral("Entry outside the target folder: %1").arg(relativeFolder);
                return false;
            }
            if (!info.isDir()) {
                error = QStringLiteral("Cannot create folder %1: a file of that name exists").arg(path);
                return false;
            }
        } else if (!QDir().mkdir(path)) {
            error = QStringLiteral("Cannot create folder %1").arg(path);
            return false;
        }
    }
    return true;
}

} // namespace

TZipThread::TZipThread(
    int command, const QString& archivePath, const QString& folder, const QString& fileMask, QObject* parent)
    : QThread(parent)
    , Command(command)
    , ArchivePath(archivePath)
    , Folder(folder)
    , FileMask(fileMask)
{
    start();
}

TZipThread::~TZipThread() { wait(); }

void TZipThread::WaitUntilFinished() { wait(); }

void TZipThread::run()
{
    try {
        Execute();
    } catch (const std::exception& e) {
        if (Archiver)
            Archiver->discard();
        failWith(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (Archiver)
            Archiver->discard();
        failWith(QStringLiteral("Unexpected failure"));
    }
}

void TZipThread::failWith(const QString& text)
{
    ErrorText = text;
    ResultCode = -1;
}

void TZipThread::Execute()
{
    Archiver = std::make_unique<ZipArchive>();
    FileList.clear();
    switch (Command) {
    case 1:
        ZipFiles(ArchivePath, Folder, FileMask);
        break;
    case 2:
        UnzipFiles(ArchivePath, Folder, FileMask);
        break;
    default:
        failWith(QStringLiteral("No command"));
        break;
    }
}

bool TZipThread::ZipFiles(const QString& archivePath, const QString& folder, const QString& fileMask)
{
    ResultCode = 0;
    FileCount = 0;
    FileList.clear();
    const QString archive = pelm::toLocalPath(archivePath);
    const QString base = pelm::includeTrailingDelimiter(folder);

    const QString archiveFolder = pelm::folderOf(archive);
    if (!archiveFolder.isEmpty())
        QDir().mkpath(archiveFolder);
    if (!Archiver->openForUpdate(archive)) {
        failWith(Archiver->errorText());
        return false;
    }
    for (const QString& name : filesToAdd(base, fileMask)) {
        if (!Archiver->addFile(base + name, name)) {
            failWith(Archiver->errorText());
            Archiver->discard();
            return false;
        }
    }
    // libzip writes the archive on close, so the add has run only once the close succeeded.
    if (!Archiver->close()) {
        failWith(Archiver->errorText());
        return false;
    }
    ++FileCount;
    return true;
}

void TZipThread::UnzipFiles(const QString& archivePath, const QString& folder, const QString& fileMask)
{
    FileList.clear();
    ResultCode = 0;
    FileCount = 0;
    const QString base = pelm::includeTrailingDelimiter(folder);

    // A missing or unreadable archive is a failure the caller must see, not an empty success.
    if (!Archiver->openForReading(pelm::toLocalPath(archivePath))) {
        failWith(Archiver->errorText());
        return;
    }
    const auto fail = [this](const QString& text) {
        failWith(text);
        FileCount = 0;
        Archiver->discard();
    };

    const qint64 count = Archiver->entryCount();
    std::vector<QString> names;
    names.reserve(static_cast<size_t>(std::max<qint64>(count, 0)));
    for (qint64 i = 0; i < count; ++i)
        names.push_back(Archiver->entryName(i));
    const QString wanted = pelm::toLocalPath(fileMask);
    const bool literal = std::any_of(
        names.cbegin(), names.cend(), [&wanted](const QString& name) { return pelm::toLocalPath(name) == wanted; });

    // Every matching entry is checked before the first one is written.
    struct Planned {
        qint64 index;
        QString relative;
        bool isFolder;
    };
    std::vector<Planned> plan;
    for (qint64 i = 0; i < count; ++i) {
        const QString& stored = names[static_cast<size_t>(i)];
        if (literal ? pelm::toLocalPath(stored) != wanted : !entryMatchesWildcard(stored, wanted))
            continue;
        const bool isFolder = pelm::toLocalPath(stored).endsWith(slash);
        const auto relative = relativeEntryPath(stored);
        if (!relative || (relative->isEmpty() && !isFolder)) {
            fail(QStringLiteral("Entry outside the target folder: %1").arg(stored));
            return;
        }
        if (relative->isEmpty())
            continue;
        plan.push_back({ i, *relative, isFolder });
        if (!isFolder) {
            FileList.append(base + *relative);
            ++FileCount;
        }
    }

    if (!QDir().mkpath(base)) {
        fail(QStringLiteral("Cannot create folder %1").arg(base));
        return;
    }
    const QString root = QFileInfo(base).canonicalFilePath();
    for (const Planned& entry : plan) {
        QString error;
        const QString parent = entry.isFolder ? entry.relative : pelm::folderOf(entry.relative);
        if (!makeFolderInside(root, base, parent, error)) {
            fail(error);
            return;
        }
        if (entry.isFolder)
            continue;
        // An entry replaces a link of its name instead of writing through it.
        const QString target = base + entry.relative;
        const QFileInfo existing(target);
        if (existing.isSymLink() && !QFile::remove(target)) {
            fail(QStringLiteral("Cannot replace %1").arg(target));
            return;
        }
        if (existing.isDir() && !existing.isSymLink()) {
            fail(QStringLiteral("Cannot write %1: a folder of that name exists").arg(target));
            return;
        }
        if (!Archiver->extractEntry(entry.index, target)) {
            fail(Archiver->errorText());
            return;
        }
    }
    Archiver->discard();
}
