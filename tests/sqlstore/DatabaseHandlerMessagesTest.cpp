/*
 * Tests the store's message, queue, client-registration, duplicate-device, blacklist and
 * data-stamp calls against scripted main and mirror connections. Each test scripts procedure
 * replies, builds the store with makeStore, then checks the recorded calls: their names, timeouts,
 * parameter types, directions, sizes and values. Across the tests the main connection decides
 * every result the caller sees. A mirror failure never changes a return value; only in
 * RegisterMessageClient can it change the error text. A procedure that throws closes the
 * connection it ran on, while a procedure that returns an error code leaves it open.
 */
#include "SqlStoreFixture.h"
#include "StoreCallChecks.h"

#include "core/PelmXMLMessage.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"

#include <QBuffer>

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

// Fixture with three static helpers shared by the tests: one fixed message, its serialised text,
// and the standard reply of the client-update procedure.
class DatabaseHandlerMessagesTest : public SqlStoreFixture {
protected:
    // Builds a message with a header for client CL-1, one device and one count record. The
    // device's site name holds an accented letter so that its single-byte length and its UTF-8
    // length differ, which the first test relies on.
    static void fill(PelmXMLMessage& message)
    {
        message.SetHeader(
            QStringLiteral("CL-1"), QStringLiteral("1.0"), QStringLiteral("S1"), 13, QString(), QStringLiteral("sess"));
        message.AddDevice(QStringLiteral("SITE1"), QStringLiteral("Café"), QStringLiteral("DOOR"),
            QStringLiteral("Door"), QString(), QString(), QString(), 0, QStringLiteral("S1"));
        message.AddCountNow(QStringLiteral("SITE1"), QStringLiteral("DOOR"), DateTime::encodeDate(2024, 3, 5).value(),
            DateTime::encodeDateTime(2024, 3, 5, 0, 15).value(), 4, 2, QStringLiteral("OK"));
    }

    // Saves the message into an in-memory buffer and decodes it as UTF-8. This gives the exact
    // text the store is expected to bind as the XML parameter. That parameter's declared size is
    // then toAnsi(text).size(), not the UTF-8 byte count.
    static QString savedText(PelmXMLMessage& message)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(message.SaveToStream(buffer));
        return QString::fromUtf8(buffer.data());
    }

    // Scripts the three outputs of the client-update procedure: the given authorised answer, error
    // code 0 and an empty error message. The tests pass "Y", "B" or other values to drive the
    // authorised and blacklisted flags.
    static ScriptedReply registered(const DbValue& answer)
    {
        return ScriptedReply()
            .output(QStringLiteral("@vc_Authorised"), answer)
            .output(QStringLiteral("@intErrorCode"), 0)
            .output(QStringLiteral("@strErrorMessage"), QString());
    }
};

} // namespace

// On success ProcessXMLMessage returns true, copies @int_ProcessResult into status, and formats
// the error text as the procedure's message followed by its code in brackets: "stored" and 0 give
// "stored (0)".
TEST_F(DatabaseHandlerMessagesTest, ProcessXmlMessageSendsTheSavedTextWithItsAnsiLengthAndReportsMessageAndCode)
{
    main.on(QStringLiteral("ProcessBrindlecotXML"),
        ScriptedReply()
            .output(QStringLiteral("@int_ProcessResult"), 3)
            .output(QStringLiteral("@intErrorCode"), 0)
            .output(QStringLiteral("@strErrorMessage"), QStringLiteral("stored")));
    // The mirror is scripted to throw, so this test can check that its failure leaves the caller's
    // result untouched.
    mirror.on(QStringLiteral("ProcessBrindlecotXML"), ScriptedReply().fail(QStringLiteral("mirror is read-only")));
    store = makeStore();
    PelmXMLMessage message;
    fill(message);
    const QString text = savedText(message);
    // The site name's accented letter takes one byte in the single-byte code page, two in UTF-8.
    ASSERT_LT(toAnsi(text).size(), text.toUtf8().size());

    // Status and error start with values the call must overwrite, so their later checks prove both
    // were written.
    int status = -1;
    QString error = QStringLiteral("old");
    ASSERT_TRUE(store->ProcessXMLMessage(QStringLiteral("CL-1"), message, status, error));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(error, QStringLiteral("stored (0)"));
    const auto calls = callsOf(main, QStringLiteral("ProcessBrindlecotXML"));
    ASSERT_EQ(calls.size(), 1u);
    // The XML procedure gets a timeout of 300, longer than the 30 used by the client procedures.
    EXPECT_TIMEOUT(calls[0], 300);
    EXPECT_PREPARED(calls[0]);
    // Text inputs are sized by their length: "CL-1" gives 4, and the XML gives its single-byte
    // length. Integer inputs carry size 0, integer outputs 4, and the message output 256. Outputs
    // are bound with zero or empty starting values. The override flag is always sent as 1.
    expectParameters(calls[0],
        { { "@vc_ClientID", DbType::Text, DbDirection::Input, 4, DbValue("CL-1") },
            { "@xml_XmlData", DbType::Text, DbDirection::Input, int(toAnsi(text).size()), DbValue(text) },
            { "@int_OverrideProcessXML", DbType::Integer, DbDirection::Input, 0, DbValue(1) },
            { "@int_ProcessResult", DbType::Integer, DbDirection::Output, 4, DbValue(0) },
            { "@intErrorCode", DbType::Integer, DbDirection::Output, 4, DbValue(0) },
            { "@strErrorMessage", DbType::Text, DbDirection::Output, 256, DbValue(QString()) } });
    // The mirror got the same message; its failure changes nothing for the caller but costs the main link.
    EXPECT_EQ(callsOf(mirror, QStringLiteral("ProcessBrindlecotXML")).size(), 1u);
    // Both links end up closed after the mirror's exception, even though the main call itself
    // succeeded.
    EXPECT_FALSE(store->MainConnection.isOpen());
    EXPECT_FALSE(store->MirrorConnection.isOpen());

    // A procedure's own complaint still counts as stored: its message and code come back.
    main.once(QStringLiteral("ProcessBrindlecotXML"),
        ScriptedReply()
            .output(QStringLiteral("@int_ProcessResult"), 0)
            .output(QStringLiteral("@intErrorCode"), 7)
            .output(QStringLiteral("@strErrorMessage"), QStringLiteral("unknown client")));
    // The once script replaces the standing reply for this single call only. A non-zero error code
    // still yields true, and the text follows the same "message (code)" format.
    EXPECT_TRUE(store->ProcessXMLMessage(QStringLiteral("CL-1"), message, status, error));
    EXPECT_EQ(error, QStringLiteral("unknown client (7)"));
}

// Covers the failure paths: a throwing main, an invalid message and an unreachable main. None of
// them reaches the mirror.
TEST_F(DatabaseHandlerMessagesTest, ProcessXmlMessageFailuresAndTheMirrorOnlyAfterSuccess)
{
    main.on(QStringLiteral("ProcessBrindlecotXML"), ScriptedReply().fail(QStringLiteral("deadlock victim")));
    store = makeStore();
    PelmXMLMessage message;
    fill(message);
    // Status starts at 9 to show that a failed call never writes it.
    int status = 9;
    QString error;
    // The exception text becomes the whole error text, with no code suffix.
    EXPECT_FALSE(store->ProcessXMLMessage(QStringLiteral("CL-1"), message, status, error));
    EXPECT_EQ(error, QStringLiteral("deadlock victim"));
    EXPECT_EQ(status, 9);
    EXPECT_FALSE(store->MainConnection.isOpen());
    EXPECT_TRUE(mirror.calls().empty());

    // A message without a document is refused before any call, the error text as the connection check left
    // it.
    PelmXMLMessage broken;
    // An unclosed tag makes LoadFromFile leave the message invalid. That invalid message is what
    // makes ProcessXMLMessage refuse before calling any procedure.
    ASSERT_TRUE(testsupport::writeFile(m_temp.path() + QStringLiteral("broken.xml"), "<not closed"));
    broken.LoadFromFile(m_temp.path() + QStringLiteral("broken.xml"));
    ASSERT_FALSE(broken.isValid());
    // Clearing the recorded calls lets the check below see only what the refused call did.
    main.clearCalls();
    error = QStringLiteral("untouched");
    EXPECT_FALSE(store->ProcessXMLMessage(QStringLiteral("CL-1"), broken, status, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(main.calls(Kind::Procedure).empty());

    // Unreachable main: the open failure's text, no mirror.
    store.reset();
    main.failOpen(QStringLiteral("no route to host"));
    store = makeStore();
    EXPECT_FALSE(store->ProcessXMLMessage(QStringLiteral("CL-1"), message, status, error));
    // When main cannot be opened, the open failure's own text is reported and the mirror is never
    // tried.
    EXPECT_EQ(error, QStringLiteral("no route to host"));
    EXPECT_TRUE(mirror.calls().empty());
}

// AddToSendQueue ignores the procedure's outputs: the reply scripts code 5 and "x", yet the call
// returns true with an empty error. It binds the message with status 1, uses timeout 120, and
// never touches the mirror.
TEST_F(DatabaseHandlerMessagesTest, AddToSendQueueQueuesWithStatusOneAndReadsNoVerdict)
{
    main.on(QStringLiteral("SendMessageQueueAdd"),
        ScriptedReply().output(QStringLiteral("@intErrorCode"), 5).output(QStringLiteral("@strErrorMessage"), "x"));
    store = makeStore();
    PelmXMLMessage message;
    fill(message);
    const QString text = savedText(message);
    QString error = QStringLiteral("old");
    EXPECT_TRUE(store->AddToSendQueue(message, error));
    EXPECT_TRUE(error.isEmpty());
    const auto calls = callsOf(main, QStringLiteral("SendMessageQueueAdd"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TIMEOUT(calls[0], 120);
    expectParameters(calls[0],
        { { "@xml_Message", DbType::Text, DbDirection::Input, int(toAnsi(text).size()), DbValue(text) },
            { "@int_MessageStatus", DbType::Integer, DbDirection::Input, 0, DbValue(1) },
            { "@intErrorCode", DbType::Integer, DbDirection::Output, 4, DbValue(0) },
            { "@strErrorMessage", DbType::Text, DbDirection::Output, 256, DbValue(QString()) } });
    EXPECT_TRUE(mirror.calls().empty());

    // A throwing queue call returns false with the exception text and closes the main link.
    main.once(QStringLiteral("SendMessageQueueAdd"), ScriptedReply().fail(QStringLiteral("queue full")));
    EXPECT_FALSE(store->AddToSendQueue(message, error));
    EXPECT_EQ(error, QStringLiteral("queue full"));
    EXPECT_FALSE(store->MainConnection.isOpen());
}

// Checks every RegisterMessageClient parameter. The arguments run in this order: client type,
// version, client id, serial, endpoint, details, duration and bytes, then the register-only flag,
// another integer, and the three outputs.
TEST_F(DatabaseHandlerMessagesTest, RegisterMessageClientSendsEveryValueBoundWithNullsForEmptyTexts)
{
    main.on(QStringLiteral("PhysicalDeviceClientsUpdate"), registered(DbValue("Y")));
    mirror.on(QStringLiteral("PhysicalDeviceClientsUpdate"), registered(DbValue("B")));
    store = makeStore();
    bool authorised = false;
    bool blacklisted = true;
    QString error;
    // An apostrophe in an id is data, nothing more.
    ASSERT_TRUE(store->RegisterMessageClient(13, QStringLiteral("2.1"), QStringLiteral("O'Brien-1"),
        QStringLiteral("SN'1"), QString(), QStringLiteral("SITE1 DOOR\r\nline2\r\nline3"), 12, 3400, true, 0,
        authorised, blacklisted, error));
    EXPECT_TRUE(authorised);
    // Only the main reply sets the flags: "Y" from main makes authorised true and leaves
    // blacklisted false.
    EXPECT_FALSE(blacklisted); // the mirror's "B" reaches nobody
    const auto calls = callsOf(main, QStringLiteral("PhysicalDeviceClientsUpdate"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TIMEOUT(calls[0], 30);
    // Line breaks in the details become commas. "SITE1 DOOR\r\nline2\r\nline3" is sent as "SITE1
    // DOOR,line2,line3", whose size is 10 + 1 + 5 + 1 + 5 = 22. The empty endpoint goes as NULL
    // with size 16. A register-only value of true is sent as "Y".
    expectParameters(calls[0],
        { { "@vc_ClientID", DbType::Text, DbDirection::Input, 9, DbValue("O'Brien-1") },
            { "@int_ClientType", DbType::Integer, DbDirection::Input, 0, DbValue(13) },
            { "@vc_ClientSerialNumber", DbType::Text, DbDirection::Input, 4, DbValue("SN'1") },
            { "@vc_ClientVersion", DbType::Text, DbDirection::Input, 3, DbValue("2.1") },
            { "@vc_ClientEndPoint", DbType::Text, DbDirection::Input, 16, DbValue() },
            { "@vc_ClientDetails", DbType::Text, DbDirection::Input, 22, DbValue("SITE1 DOOR,line2,line3") },
            { "@int_ClientDuration", DbType::Integer, DbDirection::Input, 0, DbValue(12) },
            { "@int_ClientBytes", DbType::Integer, DbDirection::Input, 0, DbValue(3400) },
            { "@vc_RegisterOnly", DbType::Text, DbDirection::Input, 1, DbValue("Y") },
            { "@vc_Authorised", DbType::Text, DbDirection::Output, 1, DbValue(QString()) },
            { "@intErrorCode", DbType::Integer, DbDirection::Output, 4, DbValue(0) },
            { "@strErrorMessage", DbType::Text, DbDirection::Output, 256, DbValue(QString()) } });
    EXPECT_EQ(callsOf(mirror, QStringLiteral("PhysicalDeviceClientsUpdate")).size(), 1u);

    // Empty version, serial and details go as NULL; register-only off sends "N".
    main.clearCalls();
    // The second call passes an empty version, serial and details and a non-empty endpoint. It
    // checks that the empty version keeps a declared size of 16 even though its value is NULL.
    ASSERT_TRUE(store->RegisterMessageClient(13, QString(), QStringLiteral("C2"), QString(), QStringLiteral("1.2.3.4"),
        QString(), 0, 0, false, 0, authorised, blacklisted, error));
    const auto second = callsOf(main, QStringLiteral("PhysicalDeviceClientsUpdate"));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].parameter(QStringLiteral("@vc_ClientSerialNumber"))->value, DbValue());
    EXPECT_EQ(second[0].parameter(QStringLiteral("@vc_ClientVersion"))->size, 16);
    EXPECT_EQ(second[0].parameter(QStringLiteral("@vc_ClientDetails"))->value, DbValue());
    EXPECT_EQ(second[0].parameter(QStringLiteral("@vc_ClientEndPoint"))->value, DbValue("1.2.3.4"));
    EXPECT_EQ(second[0].parameter(QStringLiteral("@vc_RegisterOnly"))->value, DbValue("N"));
    // Nothing was pasted into any statement text.
    for (const ScriptedCall& c : main.commandCalls())
        EXPECT_FALSE(c.text.contains(u'\'')) << c.text.toStdString();
}

// Maps each authorised answer to the two flags. "B" and "b" both mean blacklisted and not
// authorised. Only upper-case "Y" authorises. Lower-case "y", "N", NULL and anything else clear
// both flags.
TEST_F(DatabaseHandlerMessagesTest, AuthorisedAnswerTable)
{
    struct Case {
        DbValue answer;
        bool authorised;
        bool blacklisted;
    };
    const Case cases[] = {
        { DbValue("B"), false, true },
        { DbValue("b"), false, true },
        { DbValue("Y"), true, false },
        { DbValue("y"), false, false },
        { DbValue("N"), false, false },
        { DbValue(), false, false },
        { DbValue("?"), false, false },
    };
    // makeStore(false) builds the store without a mirror, so only the main answer is involved.
    store = makeStore(false);
    for (const Case& c : cases) {
        // SCOPED_TRACE labels every failure inside the loop with the answer being tested.
        SCOPED_TRACE(c.answer.display().toStdString());
        main.once(QStringLiteral("PhysicalDeviceClientsUpdate"), registered(c.answer));
        // Both flags start opposite to the expected result, so every check proves the call wrote
        // that flag.
        bool authorised = !c.authorised;
        bool blacklisted = !c.blacklisted;
        QString error;
        EXPECT_TRUE(store->RegisterMessageClient(13, QString(), QStringLiteral("C1"), QString(), QString(), QString(),
            0, 0, true, 0, authorised, blacklisted, error));
        EXPECT_EQ(authorised, c.authorised);
        EXPECT_EQ(blacklisted, c.blacklisted);
    }
}

// Covers the refusal paths and the error text RegisterMessageClient builds for each.
TEST_F(DatabaseHandlerMessagesTest, RegisterMessageClientRefusalsAndErrorTexts)
{
    store = makeStore();
    bool authorised = true;
    bool blacklisted = true;
    QString error;
    // No identity: refused before any connection, neither main nor mirror.
    EXPECT_FALSE(store->RegisterMessageClient(13, QString(), QString(), QStringLiteral("SN9"),
        QStringLiteral("10.0.0.9"), QString(), 0, 0, true, 0, authorised, blacklisted, error));
    // With an empty client id, the error becomes "Device has no identity. " followed by the
    // serial, a space and the endpoint. authorised is cleared, but blacklisted keeps its true
    // value.
    EXPECT_EQ(error, QStringLiteral("Device has no identity. SN9 10.0.0.9"));
    EXPECT_FALSE(authorised);
    EXPECT_TRUE(blacklisted);
    EXPECT_TRUE(main.calls().empty());
    EXPECT_TRUE(mirror.calls().empty());

    // A server error: the earlier text, then the exception's text; the main link is dropped.
    main.once(QStringLiteral("PhysicalDeviceClientsUpdate"), ScriptedReply().fail(QStringLiteral("timeout")));
    mirror.on(QStringLiteral("PhysicalDeviceClientsUpdate"), registered(DbValue("Y")));
    // The error starts non-empty to show that a server exception appends to the existing text
    // instead of replacing it.
    error = QStringLiteral("before. ");
    EXPECT_FALSE(store->RegisterMessageClient(13, QString(), QStringLiteral("C1"), QString(), QString(), QString(), 0,
        0, true, 0, authorised, blacklisted, error));
    EXPECT_EQ(error, QStringLiteral("before. RegisterMessageClient exception: timeout"));
    // The mirror ran all the same and kept the text.
    EXPECT_EQ(callsOf(mirror, QStringLiteral("PhysicalDeviceClientsUpdate")).size(), 1u);

    // Main unreachable.
    store.reset();
    // Both connections are scripted to fail opening, and the store is rebuilt so that it meets
    // those failures.
    main.failOpen(QStringLiteral("down"), 1);
    mirror.failOpen(QStringLiteral("down"), 1);
    store = makeStore();
    EXPECT_FALSE(store->RegisterMessageClient(13, QString(), QStringLiteral("C1"), QString(), QString(), QString(), 0,
        0, true, 0, authorised, blacklisted, error));
    // The mirror ran after it and could not connect either: its text is the last word.
    EXPECT_EQ(error, QStringLiteral("Failed to connect to mirror db."));

    // A reachable main and an unreachable mirror: the main result stands, the text is the mirror's.
    store.reset();
    main.on(QStringLiteral("PhysicalDeviceClientsUpdate"), registered(DbValue("Y")));
    mirror.failOpen(QStringLiteral("mirror down"));
    store = makeStore();
    error.clear();
    // The call returns true and authorised comes from main, even though the error text reports the
    // failed mirror connection. A caller must not treat a non-empty error as failure here.
    EXPECT_TRUE(store->RegisterMessageClient(13, QString(), QStringLiteral("C1"), QString(), QString(), QString(), 0, 0,
        true, 0, authorised, blacklisted, error));
    EXPECT_TRUE(authorised);
    EXPECT_EQ(error, QStringLiteral("Failed to connect to mirror db."));

    // Without a mirror, an unreachable main says so in its own words.
    store.reset();
    main.failOpen(QStringLiteral("down"), 1);
    store = makeStore(false);
    EXPECT_FALSE(store->RegisterMessageClient(13, QString(), QStringLiteral("C1"), QString(), QString(), QString(), 0,
        0, true, 0, authorised, blacklisted, error));
    // Without a mirror, nothing overwrites the main connect message.
    EXPECT_EQ(error, QStringLiteral("Failed to connect to db."));
}

// Client type 23 triggers a lookup of PhysicalDeviceClients by serial before the update.
TEST_F(DatabaseHandlerMessagesTest, ClientTypeTwentyThreeRegistersUnderItsSerialWithTheStoredDetails)
{
    const QString lookup = QStringLiteral("SELECT TOP 1 * FROM PhysicalDeviceClients WHERE ClientSerialNumber = ?");
    // The stored row supplies ClientID "old-id" and ClientDetails "Player=Lobby".
    main.on(lookup,
        ScriptedReply()
            .columns({ QStringLiteral("ClientID"), QStringLiteral("ClientDetails") })
            .row({ "old-id", "Player=Lobby" }));
    main.on(QStringLiteral("PhysicalDeviceClientsUpdate"), registered(DbValue("Y")));
    mirror.on(QStringLiteral("PhysicalDeviceClientsUpdate"), registered(DbValue("Y")));
    store = makeStore();
    bool authorised = false;
    bool blacklisted = false;
    QString error;
    // Traced result: with serial "XS'42" and a stored row, the update is sent with ClientID
    // "XS'42", not "old-id" and not "player-7". Its details are the stored "Player=Lobby", not the
    // "fresh" passed in.
    ASSERT_TRUE(store->RegisterMessageClient(23, QString(), QStringLiteral("player-7"), QStringLiteral("XS'42"),
        QString(), QStringLiteral("fresh"), 0, 0, false, 0, authorised, blacklisted, error));
    const auto queries = main.calls(Kind::Query);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].text, lookup);
    // The lookup runs with the connection's default timeout, and the serial is passed as its
    // single bound parameter.
    EXPECT_TIMEOUT(queries[0], DbConnection::DefaultCommandTimeout);
    ASSERT_EQ(queries[0].parameters.size(), 1u);
    EXPECT_EQ(queries[0].parameters[0].value, DbValue("XS'42"));
    const auto update = callsOf(main, QStringLiteral("PhysicalDeviceClientsUpdate"));
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0].parameter(QStringLiteral("@vc_ClientID"))->value, DbValue("XS'42"));
    EXPECT_EQ(update[0].parameter(QStringLiteral("@vc_ClientDetails"))->value, DbValue("Player=Lobby"));
    // The mirror looks the serial up on its own connection and registers the same client.
    EXPECT_EQ(mirror.calls(Kind::Query).size(), 1u);
    const auto mirrored = callsOf(mirror, QStringLiteral("PhysicalDeviceClientsUpdate"));
    ASSERT_EQ(mirrored.size(), 1u);
    EXPECT_EQ(mirrored[0].parameter(QStringLiteral("@vc_ClientID"))->value, DbValue("XS'42"));

    // No stored client and no serial: the id stays; a stored client whose details are NULL is found.
    main.clearCalls();
    // Re-scripting the lookup with columns but no rows makes it return nothing. With no serial
    // either, the call falls back to the given id "player-7" and the given details "fresh".
    main.on(lookup, ScriptedReply().columns({ QStringLiteral("ClientID"), QStringLiteral("ClientDetails") }));
    ASSERT_TRUE(store->RegisterMessageClient(23, QString(), QStringLiteral("player-7"), QString(), QString(),
        QStringLiteral("fresh"), 0, 0, false, 0, authorised, blacklisted, error));
    auto calls = callsOf(main, QStringLiteral("PhysicalDeviceClientsUpdate"));
    EXPECT_EQ(calls.back().parameter(QStringLiteral("@vc_ClientID"))->value, DbValue("player-7"));
    EXPECT_EQ(calls.back().parameter(QStringLiteral("@vc_ClientDetails"))->value, DbValue("fresh"));
    // A stored row found without a serial supplies its ClientID "kept-id". Its NULL details are
    // sent as NULL, replacing "fresh".
    main.on(lookup,
        ScriptedReply()
            .columns({ QStringLiteral("ClientID"), QStringLiteral("ClientDetails") })
            .row({ "kept-id", DbValue() }));
    ASSERT_TRUE(store->RegisterMessageClient(23, QString(), QStringLiteral("player-7"), QString(), QString(),
        QStringLiteral("fresh"), 0, 0, false, 0, authorised, blacklisted, error));
    calls = callsOf(main, QStringLiteral("PhysicalDeviceClientsUpdate"));
    EXPECT_EQ(calls.back().parameter(QStringLiteral("@vc_ClientID"))->value, DbValue("kept-id"));
    EXPECT_EQ(calls.back().parameter(QStringLiteral("@vc_ClientDetails"))->value, DbValue());

    // Other client types are never looked up.
    main.clearCalls();
    // Type 13 with the same serial runs no query at all.
    ASSERT_TRUE(store->RegisterMessageClient(13, QString(), QStringLiteral("c"), QStringLiteral("XS'42"), QString(),
        QString(), 0, 0, false, 0, authorised, blacklisted, error));
    EXPECT_TRUE(main.calls(Kind::Query).empty());
}

// Only the main call's outputs set the flags. Main answers "y" and "N"; the mirror's "N" and "Y"
// are ignored. Lower-case "y" counts as valid here, unlike the authorised answer, which needs
// upper-case "Y".
TEST_F(DatabaseHandlerMessagesTest, DuplicateDeviceCheckReadsItsTwoAnswersFromTheMainCallAlone)
{
    main.on(QStringLiteral("DuplicateDeviceCheck"),
        ScriptedReply().output(QStringLiteral("@vc_Valid"), "y").output(QStringLiteral("@vc_Siblings"), "N"));
    mirror.on(QStringLiteral("DuplicateDeviceCheck"),
        ScriptedReply().output(QStringLiteral("@vc_Valid"), "N").output(QStringLiteral("@vc_Siblings"), "Y"));
    store = makeStore();
    bool valid = false;
    bool siblings = true;
    store->CheckDuplicateDevice(
        QStringLiteral("SITE1"), QStringLiteral("DOOR"), QStringLiteral("CL-1"), valid, siblings);
    EXPECT_TRUE(valid);
    EXPECT_FALSE(siblings);
    const auto calls = callsOf(main, QStringLiteral("DuplicateDeviceCheck"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TIMEOUT(calls[0], 30);
    // The three ids are sized by length (5, 4, 4), and the two one-character outputs start empty.
    expectParameters(calls[0],
        { { "@vc_SiteID", DbType::Text, DbDirection::Input, 5, DbValue("SITE1") },
            { "@vc_DeviceID", DbType::Text, DbDirection::Input, 4, DbValue("DOOR") },
            { "@vc_PhysicalClientID", DbType::Text, DbDirection::Input, 4, DbValue("CL-1") },
            { "@vc_Valid", DbType::Text, DbDirection::Output, 1, DbValue(QString()) },
            { "@vc_Siblings", DbType::Text, DbDirection::Output, 1, DbValue(QString()) } });
    EXPECT_EQ(callsOf(mirror, QStringLiteral("DuplicateDeviceCheck")).size(), 1u);

    // An empty client id, or a failing call: valid off, siblings on; the mirror is still asked.
    valid = true;
    siblings = false;
    // With an empty client id, no main procedure runs: the main count stays at 1. valid is still
    // cleared and siblings set.
    store->CheckDuplicateDevice(QStringLiteral("SITE1"), QStringLiteral("DOOR"), QString(), valid, siblings);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(siblings);
    EXPECT_EQ(callsOf(main, QStringLiteral("DuplicateDeviceCheck")).size(), 1u);
    // A throwing main call gives the same pair, valid false and siblings true, and also closes the
    // main link.
    main.once(QStringLiteral("DuplicateDeviceCheck"), ScriptedReply().fail(QStringLiteral("gone")));
    valid = true;
    siblings = false;
    store->CheckDuplicateDevice(
        QStringLiteral("SITE1"), QStringLiteral("DOOR"), QStringLiteral("CL-1"), valid, siblings);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(siblings);
    EXPECT_FALSE(store->MainConnection.isOpen());
    // After three checks the mirror has recorded two calls.
    EXPECT_EQ(callsOf(mirror, QStringLiteral("DuplicateDeviceCheck")).size(), 2u);
}

// Checks what BlacklistPhysicalDeviceClient returns and reports for success, a refused change, an
// exception and an empty id.
TEST_F(DatabaseHandlerMessagesTest, BlacklistingReportsARefusedChangeWithCodeAndMessage)
{
    main.on(QStringLiteral("PhysicalDeviceClientsBlacklistedSet"),
        ScriptedReply().output(QStringLiteral("@intErrorCode"), 0).output(QStringLiteral("@strErrorMessage"), "OK"));
    store = makeStore();
    QString error = QStringLiteral("old");
    // On success with code 0, the error is cleared even though the procedure's message is "OK".
    // The flag goes as "Y" and the id's apostrophe is bound as plain data. The mirror is never
    // called.
    EXPECT_TRUE(store->BlacklistPhysicalDeviceClient(QStringLiteral("CL'1"), true, error));
    EXPECT_TRUE(error.isEmpty());
    auto calls = callsOf(main, QStringLiteral("PhysicalDeviceClientsBlacklistedSet"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TIMEOUT(calls[0], 30);
    expectParameters(calls[0],
        { { "@str_UniqueID", DbType::Text, DbDirection::Input, 4, DbValue("CL'1") },
            { "@vc_Blacklisted", DbType::Text, DbDirection::Input, 1, DbValue("Y") },
            { "@intErrorCode", DbType::Integer, DbDirection::Output, 4, DbValue(0) },
            { "@strErrorMessage", DbType::Text, DbDirection::Output, 256, DbValue(QString()) } });
    EXPECT_TRUE(mirror.calls().empty());

    main.once(QStringLiteral("PhysicalDeviceClientsBlacklistedSet"),
        ScriptedReply()
            .output(QStringLiteral("@intErrorCode"), 51)
            .output(QStringLiteral("@strErrorMessage"), QStringLiteral("Client not found")));
    // A non-zero code makes the call return false, with the error formatted as code, space,
    // message: "51 Client not found". Passing false sends "N".
    EXPECT_FALSE(store->BlacklistPhysicalDeviceClient(QStringLiteral("nobody"), false, error));
    EXPECT_EQ(error, QStringLiteral("51 Client not found"));
    calls = callsOf(main, QStringLiteral("PhysicalDeviceClientsBlacklistedSet"));
    EXPECT_EQ(calls.back().parameter(QStringLiteral("@vc_Blacklisted"))->value, DbValue("N"));
    // A refusal reported through output values is not an exception, so the main link stays open.
    EXPECT_TRUE(store->MainConnection.isOpen());

    main.once(QStringLiteral("PhysicalDeviceClientsBlacklistedSet"), ScriptedReply().fail(QStringLiteral("locked")));
    // An exception, unlike a refusal, closes the main link and reports only its own text.
    EXPECT_FALSE(store->BlacklistPhysicalDeviceClient(QStringLiteral("CL1"), true, error));
    EXPECT_EQ(error, QStringLiteral("locked"));
    EXPECT_FALSE(store->MainConnection.isOpen());

    // An empty id is refused once the connection is checked.
    main.clearCalls();
    // The connection is checked before the empty id is refused, so the call reopens the link
    // closed above but runs no procedure.
    EXPECT_FALSE(store->BlacklistPhysicalDeviceClient(QString(), true, error));
    EXPECT_TRUE(main.calls(Kind::Procedure).empty());
}

// Covers reading and writing the last data stamp, including the NULL answer, a server error, an
// empty id and how the mirror follows the main write.
TEST_F(DatabaseHandlerMessagesTest, LastDataStampReadAndWrittenWithTheMirrorOnlyAfterSuccess)
{
    const double stamp = DateTime::encodeDateTime(2024, 3, 5, 14, 20, 7).value();
    const double callers = DateTime::encodeDate(2020, 1, 1).value();
    main.on(QStringLiteral("PhysicalDeviceClientsGetLastDataStamp"),
        ScriptedReply().output(QStringLiteral("@dt_LastDataTimeStamp"), DbValue::dateTime(stamp)));
    main.on(QStringLiteral("PhysicalDeviceClientsSetLastDataStamp"), ScriptedReply());
    mirror.on(QStringLiteral("PhysicalDeviceClientsSetLastDataStamp"), ScriptedReply());
    store = makeStore();

    double time = callers;
    EXPECT_TRUE(store->GetLastDataStamp(QStringLiteral("CL-1"), time));
    EXPECT_DOUBLE_EQ(time, stamp);
    auto get = callsOf(main, QStringLiteral("PhysicalDeviceClientsGetLastDataStamp"));
    ASSERT_EQ(get.size(), 1u);
    EXPECT_TIMEOUT(get[0], 30);
    // The output is bound with the caller's incoming time as its starting value, with DateTime
    // type and size 8.
    expectParameters(get[0],
        { { "@vc_ClientID", DbType::Text, DbDirection::Input, 4, DbValue("CL-1") },
            { "@dt_LastDataTimeStamp", DbType::DateTime, DbDirection::Output, 8, DbValue::dateTime(callers) } });

    // NULL: the client never delivered; the caller's time stays.
    main.once(QStringLiteral("PhysicalDeviceClientsGetLastDataStamp"),
        ScriptedReply().output(QStringLiteral("@dt_LastDataTimeStamp"), DbValue()));
    time = callers;
    // A NULL output still returns true and leaves the caller's time unchanged.
    EXPECT_TRUE(store->GetLastDataStamp(QStringLiteral("CL-1"), time));
    EXPECT_DOUBLE_EQ(time, callers);
    // A server error: 1900-01-01 and the link dropped; an empty id: the time unchanged, no call.
    main.once(QStringLiteral("PhysicalDeviceClientsGetLastDataStamp"), ScriptedReply().fail(QStringLiteral("x")));
    // A throwing read returns false and overwrites the caller's time with the encoded 1900-01-01
    // value.
    EXPECT_FALSE(store->GetLastDataStamp(QStringLiteral("CL-1"), time));
    EXPECT_DOUBLE_EQ(time, DateTime::encodeDate(1900, 1, 1).value());
    EXPECT_FALSE(store->MainConnection.isOpen());
    time = callers;
    // An empty id returns false without touching the time.
    EXPECT_FALSE(store->GetLastDataStamp(QString(), time));
    EXPECT_DOUBLE_EQ(time, callers);

    // The write sends the stamp as a date-time input with the usual code and message outputs. On
    // success it repeats the call on the mirror.
    EXPECT_TRUE(store->SetLastDataStamp(QStringLiteral("CL-1"), stamp));
    auto set = callsOf(main, QStringLiteral("PhysicalDeviceClientsSetLastDataStamp"));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_TIMEOUT(set[0], 30);
    expectParameters(set[0],
        { { "@vc_ClientID", DbType::Text, DbDirection::Input, 4, DbValue("CL-1") },
            { "@dt_LastDataTimeStamp", DbType::DateTime, DbDirection::Input, 8, DbValue::dateTime(stamp) },
            { "@intErrorCode", DbType::Integer, DbDirection::Output, 4, DbValue(0) },
            { "@strErrorMessage", DbType::Text, DbDirection::Output, 256, DbValue(QString()) } });
    EXPECT_EQ(callsOf(mirror, QStringLiteral("PhysicalDeviceClientsSetLastDataStamp")).size(), 1u);

    // A failed main call leaves the mirror alone; a failed mirror call changes nothing for the caller.
    main.once(QStringLiteral("PhysicalDeviceClientsSetLastDataStamp"), ScriptedReply().fail(QStringLiteral("x")));
    // A throwing main write returns false, and the mirror's count stays at 1.
    EXPECT_FALSE(store->SetLastDataStamp(QStringLiteral("CL-1"), stamp));
    EXPECT_EQ(callsOf(mirror, QStringLiteral("PhysicalDeviceClientsSetLastDataStamp")).size(), 1u);
    mirror.once(QStringLiteral("PhysicalDeviceClientsSetLastDataStamp"), ScriptedReply().fail(QStringLiteral("x")));
    // The mirror throws here, yet the call still returns true.
    EXPECT_TRUE(store->SetLastDataStamp(QStringLiteral("CL-1"), stamp));
    EXPECT_EQ(callsOf(mirror, QStringLiteral("PhysicalDeviceClientsSetLastDataStamp")).size(), 2u);
    // The failed mirror link is opened again by the next mirror call.
    EXPECT_FALSE(store->MirrorConnection.isOpen());
    // The mirror link that the failure closed is reopened by this later write, and the call
    // succeeds on it.
    EXPECT_TRUE(store->SetLastDataStamp(QStringLiteral("CL-1"), stamp));
    EXPECT_EQ(callsOf(mirror, QStringLiteral("PhysicalDeviceClientsSetLastDataStamp")).size(), 3u);
}

// An unreachable mirror never changes any result. Each of the three operations still returns the
// main outcome: ProcessXMLMessage reports "ok (0)", the stamp write succeeds, and the duplicate
// check reports main's "Y" and "Y".
TEST_F(DatabaseHandlerMessagesTest, UnreachableMirrorNeverChangesAResult)
{
    main.on(QStringLiteral("ProcessBrindlecotXML"),
        ScriptedReply()
            .output(QStringLiteral("@int_ProcessResult"), 1)
            .output(QStringLiteral("@intErrorCode"), 0)
            .output(QStringLiteral("@strErrorMessage"), "ok"));
    main.on(QStringLiteral("PhysicalDeviceClientsSetLastDataStamp"), ScriptedReply());
    main.on(QStringLiteral("DuplicateDeviceCheck"),
        ScriptedReply().output(QStringLiteral("@vc_Valid"), "Y").output(QStringLiteral("@vc_Siblings"), "Y"));
    // failOpen is given no extra count here, so in this test every attempt to open the mirror
    // fails.
    mirror.failOpen(QStringLiteral("mirror down"));
    store = makeStore();
    PelmXMLMessage message;
    fill(message);
    int status = 0;
    QString error;
    EXPECT_TRUE(store->ProcessXMLMessage(QStringLiteral("CL-1"), message, status, error));
    EXPECT_EQ(error, QStringLiteral("ok (0)"));
    EXPECT_TRUE(store->SetLastDataStamp(QStringLiteral("CL-1"), 45000.0));
    bool valid = false;
    bool siblings = false;
    store->CheckDuplicateDevice(QStringLiteral("S"), QStringLiteral("D"), QStringLiteral("CL-1"), valid, siblings);
    EXPECT_TRUE(valid);
    EXPECT_TRUE(siblings);
    // Each mirror call tried to open the mirror, and nothing reached it.
    EXPECT_EQ(mirror.calls(Kind::Open).size(), 3u);
    EXPECT_TRUE(mirror.commandCalls().empty());
}
