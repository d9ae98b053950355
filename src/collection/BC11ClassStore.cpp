// The import engine's second half: pending records to the storage, count files into their archives.

#include "collection/BC11Class.h"

#include "collection/TZipThread.h"
#include "collection/ZipArchive.h"
#include "core/FileUtils.h"
#include "core/NameTables.h"
#include "core/PelmXMLMessage.h"
#include "platform/Clock.h"
#include "platform/OpenUploads.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "storagefactory/StorageFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Event code of every log entry this engine adds through writeEvent; the sub-codes passed with it
// tell the entries apart.
constexpr int EventCode = 701;
// Device type given to AddDevice in every message built from a count file.
constexpr int CountFileDeviceType = 30;
// 1899-12-31 00:00 and 2099-01-01 00:00: the first values of the latest end and the earliest start.
const pelm::DateTime NoDate(1.0);
const pelm::DateTime FarFuture = pelm::DateTime::encodeDate(2099, 1, 1);

// Renders a stored time value for the text of the chunk event that sendCounts writes before each
// store.
QString stampText(double value) { return pelm::DateTime(value).format(QStringLiteral("yyyy-mm-dd hh:nn:ss")); }

// Version text of the running program file, or of an empty path when no application object exists.
// It goes into each message header and each client registration.
QString programVersion()
{
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return GetFileVersionText(path);
}

// One character of the text as a string, or empty past its end. A zone ID of "A" therefore gives
// the primary zone "A" and an empty secondary zone, with no read beyond the text.
QString charAt(const QString& text, int index) { return index < text.size() ? text.mid(index, 1) : QString(); }

// Compares two times at millisecond resolution, so values that differ only below a millisecond
// count as equal and neither is later.
bool later(double a, double b)
{
    return pelm::toMilliseconds(pelm::DateTime(a)) > pelm::toMilliseconds(pelm::DateTime(b));
}

// True when the direction read the file, either as one of its source files or as its current file
// name in local form.
bool refersTo(const BC11ItemClass& direction, const QString& path)
{
    return direction.SourceFiles.Contains(path) || pelm::toLocalPath(direction.FileName) == path;
}

} // namespace

// Adds an entry to the storage's event log under this engine's session. Without a storage the
// event is dropped.
void BC11Class::writeEvent(int level, int subCode, const QString& message)
{
    if (Storage)
        Storage->AddEventLogEntry(EventCode, level, subCode, message, SessionID);
}

// Builds one entry for each direction of the same counter, matching site and device IDs
// case-blind. Each direction of a counter thus appears with its own in and out columns.
FileDeviceList BC11Class::deviceListOf(const BC11ItemClass& direction) const
{
    FileDeviceList devices;
    const QString site = pelm::upperFull(direction.BC11SiteID);
    const QString device = pelm::upperFull(direction.BC11DeviceID);
    for (const auto& other : Directions) {
        if (pelm::upperFull(other->BC11SiteID) != site || pelm::upperFull(other->BC11DeviceID) != device)
            continue;
        FileDeviceClass entry;
        entry.SiteID = pelm::upperFull(other->PelmSiteID);
        entry.SiteName = other->PelmSiteName;
        entry.DeviceName = other->PelmEntranceName;
        entry.InColumn = other->BC11InCol;
        entry.OutColumn = other->BC11OutCol;
        const QString& id = other->PelmDeviceID;
        // A six-character ID carries its link and zones. For "AB12CD" the link is "12", the
        // primary zone "C" and the secondary zone "D", each upper-cased.
        if (id.size() == 6) {
            entry.DeviceID = id;
            entry.LinkID = pelm::upperFull(id.mid(2, 2));
            entry.PrimaryZone = pelm::upperFull(id.mid(4, 1));
            entry.SecondaryZone = pelm::upperFull(id.mid(5, 1));
        } else if (!id.isEmpty()) {
            entry.DeviceID = id;
            entry.LinkID = id;
            if (other->PelmZoneID.size() == 2) {
                entry.PrimaryZone = other->PelmZoneID.mid(0, 1);
                entry.SecondaryZone = other->PelmZoneID.mid(1, 1);
            } else {
                entry.PrimaryZone = QStringLiteral("A");
                entry.SecondaryZone = QStringLiteral("X");
            }
        }
        // Every entry starts with no client serial, the earliest last count time and zero last
        // totals.
        entry.ClientSerial.clear();
        entry.LastCountDt = 1.0;
        entry.LastIn = 0;
        entry.LastOut = 0;
        devices.push_back(entry);
    }
    return devices;
}

// Outside its schedule, unless forced, the direction is skipped and true is answered with its
// records still pending. An exception leaves its text in errorText and still answers true.
bool BC11Class::ProcessDevice(BC11ItemClass& direction, bool force, int recordsPerMessage, QString& errorText)
{
    try {
        if (!force && !InIPSchedule(direction.LocalIPSchedule, pelm::now()))
            return true;
        bool allStored = false;
        if (!sendCounts(direction, recordsPerMessage, errorText, allStored))
            return false;
        // A file whose counts were stored in part stays for the next pass, which stores them all again.
        if (allStored && !direction.FileName.isEmpty())
            archiveCountFile(direction, pelm::toLocalPath(direction.FileName), errorText, false);
    } catch (const std::exception& e) {
        errorText = QString::fromUtf8(e.what());
    }
    return true;
}

// Outward form of sendCounts, which archives the source files itself once every chunk is stored.
// An exception marks the direction failed, so the files it read stay in place.
bool BC11Class::SendCounts(BC11ItemClass& direction, int recordsPerMessage, QString& errorText)
{
    bool allStored = false;
    try {
        return sendCounts(direction, recordsPerMessage, errorText, allStored);
    } catch (const std::exception& e) {
        errorText = QString::fromUtf8(e.what());
        markDirectionFailed(direction);
        return false;
    }
}

// Keeps every file the direction read, its source files and its current file, from being archived
// for this engine's life. It also withdraws the direction from the stored set, so archiveCountFile
// again waits on it for shared files.
void BC11Class::markDirectionFailed(const BC11ItemClass& direction)
{
    for (const QString& path : direction.SourceFiles)
        m_keptFiles.insert(path);
    if (!direction.FileName.isEmpty())
        m_keptFiles.insert(pelm::toLocalPath(direction.FileName));
    m_storedDirections.remove(&direction);
}

// Splits the pending records into chunks and builds one message per chunk with header, device and
// counts. It registers the client, hands the message to the storage and turns the status into the
// archive decision. Source files go to archiveCountFile only when all of this succeeds.
bool BC11Class::sendCounts(BC11ItemClass& direction, int recordsPerMessage, QString& errorText, bool& allStored)
{
    // A zero or negative chunk size is taken as one record per message.
    const int perMessage = std::max(1, recordsPerMessage);
    auto& pending = direction.PendingCounts;
    // result turns true once any message is stored, and archiving turns true once some status lets
    // the files go. allStored falls on any failed chunk.
    bool result = false;
    bool archiving = false;
    allStored = true;

    // With nothing pending, the call succeeds and the source files may be archived.
    if (pending.empty()) {
        result = true;
        archiving = true;
    } else {
        // When the last two records adjoin, the last one's length becomes the default interval. A
        // record ending 10:15 followed by one from 10:15 to 10:30 gives 900 seconds; lengths
        // outside 60 to 3600 seconds are ignored.
        if (pending.size() >= 2) {
            const auto& a = pending[pending.size() - 2];
            const auto& b = pending.back();
            if (pelm::toMilliseconds(pelm::DateTime(a.EndDateTime))
                == pelm::toMilliseconds(pelm::DateTime(b.StartDateTime))) {
                const int64_t seconds = (pelm::toMilliseconds(pelm::DateTime(b.EndDateTime))
                                            - pelm::toMilliseconds(pelm::DateTime(a.EndDateTime)))
                    / 1000;
                if (seconds >= 60 && seconds <= 3600)
                    direction.DefaultDataIntervalSecs = int(seconds);
            }
        }

        // Client, site and device IDs are upper-cased once and reused for every chunk and for the
        // registration.
        const QString clientId = pelm::upperFull(direction.UniqueID);
        const QString siteId = pelm::upperFull(direction.PelmSiteID);
        const QString deviceId = pelm::upperFull(direction.PelmDeviceID);
        const QString version = programVersion();
        double latestEnd = NoDate;
        QString storeError;
        const int count = int(pending.size());
        // The counter's device list is the same for every chunk.
        FileDeviceList devices;
        bool devicesListed = false;

        // Runs count / perMessage + 1 times. For 10 records at 5 per message it runs three times,
        // and the third chunk is empty, keeps chunkEnd at NoDate and is skipped.
        for (int chunk = 0; chunk < count / perMessage + 1; ++chunk) {
            PelmXMLMessage message;
            // Each message's session text is the current time to the second, then the site and
            // device IDs as configured, not upper-cased.
            const QString session = pelm::now().format(QStringLiteral("yyyymmddhhnnss")) + QLatin1Char('-')
                + direction.PelmSiteID + QLatin1Char('-') + direction.PelmDeviceID;
            message.SetHeader(clientId, version, direction.BC11SerialNumber, ClientType::OptexAIO,
                ClientTypeToString(ClientType::OptexAIO), session);
            message.AddDevice(siteId, direction.PelmSiteName, deviceId, direction.PelmEntranceName, deviceId,
                pelm::upperFull(charAt(direction.PelmZoneID, 0)), pelm::upperFull(charAt(direction.PelmZoneID, 1)),
                CountFileDeviceType, direction.BC11SerialNumber);

            // The bounds start at the far ends, so the first record sets both of them.
            double chunkStart = FarFuture;
            double chunkEnd = NoDate;
            for (int j = chunk * perMessage; j < (chunk + 1) * perMessage && j < count; ++j) {
                const auto& record = pending[size_t(j)];
                message.AddCount(siteId, deviceId, record.StartDateTime, record.EndDateTime, record.ins(),
                    record.outs(), QStringLiteral("0"), 0, pelm::now());
                if (later(chunkStart, record.StartDateTime))
                    chunkStart = record.StartDateTime;
                if (later(record.EndDateTime, chunkEnd))
                    chunkEnd = record.EndDateTime;
                if (later(record.EndDateTime, latestEnd))
                    latestEnd = record.EndDateTime;
            }
            // An empty chunk, or one whose ends all lie at or before NoDate, is neither reported
            // nor stored.
            if (!later(chunkEnd, NoDate))
                continue;

            writeEvent(0, 1042, stampText(chunkStart) + QLatin1Char('|') + stampText(chunkEnd));

            bool registered = false;
            bool authorised = false;
            bool blacklisted = false;
            // Only the file store registers the client and receives the device list. With any
            // other handler kind, or no storage, registered stays false and the chunk is reported
            // as not registered.
            if (HandlerKind == StorageFactory::FileStore && Storage) {
                registered = Storage->RegisterMessageClient(ClientType::OptexAIO, version, clientId,
                    direction.BC11SerialNumber, QString(),
                    pelm::upperFull(direction.BC11SiteID) + QLatin1Char(' ') + pelm::upperFull(direction.BC11DeviceID),
                    0, 0, true, 0, authorised, blacklisted, storeError);
                // The device list is built at the first chunk that gets this far and is set again
                // for every later chunk.
                if (!devicesListed) {
                    devices = deviceListOf(direction);
                    devicesListed = true;
                }
                Storage->SetDevices(clientId, devices);
            }

            if (!registered) {
                errorText
                    = QStringLiteral("Failed to register client. ") + clientId + QStringLiteral(". ") + storeError;
                writeEvent(2, 1061, errorText);
                allStored = false;
                continue;
            }

            // Unauthorised and blacklisted clients are only logged. The message is still handed to
            // the storage, and its status decides what happens.
            if (!authorised) {
                errorText = QStringLiteral("Client: ") + clientId + QStringLiteral(" is not authorised.");
                writeEvent(2, 1030, errorText);
            }
            if (blacklisted) {
                errorText = QStringLiteral("Client: ") + clientId + QStringLiteral(" is blacklisted.");
                writeEvent(2, 1030, errorText);
            }

            int status = -1;
            QString messageError;
            const bool stored = Storage->ProcessXMLMessage(clientId, message, status, messageError);
            if (!stored) {
                storeError = messageError;
                writeEvent(2, 1061, messageError);
                errorText = QStringLiteral("Failed to write flow items to db. ") + messageError;
                allStored = false;
                continue;
            }

            // At least one message was taken, so the call answers true. errorText holds the status
            // text of the last stored chunk.
            result = true;
            errorText = MessageStatusToString(status);
            // Statuses 1, 2 and 4 let the files be archived, while 0, 3 and unknown statuses keep
            // them. latestEnd covers every chunk built so far, so the last data date advances
            // chunk by chunk.
            switch (status) {
            case 0:
                writeEvent(0, 1061, QStringLiteral("Incomplete"));
                allStored = false;
                break;
            case 1:
                writeEvent(0, 1058, QStringLiteral("Queued"));
                // A queued message saves the new last data date and passes it to the storage. A
                // processed one saves it only for a direction not yet stored in the settings file.
                if (later(latestEnd, direction.LastDataDate)) {
                    direction.LastDataDate = pelm::DateTime(latestEnd);
                    SaveDevice(direction);
                    Storage->SetLastDataStamp(direction.UniqueID, direction.LastDataDate);
                }
                archiving = true;
                break;
            case 2:
                writeEvent(0, 1060, QStringLiteral("Processed"));
                if (later(latestEnd, direction.LastDataDate)) {
                    direction.LastDataDate = pelm::DateTime(latestEnd);
                    if (!direction.Stored)
                        SaveDevice(direction);
                }
                archiving = true;
                break;
            case 3:
                writeEvent(0, 1061, QStringLiteral("Fail"));
                allStored = false;
                break;
            case 4:
                writeEvent(0, 1062, QStringLiteral("Not Authorised"));
                archiving = true;
                break;
            default:
                errorText.clear();
                allStored = false;
                break;
            }
        }
    }

    // Only when every chunk was taken by the store may the files go: a file holding counts that the
    // store did not take stays for the next pass.
    allStored = allStored && archiving;
    if (!allStored) {
        markDirectionFailed(direction);
        return result;
    }
    // Once marked stored, the direction no longer holds back files it shares with the counter's
    // other directions.
    m_storedDirections.insert(&direction);
    for (const QString& path : direction.SourceFiles)
        archiveCountFile(direction, path, errorText, true);
    return result;
}

void BC11Class::archiveCountFile(
    const BC11ItemClass& direction, const QString& path, QString& errorText, bool reportFailure)
{
    // A file that some direction failed to store stays in its folder for the rest of this engine's
    // life.
    if (m_keptFiles.contains(path))
        return;
    // Another direction of the counter still has to store its counts from the file; the file goes when
    // the last of them has stored.
    for (const auto& other : Directions) {
        // Only another direction that still has records pending and is not yet stored can hold the
        // file back.
        if (other.get() == &direction || other->PendingCounts.empty() || m_storedDirections.contains(other.get()))
            continue;
        if (refersTo(*other, path))
            return;
    }
    // Its open last line still waits in it: the file stays, its complete lines are stored.
    if (m_openLineFiles.contains(path)) {
        // Noted so that ArchiveQueuedFiles hands the file, as it was read, to the process-wide
        // table.
        m_openLineStored.insert(path);
        return;
    }
    // In a batch pass the file only joins its archive's queue. A failure is reported if any
    // direction asked for a report.
    if (BatchPass) {
        bool& report = m_archiveQueue[ArchivePathFor(path)][path];
        report = report || reportFailure;
        return;
    }
    const QString folder = pelm::folderOf(path);
    const QString name = pelm::fileNameOf(path);
    // Outside a batch the file is archived alone and then removed only when it is unchanged since
    // this engine read it. A file this engine never read has no signature to compare.
    if (ArchiveFile(ArchivePathFor(path), folder, name, errorText)) {
        const auto read = m_readFiles.constFind(path);
        removeIfAsRead(path, read == m_readFiles.constEnd() ? nullptr : &read.value());
    } else if (reportFailure) {
        writeEvent(2, 1061, errorText);
    }
}

// Runs the zip worker and waits for it, so the archive is finished when this returns. A non-zero
// result code passes the worker's error text on.
bool BC11Class::ArchiveFile(const QString& archivePath, const QString& folder, const QString& mask, QString& errorText)
{
    try {
        TZipThread worker(1, archivePath, pelm::includeTrailingDelimiter(folder), mask);
        worker.WaitUntilFinished();
        if (worker.ResultCode != 0) {
            errorText = worker.ErrorText;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        errorText = QString::fromUtf8(e.what());
        return false;
    }
}

// Takes device, inode, size and the change and modification times in nanoseconds from an open
// descriptor. Anything but a regular file fails, so a folder or pipe is never taken for a count
// file.
bool BC11Class::signatureOf(int fd, ReadSignature& signature)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    signature.device = quint64(st.st_dev);
    signature.inode = quint64(st.st_ino);
    signature.size = qint64(st.st_size);
    signature.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    signature.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

// Opens without blocking and without taking a terminal as controlling terminal, so a special file
// cannot stall the call. The descriptor is closed before the answer is returned.
bool BC11Class::signatureOf(const QString& path, ReadSignature& signature)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    const bool ok = signatureOf(fd, signature);
    ::close(fd);
    return ok;
}

namespace {

// Guards the process-wide table of stored open-line files, which engines on other threads share.
QMutex openLineMutex;

} // namespace

// A function-local static: one table for the whole process, built on first use.
QHash<QString, BC11Class::ReadSignature>& BC11Class::storedOpenLineFiles()
{
    static QHash<QString, ReadSignature> files;
    return files;
}

// True only when the path was remembered with exactly this signature. Any change of size, times,
// device or inode calls for a fresh read.
bool BC11Class::openLineFileStored(const QString& path, const ReadSignature& signature)
{
    const QMutexLocker lock(&openLineMutex);
    const auto found = storedOpenLineFiles().constFind(path);
    return found != storedOpenLineFiles().constEnd() && found.value() == signature;
}

void BC11Class::rememberOpenLineFileStored(const QString& path, const ReadSignature& signature)
{
    const QMutexLocker lock(&openLineMutex);
    auto& files = storedOpenLineFiles();
    // Files that left their folder some other way are forgotten now and then.
    if (files.size() >= 1024) {
        for (auto it = files.begin(); it != files.end();)
            it = QFileInfo::exists(it.key()) ? std::next(it) : files.erase(it);
    }
    files.insert(path, signature);
}

void BC11Class::forgetOpenLineFile(const QString& path)
{
    const QMutexLocker lock(&openLineMutex);
    storedOpenLineFiles().remove(path);
}

// Hands the open-line files whose complete lines every direction stored to the process table,
// unless a direction failed on them or this engine never read them. The set is emptied either way.
void BC11Class::rememberStoredOpenLineFiles()
{
    // As read, not as they are now: a file written to since holds lines that were never read.
    for (const QString& path : std::as_const(m_openLineStored)) {
        const auto read = m_readFiles.constFind(path);
        if (!m_keptFiles.contains(path) && read != m_readFiles.constEnd())
            rememberOpenLineFileStored(path, read.value());
    }
    m_openLineStored.clear();
}

bool BC11Class::removeIfAsRead(const QString& path, const ReadSignature* read)
{
    // A re-send of the file that begins at this moment, or one written since it was read, must not lose its file
    // to the removal: its lines were never read.
    return pelm::OpenUploads::removeUnlessOpen(path, [&path, read] {
        // Without a read signature the check answers true. With one, it answers true only while
        // the file still has exactly that signature.
        ReadSignature now;
        return !read || (signatureOf(path, now) && now == *read);
    });
}

int BC11Class::ArchiveQueuedFiles(QString& errorText)
{
    // A file as it is now, taken only while it is the one whose counts were stored: a file written to
    // since then holds counts that were never read.
    struct Taken {
        QString path;
        bool report;
        QByteArray bytes;
        ReadSignature signature;
    };
    struct Batch {
        QString archivePath;
        std::vector<Taken> files;
        QString error; // empty while the archive is sound
    };
    // Open-line files go to the process table first, whatever then happens to the archives.
    rememberStoredOpenLineFiles();
    std::vector<Batch> batches;
    // The queue is taken whole and left empty, so a file whose archive fails here stays in its
    // folder until a later pass queues it again.
    const auto queue = std::move(m_archiveQueue);
    m_archiveQueue.clear();
    for (const auto& [archivePath, files] : queue) {
        Batch batch { archivePath, {}, {} };
        for (const auto& [path, report] : files) {
            // Files that are kept, never read by this engine or in use elsewhere are skipped and
            // stay in their folder.
            if (m_keptFiles.contains(path))
                continue;
            const auto read = m_readFiles.constFind(path);
            if (read == m_readFiles.constEnd() || IsFileInUse(path))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            Taken entry { path, report, {}, {} };
            // The signature comes from the same open handle as the bytes and must equal the one
            // taken at the read. Otherwise the file changed since its counts were read.
            if (!signatureOf(file.handle(), entry.signature) || !(entry.signature == read.value()))
                continue;
            entry.bytes = file.readAll();
            // A byte count that differs from the stat size means the file changed during the read,
            // so it is skipped.
            if (entry.bytes.size() != entry.signature.size)
                continue;
            batch.files.push_back(std::move(entry));
        }
        if (batch.files.empty())
            continue;

        // Each archive is rewritten once with all of its files.
        try {
            const QString archiveFolder = pelm::folderOf(archivePath);
            if (!archiveFolder.isEmpty())
                QDir().mkpath(archiveFolder);
            ZipArchive archive;
            // Stops at the first failed open or add. The archive's error text then becomes the
            // batch's error, and no file of that batch is removed.
            bool written = archive.openForUpdate(archivePath);
            for (const Taken& entry : batch.files) {
                if (!written)
                    break;
                // Each entry takes the file's modification time in whole seconds.
                written = archive.addBytes(
                    entry.bytes, pelm::fileNameOf(entry.path), entry.signature.modifiedNs / 1000000000);
            }
            written = written && archive.close();
            if (!written)
                batch.error = archive.errorText();
        } catch (const std::exception& e) {
            batch.error = QString::fromUtf8(e.what());
        }
        // The bytes are freed once the archive is written, so only the current archive's files are
        // held in memory.
        for (Taken& entry : batch.files)
            entry.bytes = QByteArray();
        batches.push_back(std::move(batch));
    }

    // Every archive, then every folder holding their new names, on the disk; one folder sync serves all
    // the archives of a folder.
    std::map<QString, QString> folders; // folder -> its sync error
    for (Batch& batch : batches) {
        // Each archive that was written and reached the disk adds its folder once. A sync failure
        // stays as the batch's error.
        if (batch.error.isEmpty() && ZipArchive::syncToDisk(batch.archivePath, batch.error))
            folders.emplace(pelm::folderOf(batch.archivePath), QString());
    }
    // Each folder is synced once, and its error is stored for every batch that writes into it.
    for (auto& [folder, error] : folders)
        ZipArchive::syncToDisk(folder, error);

    int archived = 0;
    for (Batch& batch : batches) {
        // A batch whose archive synced takes its folder's sync error, if there was one.
        if (batch.error.isEmpty())
            batch.error = folders[pelm::folderOf(batch.archivePath)];
        // A failed batch removes none of its files. errorText keeps the last failure, and each
        // file that asked for a report writes one event.
        if (!batch.error.isEmpty()) {
            errorText = batch.error;
            for (const Taken& entry : batch.files) {
                if (entry.report)
                    writeEvent(2, 1061, batch.error);
            }
            continue;
        }
        // The archive holds the files and is on the disk: each file goes unless it changed meanwhile.
        for (const Taken& entry : batch.files) {
            // A removed file leaves the read table, so a later file of the same name counts as a
            // new read. The answer counts only removed files.
            if (removeIfAsRead(entry.path, &entry.signature)) {
                m_readFiles.remove(entry.path);
                ++archived;
            }
        }
    }
    return archived;
}
