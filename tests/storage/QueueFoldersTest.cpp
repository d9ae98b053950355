/*
 * Tests the folder-based message queues: messages added to the send queue become files named by
 * the fixture clock and a GUID, and GetSendQueue and GetProcessedQueue list them back.
 * SetQueueItemStatus moves a file between the folders for each delivery status, and
 * DeleteQueueItem removes it. Every key is a full path that must lie inside a queue folder. The
 * fixture swaps the store's MessagePump for a counter, so tests can check how often a listing
 * pumps events.
 */
#include "StoreFixture.h"

#include "core/PelmXMLMessage.h"
#include "storage/QueueFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

class QueueStore : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        writeDefaultGlobal();
        store = makeStore();
        // Replaces the pump so a listing counts calls instead of running the event loop; the last
        // test puts the real one back.
        store->MessagePump = [this] { ++pumped; };
    }

    static void fillMessage(PelmXMLMessage& message)
    {
        message.AddDevice("SITE", "Site", "DEV", "Device", "E1", "Z1", "X", 13, "SER");
        message.AddCount("SITE", "DEV", pelm::DateTime::encodeDateTime(2024, 3, 15, 10, 0),
            pelm::DateTime::encodeDateTime(2024, 3, 15, 10, 15), 4, 2, "", 0, 0);
    }

    // Folder for a delivery status inside the data folder; the keys below are this folder plus a
    // file name.
    QString queueFolder(int status) const { return pelm::QueueFolders::folderForStatus(dataPath(), status); }

    QStringList filesIn(const QString& folder) const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    std::unique_ptr<FileHandler> store;
    int pumped = 0;
};

}

TEST_F(QueueStore, RoundTripThroughTheDeliveryStates)
{
    PelmXMLMessage message;
    fillMessage(message);
    QString error;
    ASSERT_TRUE(store->AddToSendQueue(message, error));
    const QStringList queued = filesIn(queueFolder(1));
    ASSERT_EQ(queued.size(), 1);
    const QString name = queued.first();
    // "YYYY-MM-DD-HH-NN-SS " then the GUID in braces, upper case.
    EXPECT_TRUE(name.startsWith("2024-03-15-10-30-45 {")) << name.toStdString();
    EXPECT_TRUE(name.endsWith("}.pelmxml"));
    // The name equals its upper-cased form with only the extension in lower case, so the GUID's
    // hex letters are upper case.
    EXPECT_EQ(name, name.toUpper().replace(".PELMXML", ".pelmxml"));

    QueueItemList items;
    int errorCode = 0;
    EXPECT_EQ(store->GetSendQueue(items, 1, errorCode, error), 1);
    EXPECT_EQ(errorCode, 0);
    ASSERT_EQ(items.size(), 1u);
    // The key is the full path, folder plus name, and is what the later calls take.
    EXPECT_EQ(items[0].MessageKey, queueFolder(1) + name);
    EXPECT_EQ(items[0].MessageStatus, 1);
    EXPECT_EQ(items[0].Attempt, 1);
    // The timestamp is read back from the file name: the fixture clock's time when the message was
    // queued.
    EXPECT_DOUBLE_EQ(items[0].MessageTimeStamp, pelm::DateTime::encodeDateTime(2024, 3, 15, 10, 30, 45));
    const QString fileText = QString::fromLatin1(readFile(queueFolder(1) + name));
    // The file holds the message lines, each ended by CR LF, so joining them with CR LF and adding
    // one more gives the file text.
    EXPECT_EQ(items[0].Message.join("\r\n") + "\r\n", fileText);
    EXPECT_EQ(pumped, 1);

    // Queued -> delivered -> failed -> queued again; the file keeps its date on each move.
    const QDateTime written = QFileInfo(queueFolder(1) + name).lastModified();
    QString key = items[0].MessageKey;
    // Each move starts from the key the previous step produced, so the order matters; status 1 at
    // the end brings the file back to the folder it started in.
    for (const int status : { 2, 3, 1 }) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(store->SetQueueItemStatus(key, status, 1, 0, errorCode, error)) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(key));
        // The new key is the target folder plus the unchanged name.
        key = queueFolder(status) + name;
        EXPECT_TRUE(QFileInfo::exists(key));
        EXPECT_EQ(QFileInfo(key).lastModified(), written);
        QueueItemList listed;
        EXPECT_EQ(store->GetSendQueue(listed, status, errorCode, error), 1);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].MessageKey, key);
        EXPECT_EQ(listed[0].MessageStatus, status);
    }
    EXPECT_EQ(errorCode, 0);

    QueueItemClass item;
    item.MessageKey = key;
    ASSERT_TRUE(store->DeleteQueueItem(item, errorCode, error));
    EXPECT_FALSE(QFileInfo::exists(key));
    EXPECT_EQ(errorCode, 0);
    // Deleting it again fails with the key in the text.
    EXPECT_FALSE(store->DeleteQueueItem(item, errorCode, error));
    EXPECT_EQ(errorCode, 1);
    EXPECT_EQ(error, "Failed to delete " + key);
}

TEST_F(QueueStore, MoveFailuresKeepTheMessage)
{
    ASSERT_TRUE(QDir().mkpath(queueFolder(2)));
    const QString key = queueFolder(2) + "2024-03-15-10-00-00 {A}.pelmxml";
    ASSERT_TRUE(writeFile(key, "<Brindlecot/>\r\n"));
    QString error;
    int errorCode = 0;

    // Asking for the status the file already has fails and leaves the file in place.
    EXPECT_FALSE(store->SetQueueItemStatus(key, 2, 1, 0, errorCode, error));
    EXPECT_EQ(error, "No change in status requested: " + key);
    EXPECT_EQ(errorCode, 1);
    // The same folder spelt another way is still no change, and the file stays.
    const QString otherSpelling = dataPath() + "DeliveryQueue/./success//2024-03-15-10-00-00 {A}.pelmxml";
    error.clear();
    EXPECT_FALSE(store->SetQueueItemStatus(otherSpelling, 2, 1, 0, errorCode, error));
    EXPECT_EQ(error, "No change in status requested: " + otherSpelling);
    EXPECT_TRUE(QFileInfo::exists(key));

    // 0, 4 and -1 are not delivery statuses, so each fails with errorCode 1 and the file is not
    // moved.
    for (const int status : { 0, 4, -1 }) {
        errorCode = 0;
        EXPECT_FALSE(store->SetQueueItemStatus(key, status, 1, 0, errorCode, error));
        EXPECT_EQ(errorCode, 1);
        EXPECT_TRUE(QFileInfo::exists(key));
    }

    const QString missing = queueFolder(1) + "gone.pelmxml";
    // A source file that does not exist fails at the copy step, with the key in the message.
    EXPECT_FALSE(store->SetQueueItemStatus(missing, 3, 1, 0, errorCode, error));
    EXPECT_EQ(error, "Failed to copy queue file to new location: " + missing);
}

TEST_F(QueueStore, KeysOutsideTheQueueFoldersAreRefused)
{
    // A file beside the data folder and one in another store folder: neither may be moved or deleted.
    const QString outside = root() + "precious.pelmxml";
    ASSERT_TRUE(writeFile(outside, "keep"));
    ASSERT_TRUE(QDir().mkpath(dataPath() + "Clients"));
    const QString client = dataPath() + "Clients/C1.pelmclient";
    ASSERT_TRUE(writeFile(client, "keep"));
    ASSERT_TRUE(QDir().mkpath(queueFolder(2)));

    // Keys that lie beside the data folder or in another store folder, climb out through "..",
    // name a queue folder or its parent instead of a file, are relative, or are empty.
    const QString keys[] = {
        outside,
        client,
        queueFolder(1) + "../../precious.pelmxml",
        queueFolder(2) + "..",
        queueFolder(1),
        dataPath() + "DeliveryQueue/success/../../Clients/C1.pelmclient",
        "DeliveryQueue/relative.pelmxml",
        "",
    };
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        QString error;
        int errorCode = 0;
        EXPECT_FALSE(store->SetQueueItemStatus(key, 3, 1, 0, errorCode, error));
        EXPECT_EQ(errorCode, 1);
        EXPECT_TRUE(error.startsWith("Refused queue file outside the queue folders: ")) << error.toStdString();
        QueueItemClass item;
        item.MessageKey = key;
        errorCode = 0;
        error.clear();
        EXPECT_FALSE(store->DeleteQueueItem(item, errorCode, error));
        EXPECT_EQ(errorCode, 1);
        EXPECT_TRUE(error.startsWith("Refused queue file outside the queue folders: "));
    }
    EXPECT_EQ(readFile(outside), "keep");
    EXPECT_EQ(readFile(client), "keep");
    // Nothing was moved into the status 3 folder.
    EXPECT_TRUE(filesIn(queueFolder(3)).isEmpty());
}

TEST_F(QueueStore, KeptCopiesCarryTheClientAndListAsProcessed)
{
    PelmXMLMessage message;
    fillMessage(message);
    // Keeping the same message twice gives two files whose names differ before the client suffix.
    ASSERT_TRUE(store->KeepReceivedMessage("AIO:12:34", message));
    ASSERT_TRUE(store->KeepReceivedMessage("AIO:12:34", message));
    const QString folder = pelm::QueueFolders::receivedFolder(dataPath());
    const QStringList names = filesIn(folder);
    ASSERT_EQ(names.size(), 2);
    EXPECT_NE(names[0], names[1]);
    for (const QString& name : names)
        EXPECT_TRUE(name.endsWith("}[AIO_12_34].pelmxml")) << name.toStdString();

    // An id that would lead out of the folder keeps no copy.
    EXPECT_FALSE(store->KeepReceivedMessage("../evil", message));
    EXPECT_EQ(filesIn(folder).size(), 2);

    QueueItemList items;
    int errorCode = 0;
    QString error;
    // Status 7 is asked for, yet every kept copy is listed with status 1 and the time taken from
    // its name.
    EXPECT_EQ(store->GetProcessedQueue(items, 7, errorCode, error), 2);
    EXPECT_EQ(errorCode, 0);
    ASSERT_EQ(items.size(), 2u);
    for (const QueueItemClass& item : items) {
        EXPECT_EQ(item.MessageStatus, 1);
        EXPECT_DOUBLE_EQ(item.MessageTimeStamp, pelm::DateTime::encodeDateTime(2024, 3, 15, 10, 30, 45));
        EXPECT_TRUE(item.MessageKey.startsWith(folder));
        EXPECT_FALSE(item.Message.isEmpty());
    }
    // Two items listed and two pumps, just as one item gave one pump in the round trip.
    EXPECT_EQ(pumped, 2);

    // A kept copy may be deleted through its key.
    EXPECT_TRUE(store->DeleteQueueItem(items[0], errorCode, error));
    EXPECT_EQ(filesIn(folder).size(), 1);
}

TEST_F(QueueStore, NamesWithoutAQueueTime)
{
    struct Case {
        const char* name;
        bool sendKeeps;
        bool sendError;
        bool processedKeeps;
    };
    // The send listing keeps a long name it cannot read as a time but flags it with error 1, while
    // the processed listing drops it; names under 20 characters get the current time in both.
    const Case cases[] = {
        { "short.pelmxml", true, false, true }, // under 20 characters: current time, no error
        { "not-a-time-at-all-here.pelmxml", true, true, false },
        { "2024-02-30-10-00-00 {X}.pelmxml", true, true, false }, // no 30 February
        { "2023-12-31-23-59-58 {X}.PELMXML", true, false, true }, // the mask ignores letter case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are emptied and given only this case's file, so each listing sees exactly
        // one candidate.
        for (const QString& folder : { queueFolder(1), pelm::QueueFolders::receivedFolder(dataPath()) }) {
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(writeFile(folder + c.name, "<a/>\r\n"));
        }
        // A file without the queue extension is never listed, so the expected counts stay 0 or 1.
        ASSERT_TRUE(writeFile(queueFolder(1) + "ignored.txt", "x"));

        QueueItemList sent;
        int errorCode = 0;
        QString error;
        EXPECT_EQ(store->GetSendQueue(sent, 1, errorCode, error), c.sendKeeps ? 1 : 0);
        EXPECT_EQ(errorCode, c.sendError ? 1 : 0);
        if (c.sendError) {
            EXPECT_EQ(error, "Non-standard queue filename found");
        }
        if (!sent.empty() && QString(c.name).size() < 20) {
            // Short names take the fixture clock's current time as their timestamp.
            EXPECT_DOUBLE_EQ(sent[0].MessageTimeStamp, m_clock.now().value());
        }

        QueueItemList processed;
        errorCode = 0;
        error.clear();
        EXPECT_EQ(store->GetProcessedQueue(processed, 1, errorCode, error), c.processedKeeps ? 1 : 0);
        EXPECT_EQ(errorCode, c.processedKeeps ? 0 : 1);
        EXPECT_EQ(error.isEmpty(), c.processedKeeps);
    }
}

TEST_F(QueueStore, OtherStatusListsTheQueuedFolderAndMissingFoldersListNothing)
{
    QueueItemList items;
    int errorCode = 0;
    QString error;
    // Neither folder exists yet, which lists nothing and is not an error.
    EXPECT_EQ(store->GetSendQueue(items, 2, errorCode, error), 0);
    EXPECT_EQ(store->GetProcessedQueue(items, 1, errorCode, error), 0);
    EXPECT_EQ(errorCode, 0);

    PelmXMLMessage message;
    fillMessage(message);
    ASSERT_TRUE(store->AddToSendQueue(message, error));
    ASSERT_TRUE(store->AddToSendQueue(message, error));
    // An unknown status 9 lists the queued folder, and each item carries the status asked for.
    EXPECT_EQ(store->GetSendQueue(items, 9, errorCode, error), 2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].MessageStatus, 9);
    EXPECT_EQ(items[1].MessageStatus, 9);
    EXPECT_EQ(errorCode, 0);
}

TEST_F(QueueStore, TheDefaultPumpRunsPendingEventsDuringAListing)
{
    // processMessages runs pending Qt events, so the zero-delay timer set below fires during the
    // listing.
    store->MessagePump = pelm::processMessages;
    PelmXMLMessage message;
    fillMessage(message);
    QString error;
    ASSERT_TRUE(store->AddToSendQueue(message, error));
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    QueueItemList items;
    int errorCode = 0;
    EXPECT_EQ(store->GetSendQueue(items, 1, errorCode, error), 1);
    EXPECT_TRUE(ran);
}
