// Message queue folders: kept copies of received messages ("Queue") and the outgoing queue by status
// ("DeliveryQueue" with "success" and "fail"). A message's status is the folder that holds its file.
#include "storage/FileHandler.h"

#include "core/FileUtils.h"
#include "core/PelmXMLMessage.h"
#include "platform/AnsiText.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "storage/QueueFolders.h"

#include <QDir>
#include <QFile>
#include <optional>

namespace {

using pelm::QueueFolders;

// Lets the pump run after every file, also when the file's item failed.
class PumpAfterFile {
public:
    // Holds a reference to the caller's function, not a copy, so that function must outlive the
    // guard; in listQueue it is the caller's argument, which outlives every loop pass.
    explicit PumpAfterFile(const std::function<void()>& pump)
        : m_pump(pump)
    {
    }
    // Runs the pump when the guard leaves scope, which in listQueue is the end of each loop pass,
    // whether that pass ended normally, by continue or through a caught exception.
    ~PumpAfterFile()
    {
        // An empty function is skipped, because calling it would throw std::bad_function_call.
        if (!m_pump)
            return;
        // Anything the pump throws is swallowed, because an exception leaving a destructor would
        // end the program.
        try {
            m_pump();
        } catch (...) {
        }
    }
    PumpAfterFile(const PumpAfterFile&) = delete;
    PumpAfterFile& operator=(const PumpAfterFile&) = delete;

private:
    const std::function<void()>& m_pump;
};

// The queue files of a folder in name order, which is also the order of their queuing times.
QStringList queueFileNames(const QString& folder)
{
    QStringList names;
    const QDir dir(folder);
    // A missing folder is an empty queue, not an error.
    if (!dir.exists())
        return names;
    const QStringList entries = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& name : entries) {
        // Hidden files and files without the .pelmxml ending are skipped.
        if (!pelm::isHiddenName(name) && pelm::matchesMask(name, QStringLiteral("*.pelmxml")))
            names.append(name);
    }
    return names;
}

bool readQueueFileLines(const QString& path, QStringList& lines, QString& failure)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("Cannot open queue file %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll reports no failure of its own, so the file's error state is checked after it.
    if (file.error() != QFileDevice::NoError) {
        failure = QStringLiteral("Cannot read queue file %1: %2").arg(path, file.errorString());
        return false;
    }
    // The decoded text is split into lines, one string per line of the item's Message.
    lines = QueueFolders::splitLines(pelm::decodeTextWithBom(bytes));
    return true;
}

enum class ListingKind { Send, Processed };

// Appends the readable files of one folder to items and returns how many it added. Each failure
// overwrites the one before, so errorCode and errorText hold only the last failure, and they stay
// untouched when every file reads.
int listQueue(const QString& folder, int status, ListingKind kind, const std::function<void()>& pump,
    QueueItemList& items, int& errorCode, QString& errorText)
{
    int added = 0;
    const QStringList names = queueFileNames(folder);
    for (const QString& name : names) {
        // Declared inside the loop so the pump runs once after every file.
        PumpAfterFile pumpAfter(pump);
        try {
            QueueItemClass item;
            QString failure;
            // The folder is joined to the name without a separator, so it has to end with one.
            if (!readQueueFileLines(folder + name, item.Message, failure)) {
                errorCode = 1;
                errorText = failure;
                continue;
            }
            // Received messages are all listed with status 1, whatever status the caller asked
            // for.
            item.MessageStatus = kind == ListingKind::Send ? status : 1;
            item.MessageKey = folder + name;
            // A name shorter than 20 characters keeps the item's default time stamp and raises no
            // error.
            if (name.size() >= 20) {
                const std::optional<pelm::DateTime> time = QueueFolders::timeFromName(name);
                if (time) {
                    item.MessageTimeStamp = time->value();
                } else if (kind == ListingKind::Send) {
                    errorCode = 1;
                    errorText = QStringLiteral("Non-standard queue filename found");
                } else {
                    errorCode = 1;
                    errorText = QStringLiteral("Invalid queue time at the head of file name: ") + name;
                    continue;
                }
            }
            items.push_back(std::move(item));
            ++added;
        } catch (const std::exception& e) {
            errorCode = 1;
            errorText = QString::fromUtf8(e.what());
        } catch (...) {
            errorCode = 1;
            errorText = QStringLiteral("Unexpected failure reading queue file ") + name;
        }
    }
    return added;
}

}

bool FileHandler::AddToSendQueue(PelmXMLMessage& message, QString&)
{
    try {
        // New messages always go to the folder of status 1. The result of creating the folder is
        // not checked; a failed creation shows up as a failed save.
        const QString folder = QueueFolders::folderForStatus(RefreshDataPath(), 1);
        QDir().mkpath(folder);
        return message.SaveToFile(folder + QueueFolders::newDeliveryFileName(pelm::now()));
    } catch (...) {
        return false;
    }
}

bool FileHandler::KeepReceivedMessage(const QString& clientId, PelmXMLMessage& message)
{
    try {
        QString refused;
        // The client id becomes part of the file name, so an id that fails the path check is
        // refused before anything is written.
        if (!CheckPathId(clientId, QStringLiteral("client"), refused))
            return false;
        const QString folder = QueueFolders::receivedFolder(RefreshDataPath());
        QDir().mkpath(folder);
        return message.SaveToFile(folder + QueueFolders::newReceivedFileName(pelm::now(), clientId));
    } catch (...) {
        return false;
    }
}

namespace {

// A queue operation reports every failure through the caller's code and text; nothing escapes it.
template <typename Result, typename Operation>
Result guardedQueueOperation(Result failed, int& errorCode, QString& errorText, const Operation& operation)
{
    // The failed value is returned only after an exception; a normal return passes the operation's
    // own result through.
    try {
        return operation();
    } catch (const std::exception& e) {
        errorCode = 1;
        errorText = QString::fromUtf8(e.what());
    } catch (...) {
        errorCode = 1;
        errorText = QStringLiteral("Unexpected failure in the message queue");
    }
    return failed;
}

// Sets both outputs and yields false, so a lambda can fail in one return statement.
bool queueFailure(int& errorCode, QString& errorText, const QString& text)
{
    errorCode = 1;
    errorText = text;
    return false;
}

}

int FileHandler::GetSendQueue(QueueItemList& items, int status, int& errorCode, QString& errorText)
{
    // Returns the number of listed items, or 0 when the listing threw.
    return guardedQueueOperation(0, errorCode, errorText, [&] {
        const QString folder = QueueFolders::listingFolderForStatus(RefreshDataPath(), status);
        return listQueue(folder, status, ListingKind::Send, MessagePump, items, errorCode, errorText);
    });
}

int FileHandler::GetProcessedQueue(QueueItemList& items, int, int& errorCode, QString& errorText)
{
    // The status argument is ignored, and the received folder is always the one listed.
    return guardedQueueOperation(0, errorCode, errorText, [&] {
        const QString folder = QueueFolders::receivedFolder(RefreshDataPath());
        return listQueue(folder, 1, ListingKind::Processed, MessagePump, items, errorCode, errorText);
    });
}

bool FileHandler::SetQueueItemStatus(
    const QString& messageKey, int newStatus, int, double, int& errorCode, QString& errorText)
{
    // A status change is a move between folders, done as a copy followed by a delete.
    return guardedQueueOperation(false, errorCode, errorText, [&] {
        const QString dataPath = RefreshDataPath();
        const QString targetFolder = QueueFolders::folderForStatus(dataPath, newStatus);
        // An unknown status comes back as an empty folder.
        if (targetFolder.isEmpty())
            return queueFailure(errorCode, errorText,
                QStringLiteral("Unknown queue status %1 requested: ").arg(newStatus) + messageKey);
        QString source, sourceFolder;
        // The key is resolved to a file and its folder, and only keys inside the queue folders
        // pass.
        if (!QueueFolders::isInsideQueueFolders(dataPath, messageKey, source, sourceFolder))
            return queueFailure(
                errorCode, errorText, QStringLiteral("Refused queue file outside the queue folders: ") + messageKey);
        QDir().mkpath(targetFolder);
        // The same file reached through another spelling of its folder is no move either: copying it onto
        // itself and then deleting "the old place" would lose the message.
        if (QueueFolders::sameFolder(sourceFolder, targetFolder))
            return queueFailure(errorCode, errorText, QStringLiteral("No change in status requested: ") + messageKey);
        // The file keeps its name, so the queue time read from the name survives the move.
        if (!CopyFileKeepDate(source, targetFolder + pelm::fileNameOf(source)))
            return queueFailure(
                errorCode, errorText, QStringLiteral("Failed to copy queue file to new location: ") + messageKey);
        // If the delete fails the copy stays in the target, so the message is then in both
        // folders.
        if (!QFile::remove(source))
            return queueFailure(errorCode, errorText, QStringLiteral("Failed to delete queued file: ") + messageKey);
        return true;
    });
}

bool FileHandler::DeleteQueueItem(QueueItemClass& item, int& errorCode, QString& errorText)
{
    return guardedQueueOperation(false, errorCode, errorText, [&] {
        QString path, folder;
        // The same confinement as for status changes keeps deletes inside the queue folders.
        if (!QueueFolders::isInsideQueueFolders(RefreshDataPath(), item.MessageKey, path, folder))
            return queueFailure(errorCode, errorText,
                QStringLiteral("Refused queue file outside the queue folders: ") + item.MessageKey);
        if (!QFile::remove(path))
            return queueFailure(errorCode, errorText, QStringLiteral("Failed to delete ") + item.MessageKey);
        return true;
    });
}
