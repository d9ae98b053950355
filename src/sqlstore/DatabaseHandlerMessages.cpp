// Incoming data messages, the send queue, the registration of counter clients with their authorised and
// blacklisted answers, the duplicate-device check, blacklisting and the clients' last-data times. Storing
// a message, registering a client, the duplicate check and the last-data time are repeated on the mirror
// database when one is configured; what a mirror call may change for the caller is kept to what the
// operation below says.
#include "sqlstore/DatabaseHandler.h"

#include "core/PelmXMLMessage.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"

#include <QBuffer>

using pelm::DbCommand;
using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbType;
using pelm::DbValue;

namespace {

constexpr int ProcessXmlTimeout = 300;
constexpr int SendQueueTimeout = 120;
constexpr int ClientCallTimeout = 30;
constexpr int QueuedStatus = 1;
constexpr int ClientTypeBySerial = 23;

const QString ClientBySerialQuery
    = QStringLiteral("SELECT TOP 1 * FROM PhysicalDeviceClients WHERE ClientSerialNumber = ?");

// The message as the database takes it: the saved document, whose declared size is its length in the
// single-byte code page. False when the message holds no document or cannot be saved.
bool savedMessage(PelmXMLMessage& message, QString& text, int& byteLength)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!message.SaveToStream(buffer))
        return false;
    text = QString::fromUtf8(buffer.data());
    byteLength = int(pelm::toAnsi(text).size());
    return true;
}

QString yesNo(bool value) { return value ? QStringLiteral("Y") : QStringLiteral("N"); }

} // namespace

bool DatabaseHandler::ProcessXMLMessageOn(
    const QString& clientId, PelmXMLMessage& message, QString& errorText, Target target, int& processResult)
{
    // The main target needs EnsureConnected, which writes its own text to errorText; the mirror
    // target needs EnsureMirrorConnected, and a failure there leaves errorText unchanged.
    if (target == Target::Main ? !EnsureConnected(errorText) : !EnsureMirrorConnected())
        return false;
    QString xml;
    int xmlBytes = 0;
    // A message that cannot be saved returns false and leaves errorText and processResult
    // unchanged.
    if (!savedMessage(message, xml, xmlBytes))
        return false;
    pelm::DbConnection& connection = target == Target::Main ? MainConnection : MirrorConnection;
    try {
        auto command = NewCommand(
            connection, DbCommandKind::StoredProcedure, QStringLiteral("ProcessBrindlecotXML"), ProcessXmlTimeout);
        AddText(*command, QStringLiteral("@vc_ClientID"), clientId);
        // The XML parameter's declared size is the single-byte length worked out by savedMessage,
        // not the UTF-16 or UTF-8 length.
        command->addParameter(QStringLiteral("@xml_XmlData"), DbType::Text, DbDirection::Input, xmlBytes, DbValue(xml));
        AddInteger(*command, QStringLiteral("@int_OverrideProcessXML"), 1, 0);
        // A four-byte output that carries the procedure's result code back to processResult.
        AddInteger(*command, QStringLiteral("@int_ProcessResult"), 0, 4, DbDirection::Output);
        AddErrorParameters(*command, errorText);
        command->execute();
        processResult = command->parameter(QStringLiteral("@int_ProcessResult")).asInt();
        int code = 0;
        // errorText is replaced by the procedure's message text even on success. The numeric code
        // is read but dropped.
        errorText = MessageCodeText(*command, code);
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
        // A failed mirror call also drops the mirror connection. On the main target only FailCall
        // handles the error.
        if (target == Target::Mirror)
            DropMirrorConnection();
    }
    return false;
}

bool DatabaseHandler::ProcessXMLMessage(
    const QString& clientId, PelmXMLMessage& message, int& processResult, QString& errorText)
{
    // A main failure returns at once, so the mirror never stores a message that the main database
    // refused.
    if (!ProcessXMLMessageOn(clientId, message, errorText, Target::Main, processResult))
        return false;
    if (!MirrorConnectionString.isEmpty()) {
        int mirrorResult = 0;
        QString mirrorText;
        // The mirror's result and text are thrown away, so processResult, errorText and the return
        // value all come from the main call alone.
        ProcessXMLMessageOn(clientId, message, mirrorText, Target::Mirror, mirrorResult);
    }
    return true;
}

// Queues an outgoing message on the main database only; there is no mirror step.
bool DatabaseHandler::AddToSendQueue(PelmXMLMessage& message, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    QString xml;
    int xmlBytes = 0;
    // Save failure returns false without touching errorText.
    if (!savedMessage(message, xml, xmlBytes))
        return false;
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("SendMessageQueueAdd"), SendQueueTimeout);
        command->addParameter(QStringLiteral("@xml_Message"), DbType::Text, DbDirection::Input, xmlBytes, DbValue(xml));
        // Every queued message enters with QueuedStatus as its message status.
        AddInteger(*command, QStringLiteral("@int_MessageStatus"), QueuedStatus, 0);
        AddErrorParameters(*command, errorText);
        command->execute();
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    }
    return false;
}

// Outputs are written only when a row is found. When there is no row, clientId and details keep
// the caller's values and the result is false.
bool DatabaseHandler::FindClientBySerial(
    QString& clientId, QString& errorText, Target target, const QString& serial, QString& details)
{
    if (target == Target::Main ? !EnsureConnected(errorText) : !EnsureMirrorConnected())
        return false;
    pelm::DbConnection& connection = target == Target::Main ? MainConnection : MirrorConnection;
    try {
        auto query = NewCommand(connection, DbCommandKind::Text, ClientBySerialQuery, -1);
        AddText(*query, QStringLiteral("ClientSerialNumber"), serial);
        // The query is TOP 1, so when several clients share a serial only one of them is seen.
        pelm::DbRecordSet& rows = query->open();
        if (rows.recordCount() == 0)
            return false;
        rows.first();
        const QString foundId = rows.field(QStringLiteral("ClientID")).asText();
        // Clients registered without details keep NULL there; they are found all the same.
        const pelm::DbField detailsField = rows.field(QStringLiteral("ClientDetails"));
        const QString foundDetails = detailsField.isNull() ? QString() : detailsField.asText();
        // Both fields are read before either output is assigned, so a read that throws leaves the
        // caller's values intact.
        clientId = foundId;
        details = foundDetails;
        return true;
    } catch (const DbError& e) {
        // Unlike the other calls, an error here only copies the message; it drops no connection.
        errorText = e.message();
    }
    return false;
}

// authorised is cleared first, but blacklisted keeps its incoming value on every path that returns
// false. clientId and details are references that this method may rewrite, and
// RegisterMessageClient relies on that.
bool DatabaseHandler::RegisterMessageClientOn(int clientType, const QString& version, QString& clientId,
    const QString& serial, const QString& endPoint, QString& details, int connectionDuration, int connectionBytes,
    bool registerOnly, bool& authorised, bool& blacklisted, QString& errorText, Target target)
{
    authorised = false;
    // The empty-id check runs before any connection is made, so such a device is never sent to
    // either database.
    if (clientId.isEmpty()) {
        errorText = QStringLiteral("Device has no identity. ") + serial + u' ' + endPoint;
        return false;
    }
    if (clientType == ClientTypeBySerial) {
        // These players may come back under another id; their serial number is what stays.
        QString scratch;
        // The lookup may overwrite clientId and details with the stored row. When serial is
        // non-empty, clientId is then set to the serial anyway, so the lookup only changes
        // details. When serial is empty, the id found for an empty serial number, if any, is kept.
        FindClientBySerial(clientId, scratch, target, serial, details);
        if (!serial.isEmpty())
            clientId = serial;
    }
    QString oneLineDetails = details;
    // Details go to the database as one line, for example "a\r\nb" becomes "a,b". A lone "\n" is
    // left as it is.
    oneLineDetails.replace(QStringLiteral("\r\n"), QStringLiteral(","));

    QString scratch;
    // Connection failures replace errorText with a fixed message; EnsureConnected's own text goes
    // to a scratch string.
    if (target == Target::Main && !EnsureConnected(scratch)) {
        errorText = QStringLiteral("Failed to connect to db.");
        return false;
    }
    if (target == Target::Mirror && !EnsureMirrorConnected()) {
        errorText = QStringLiteral("Failed to connect to mirror db.");
        return false;
    }
    pelm::DbConnection& connection = target == Target::Main ? MainConnection : MirrorConnection;
    try {
        auto command = NewCommand(connection, DbCommandKind::StoredProcedure,
            QStringLiteral("PhysicalDeviceClientsUpdate"), ClientCallTimeout);
        AddText(*command, QStringLiteral("@vc_ClientID"), clientId);
        AddInteger(*command, QStringLiteral("@int_ClientType"), clientType, 0);
        AddTextOrNull(*command, QStringLiteral("@vc_ClientSerialNumber"), serial);
        AddTextOrNull(*command, QStringLiteral("@vc_ClientVersion"), version);
        AddTextOrNull(*command, QStringLiteral("@vc_ClientEndPoint"), endPoint);
        AddTextOrNull(*command, QStringLiteral("@vc_ClientDetails"), oneLineDetails);
        AddInteger(*command, QStringLiteral("@int_ClientDuration"), connectionDuration, 0);
        AddInteger(*command, QStringLiteral("@int_ClientBytes"), connectionBytes, 0);
        command->addParameter(
            QStringLiteral("@vc_RegisterOnly"), DbType::Text, DbDirection::Input, 1, DbValue(yesNo(registerOnly)));
        command->addParameter(
            QStringLiteral("@vc_Authorised"), DbType::Text, DbDirection::Output, 1, DbValue(QString()));
        AddErrorParameters(*command, QString());
        command->execute();

        const pelm::DbParameter& answerParameter = command->parameter(QStringLiteral("@vc_Authorised"));
        // A NULL answer counts as "N". "B" is matched in any case but "Y" only in upper case, so
        // "b" blacklists while "y" leaves the client neither authorised nor blacklisted.
        const QString answer = answerParameter.isNull() ? QStringLiteral("N") : answerParameter.asText();
        if (answer.toUpper() == QLatin1String("B")) {
            blacklisted = true;
            authorised = false;
        } else if (answer == QLatin1String("Y")) {
            blacklisted = false;
            authorised = true;
        } else {
            blacklisted = false;
            authorised = false;
        }
        return true;
    } catch (const DbError& e) {
        // DropConnection runs for both targets and receives errorText before the exception text is
        // appended to it.
        DropConnection(errorText);
        if (target == Target::Mirror)
            DropMirrorConnection();
        errorText += QStringLiteral("RegisterMessageClient exception: ") + e.message();
    }
    return false;
}

bool DatabaseHandler::RegisterMessageClient(int clientType, const QString& version, const QString& clientId,
    const QString& serial, const QString& endPoint, const QString& details, int connectionDuration, int connectionBytes,
    bool registerOnly, double, bool& authorised, bool& blacklisted, QString& errorText)
{
    // The mirror registers the client under the id and details the main call settled on.
    QString id = clientId;
    QString clientDetails = details;
    // The main result is what the caller gets. The mirror is still called when the main
    // registration failed.
    const bool recorded = RegisterMessageClientOn(clientType, version, id, serial, endPoint, clientDetails,
        connectionDuration, connectionBytes, registerOnly, authorised, blacklisted, errorText, Target::Main);
    if (!MirrorConnectionString.isEmpty()) {
        bool mirrorAuthorised = false;
        bool mirrorBlacklisted = false;
        // The mirror shares errorText with the main call, so a mirror connection failure or
        // exception changes the text the caller gets, though not the returned value or the
        // authorisation flags.
        RegisterMessageClientOn(clientType, version, id, serial, endPoint, clientDetails, connectionDuration,
            connectionBytes, registerOnly, mirrorAuthorised, mirrorBlacklisted, errorText, Target::Mirror);
    }
    return recorded;
}

bool DatabaseHandler::CheckDuplicateDeviceOn(const QString& siteId, const QString& deviceId, const QString& clientId,
    bool& valid, bool& hasSiblings, Target target)
{
    // These pessimistic defaults survive every false return: not valid, and counted as having
    // siblings.
    valid = false;
    hasSiblings = true;
    QString scratch;
    if (target == Target::Main ? !EnsureConnected(scratch) : !EnsureMirrorConnected())
        return false;
    // The connection is checked before the empty-id test, so an empty clientId can still open a
    // connection.
    if (clientId.isEmpty())
        return false;
    pelm::DbConnection& connection = target == Target::Main ? MainConnection : MirrorConnection;
    try {
        auto command = NewCommand(
            connection, DbCommandKind::StoredProcedure, QStringLiteral("DuplicateDeviceCheck"), ClientCallTimeout);
        AddText(*command, QStringLiteral("@vc_SiteID"), siteId);
        AddText(*command, QStringLiteral("@vc_DeviceID"), deviceId);
        AddText(*command, QStringLiteral("@vc_PhysicalClientID"), clientId);
        command->addParameter(QStringLiteral("@vc_Valid"), DbType::Text, DbDirection::Output, 1, DbValue(QString()));
        command->addParameter(QStringLiteral("@vc_Siblings"), DbType::Text, DbDirection::Output, 1, DbValue(QString()));
        command->execute();
        // A NULL answer raises: the check then failed, and the device keeps counting as one with siblings.
        const bool validAnswer
            = command->parameter(QStringLiteral("@vc_Valid")).asText().toUpper() == QLatin1String("Y");
        const bool siblingsAnswer
            = command->parameter(QStringLiteral("@vc_Siblings")).asText().toUpper() == QLatin1String("Y");
        // Both answers are read before either output is set, so a NULL answer leaves the defaults
        // from the top of the method in place.
        valid = validAnswer;
        hasSiblings = siblingsAnswer;
        return true;
    } catch (const DbError&) {
        // DropConnection runs even when the mirror call failed, followed by the mirror drop.
        DropConnection(scratch);
        if (target == Target::Mirror)
            DropMirrorConnection();
    }
    return false;
}

bool DatabaseHandler::CheckDuplicateDevice(
    const QString& siteId, const QString& deviceId, const QString& clientId, bool& valid, bool& hasSiblings)
{
    const bool checked = CheckDuplicateDeviceOn(siteId, deviceId, clientId, valid, hasSiblings, Target::Main);
    if (!MirrorConnectionString.isEmpty()) {
        bool mirrorValid = false;
        bool mirrorSiblings = true;
        // The mirror uses its own defaults and its result is ignored. It runs whether or not the
        // main check succeeded.
        CheckDuplicateDeviceOn(siteId, deviceId, clientId, mirrorValid, mirrorSiblings, Target::Mirror);
    }
    return checked;
}

bool DatabaseHandler::BlacklistPhysicalDeviceClient(const QString& clientId, bool blacklisted, QString& errorText)
{
    // An empty clientId returns false without any text in errorText.
    if (!EnsureConnected(errorText) || clientId.isEmpty())
        return false;
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure,
            QStringLiteral("PhysicalDeviceClientsBlacklistedSet"), ClientCallTimeout);
        AddText(*command, QStringLiteral("@str_UniqueID"), clientId);
        command->addParameter(
            QStringLiteral("@vc_Blacklisted"), DbType::Text, DbDirection::Input, 1, DbValue(yesNo(blacklisted)));
        AddErrorParameters(*command, errorText);
        command->execute();
        // The authorised-counters window shows the change as made unless told otherwise, so a change the
        // procedure refused must come back as a failure with its reason. A procedure that leaves its error
        // outputs NULL has refused nothing: the change it made is not reported as a failure.
        const pelm::DbParameter& code = command->parameter(QStringLiteral("@intErrorCode"));
        if (!code.isNull() && code.asInt() != 0) {
            const pelm::DbParameter& message = command->parameter(QStringLiteral("@strErrorMessage"));
            // For example, code 5 with a NULL message gives "5 " as errorText.
            errorText = QString::number(code.asInt()) + u' ' + (message.isNull() ? QString() : message.asText());
            return false;
        }
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    }
    return false;
}

// timeStamp is both the output parameter's initial value and the result, so a NULL answer returns
// true with the caller's time unchanged.
bool DatabaseHandler::GetLastDataStamp(const QString& clientId, double& timeStamp)
{
    QString scratch;
    if (!EnsureConnected(scratch) || clientId.isEmpty())
        return false;
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure,
            QStringLiteral("PhysicalDeviceClientsGetLastDataStamp"), ClientCallTimeout);
        AddText(*command, QStringLiteral("@vc_ClientID"), clientId);
        // Eight is the declared size of the date-time output.
        AddDateTime(*command, QStringLiteral("@dt_LastDataTimeStamp"), timeStamp, 8, DbDirection::Output);
        command->execute();
        // A client that never delivered has no time: the caller's time stays as it was.
        const pelm::DbParameter& stamp = command->parameter(QStringLiteral("@dt_LastDataTimeStamp"));
        if (!stamp.isNull())
            timeStamp = stamp.asDateTime();
        return true;
    } catch (const DbError&) {
        // On an exception, the time is set to 1 January 1900 instead of being left as it was, and
        // false is returned.
        timeStamp = pelm::DateTime::encodeDate(1900, 1, 1).value();
        DropConnection(scratch);
    }
    return false;
}

bool DatabaseHandler::SetLastDataStampOn(const QString& clientId, Target target, double timeStamp)
{
    QString scratch;
    if (target == Target::Main ? !EnsureConnected(scratch) : !EnsureMirrorConnected())
        return false;
    // As in the duplicate check, the connection is made before the empty-id test.
    if (clientId.isEmpty())
        return false;
    pelm::DbConnection& connection = target == Target::Main ? MainConnection : MirrorConnection;
    try {
        auto command = NewCommand(connection, DbCommandKind::StoredProcedure,
            QStringLiteral("PhysicalDeviceClientsSetLastDataStamp"), ClientCallTimeout);
        AddText(*command, QStringLiteral("@vc_ClientID"), clientId);
        AddDateTime(*command, QStringLiteral("@dt_LastDataTimeStamp"), timeStamp);
        AddErrorParameters(*command, QString());
        command->execute();
        return true;
    } catch (const DbError&) {
        // Either target's failure drops the main connection through DropConnection; a mirror
        // failure also drops the mirror connection.
        DropConnection(scratch);
        if (target == Target::Mirror)
            DropMirrorConnection();
    }
    return false;
}

bool DatabaseHandler::SetLastDataStamp(const QString& clientId, double timeStamp)
{
    // The mirror is written only after the main database accepted the time, and its outcome is not
    // reported.
    if (!SetLastDataStampOn(clientId, Target::Main, timeStamp))
        return false;
    if (!MirrorConnectionString.isEmpty())
        SetLastDataStampOn(clientId, Target::Mirror, timeStamp);
    return true;
}
