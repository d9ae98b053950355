#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace pelm {

// The message queue folders under the data path: "Queue" for kept copies of received messages and
// "DeliveryQueue" with "success" and "fail" for outgoing messages by status. Folder texts end with "/".
class QueueFolders {
public:
    static QString receivedFolder(const QString& dataPath);
    // The folder of a delivery status: 1 queued, 2 delivered, 3 failed; empty for any other status.
    static QString folderForStatus(const QString& dataPath, int status);
    // The folder a listing of the status reads: any status other than 2 or 3 lists the queued messages.
    static QString listingFolderForStatus(const QString& dataPath, int status);

    // A queue file name: the time "YYYY-MM-DD-HH-NN-SS ", a new upper-case GUID in braces, for a kept copy
    // "[" client id with ":" as "_" "]", then ".pelmxml".
    static QString newDeliveryFileName(DateTime time);
    static QString newReceivedFileName(DateTime time, const QString& clientId);
    // The time at the head of a queue file name of at least 20 characters; nothing when the head is not
    // a valid time.
    static std::optional<DateTime> timeFromName(const QString& fileName);

    // Queue keys come from callers; only a file directly inside one of the four queue folders may be moved
    // or deleted. On success normalisedPath holds the path to act on and folder the queue folder holding it.
    static bool isInsideQueueFolders(
        const QString& dataPath, const QString& key, QString& normalisedPath, QString& folder);
    // True when both texts name the same folder.
    static bool sameFolder(const QString& first, const QString& second);

    // Lines of a text file as the queue items keep them: CR LF, LF or CR end a line, and a line break at
    // the end starts no further line.
    static QStringList splitLines(const QString& text);
};

} // namespace pelm
