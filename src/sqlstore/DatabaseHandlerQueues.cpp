// The outgoing and received message queues kept in the database.
#include "sqlstore/DatabaseHandler.h"
#include "sqlstore/SqlStoreFields.h"

using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbValue;

namespace {

// The timeout passed to NewCommand for both queue reads and for the bulk processing call.
constexpr int QueueReadTimeout = 120;
// The timeout for the single-message status change and delete.
constexpr int QueueChangeTimeout = 30;

enum class QueueKind { Send, Processed };

} // namespace

// Both queues read alike; the send queue may carry attempt columns, and only its reader gives up the
// connection when the call itself failed.
static int ReadQueue(
    DatabaseHandler& store, QueueKind kind, QueueItemList& items, int status, int& errorCode, QString& errorText)
{
    // Answers 0 with nothing read when no connection can be had; errorText then holds whatever
    // EnsureConnected put there.
    if (!store.EnsureConnected(errorText))
        return 0;
    const bool send = kind == QueueKind::Send;
    // Declared outside the try so a failure can report how far reading got: a throw on row k
    // answers k. The list then holds the rows before k, plus row k itself if the throw came after
    // it was appended.
    int rowNumber = 0;
    // Set once the procedure has returned its rows, so a later failure keeps the connection.
    bool opened = false;
    try {
        auto command = DatabaseHandler::NewCommand(store.MainConnection, DbCommandKind::StoredProcedure,
            send ? QStringLiteral("SendMessageQueueGet") : QStringLiteral("ProcessedMessageQueueGet"),
            QueueReadTimeout);
        DatabaseHandler::AddInteger(*command, QStringLiteral("@int_MessageStatus"), status);
        DatabaseHandler::AddErrorParameters(*command, errorText, DbDirection::InputOutput);
        pelm::DbRecordSet& rows = command->open();
        opened = true;
        // errorText is replaced by what CodeMessageText builds from the command, which is also
        // handed errorCode; this happens on success too.
        errorText = DatabaseHandler::CodeMessageText(*command, errorCode);
        // Checked once for the whole set. A send queue lacking either column leaves Attempt and
        // LastAttemptTime at their defaults on every item, and the processed queue never reads
        // them.
        const bool hasAttempts
            = send && rows.hasField(QStringLiteral("Attempt")) && rows.hasField(QStringLiteral("LastAttemptTime"));
        const int count = rows.recordCount();
        // Counted from 1 so rowNumber reports the row reached, while moveTo takes 0-based
        // positions.
        for (rowNumber = 1; rowNumber <= count; ++rowNumber) {
            rows.moveTo(rowNumber - 1);
            items.emplace_back();
            QueueItemClass& item = items.back();
            item.Message << sqlstore::textOrEmpty(rows, QStringLiteral("Message"));
            item.MessageStatus = rows.field(QStringLiteral("MessageStatus")).asInt();
            item.MessageTimeStamp = rows.field(QStringLiteral("MessageTimeStamp")).asDateTime();
            // The integer key is kept as text; SetQueueItemStatus and DeleteQueueItem turn it back
            // with keyFromText.
            item.MessageKey = QString::number(rows.field(QStringLiteral("MessageKey")).asInt());
            if (hasAttempts) {
                item.Attempt = rows.field(QStringLiteral("Attempt")).asInt();
                item.LastAttemptTime = rows.field(QStringLiteral("LastAttemptTime")).asDateTime();
            }
        }
        // Answers count + 1, so an empty queue answers 1 and three rows answer 4; a success never
        // answers 0.
        return count + 1;
    } catch (const DbError& e) {
        errorText = e.message();
        // Set to -1 for both queues, overriding any code CodeMessageText already gave.
        errorCode = -1;
        // Only a send-queue call that failed before returning rows drops the connection. A
        // processed-queue failure, or a failure while walking rows, leaves it open.
        if (send && !opened)
            store.DropConnection(errorText);
    }
    return rowNumber;
}

int DatabaseHandler::GetSendQueue(QueueItemList& items, int status, int& errorCode, QString& errorText)
{
    return ReadQueue(*this, QueueKind::Send, items, status, errorCode, errorText);
}

int DatabaseHandler::GetProcessedQueue(QueueItemList& items, int status, int& errorCode, QString& errorText)
{
    return ReadQueue(*this, QueueKind::Processed, items, status, errorCode, errorText);
}

bool DatabaseHandler::SetQueueItemStatus(
    const QString& messageKey, int newStatus, int attemptNumber, double attemptTime, int& errorCode, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure,
            QStringLiteral("SendMessageUpdateStatus"), QueueChangeTimeout);
        // keyFromText turns the text key that ReadQueue produced back into the integer the
        // procedure takes.
        AddInteger(*command, QStringLiteral("@int_MessageKey"), sqlstore::keyFromText(messageKey));
        AddInteger(*command, QStringLiteral("@int_MessageStatus"), newStatus);
        AddInteger(*command, QStringLiteral("@int_AttemptNumber"), attemptNumber);
        AddDateTime(*command, QStringLiteral("@dt_AttemptTime"), attemptTime);
        AddErrorParameters(*command, errorText, DbDirection::InputOutput);
        command->execute();
        // True once the procedure ran. The error outputs bound above are not read back, unlike
        // ReadQueue's CodeMessageText step.
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText, &errorCode);
    }
    return false;
}

bool DatabaseHandler::DeleteQueueItem(QueueItemClass& item, int& errorCode, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure,
            QStringLiteral("SendMessageQueueDelete"), QueueChangeTimeout);
        // Only the key is used; the item is not changed or removed from any list.
        AddInteger(*command, QStringLiteral("@int_MessageKey"), sqlstore::keyFromText(item.MessageKey));
        AddErrorParameters(*command, errorText, DbDirection::InputOutput);
        command->execute();
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText, &errorCode);
    }
    return false;
}

bool DatabaseHandler::ProcessQueuedMessages(QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure,
            QStringLiteral("ProcessedMessageQueueProcess"), QueueReadTimeout);
        // NULL: the received messages of every client.
        AddInteger(*command, QStringLiteral("@int_PhysicalDeviceClientKey"), DbValue());
        // No error parameters are bound for this procedure, so only a thrown DbError reports
        // failure.
        command->execute();
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    }
    return false;
}
