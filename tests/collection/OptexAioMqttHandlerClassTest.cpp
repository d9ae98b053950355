/*
 * Tests the count-event handler without MQTT. A parameter table checks the static CountingLine,
 * which maps area type, inside and outside areas and direction to a line number, and fixture tests
 * feed JSON payloads to ProcessMessage in file mode. The fixture registers two counters, opens a
 * BlacklistingStore on the program folder, builds a handler over it with the real-time recorder,
 * and requires Refresh to load both client files. Each test then reads the refusal from errorText
 * and the counts from m_realTime.
 */
#include "collection/OptexAioMqttHandlerClass.h"
#include "MqttWrapFixture.h"
#include "core/NameTables.h"
#include "storage/FileHandler.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

struct LineCase {
    const char* areaType;
    const char* inside;
    const char* outside;
    const char* direction;
    // 0 means the combination names no line.
    int line;
};

class CountingLineTest : public ::testing::TestWithParam<LineCase> { };

TEST_P(CountingLineTest, TableOfAreaTypesPairsAndDirections)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(OptexAioMqttHandlerClass::CountingLine(c.areaType, c.inside, c.outside, c.direction), c.line)
        << c.areaType << " " << c.inside << " " << c.outside << " " << c.direction;
}

INSTANTIATE_TEST_SUITE_P(Lines, CountingLineTest,
    ::testing::Values(LineCase { "N", "A", "B", "IN", 1 }, LineCase { "I", "X", "X", "OUT", 2 },
        LineCase { "D", "Q", "Z", "IN", 1 }, LineCase { "n", "a", "b", "in", 1 }, LineCase { "E", "B", "L", "IN", 1 },
        LineCase { "R", "L", "B", "OUT", 2 }, LineCase { "L", "B", "R", "IN", 3 }, LineCase { "E", "R", "B", "OUT", 4 },
        LineCase { "E", "L", "R", "IN", 5 }, LineCase { "R", "R", "L", "OUT", 6 }, LineCase { "S", "A", "B", "IN", 1 },
        LineCase { "S", "L", "A", "OUT", 4 }, LineCase { "S", "B", "L", "IN", 5 }, LineCase { "T", "B", "A", "OUT", 2 },
        LineCase { "T", "A", "L", "IN", 3 }, LineCase { "T", "R", "A", "OUT", 6 }, LineCase { "T", "R", "L", "OUT", 8 },
        LineCase { "T", "L", "R", "OUT", 8 }, LineCase { "T", "L", "R", "IN", 7 },
        // Combinations that name no line.
        LineCase { "T", "A", "A", "IN", 0 }, LineCase { "S", "A", "R", "IN", 0 }, LineCase { "E", "A", "B", "IN", 0 },
        LineCase { "X", "A", "B", "IN", 0 }, LineCase { "N", "A", "B", "SIDEWAYS", 0 },
        LineCase { "N", "A", "B", "", 0 }, LineCase { "NN", "A", "B", "IN", 0 }, LineCase { "N", "AB", "B", "IN", 0 },
        LineCase { "N", "A", "", "IN", 0 }, LineCase { "", "A", "B", "IN", 0 }));

// A file store whose loaded client files can be marked blacklisted, as a store that knows it would.
class BlacklistingStore : public FileHandler {
public:
    using FileHandler::FileHandler;
    // The base load runs first, then each loaded client is marked by serial; the count comes back
    // unchanged, and the mark only takes effect at the handler's next Refresh.
    int LoadClients(PhysicalDeviceClientFileList& clients) override
    {
        ++loads;
        const int count = FileHandler::LoadClients(clients);
        for (auto& client : clients)
            client.Blacklisted = blacklistedSerials.contains(client.Serial);
        return count;
    }
    QStringList blacklistedSerials;
    // Number of LoadClients calls.
    int loads = 0;
};

class OptexAioMqttHandlerTest : public MqttWrapFixture {
protected:
    void SetUp() override
    {
        MqttWrapFixture::SetUp();
        writeGlobal(1);
        registerCounter("AIO-1001", "1001",
            { device("SITE1", "DOOR-IN", 1, 2), device("SITE1", "DOOR-SIDE", 3, 4),
                device("SITE1", "DOOR-REV", 6, 5) });
        registerCounter("AIO-2002", "2002", { device("SITE2", "GATE", 1, 2) });
        // The handler keeps the store's raw pointer; store is declared first, so it is destroyed
        // after the handler.
        store = std::make_unique<BlacklistingStore>(programPath(), 0, ApplicationType::Push);
        handler = std::make_unique<OptexAioMqttHandlerClass>(OptexAioMqttHandlerClass::FileMode, store.get());
        recordRealTime(*handler);
        QString errorText;
        ASSERT_TRUE(handler->Refresh(errorText));
        ASSERT_EQ(handler->ClientFiles.size(), 2u);
    }

    bool process(const QString& payload)
    {
        // A stale text goes in first, so a test matching the reason knows ProcessMessage wrote it.
        errorText = QStringLiteral("previous line");
        return handler->ProcessMessage(payload, errorText);
    }

    std::unique_ptr<BlacklistingStore> store;
    std::unique_ptr<OptexAioMqttHandlerClass> handler;
    QString errorText;
};

struct DecisionCase {
    const char* name;
    const char* direction;
    const char* inside;
    const char* outside;
    const char* areaType;
    const char* deviceId;
    int in;
    int out;
};

TEST_F(OptexAioMqttHandlerTest, DirectionIsChosenByCountingLineElseFirstDeviceByDirection)
{
    const DecisionCase cases[] = {
        { "line 1 is DOOR-IN's in column", "IN", "A", "B", "N", "DOOR-IN", 1, 0 },
        { "line 2 is DOOR-IN's out column", "OUT", "A", "B", "N", "DOOR-IN", 0, 1 },
        { "line 3 is DOOR-SIDE's in column", "IN", "B", "R", "E", "DOOR-SIDE", 1, 0 },
        { "line 4 is DOOR-SIDE's out column", "OUT", "R", "B", "R", "DOOR-SIDE", 0, 1 },
        // DOOR-REV has the columns swapped: its out column wins over the direction text.
        { "line 5 is DOOR-REV's out column", "IN", "L", "R", "L", "DOOR-REV", 0, 1 },
        { "line 6 is DOOR-REV's in column", "OUT", "L", "R", "E", "DOOR-REV", 1, 0 },
        { "same area twice names no line: first device, IN", "IN", "A", "A", "T", "DOOR-IN", 1, 0 },
        { "no line, OUT on the first device", "OUT", "A", "R", "S", "DOOR-IN", 0, 1 },
        // Lower case gives a line but only the exact text decides the fallback.
        { "lower-case direction gives line 1", "in", "a", "b", "n", "DOOR-IN", 1, 0 },
        { "unknown direction still renews the stamp", "SIDEWAYS", "A", "B", "N", "DOOR-IN", 0, 0 },
    };
    for (const auto& c : cases) {
        // Cleared for each case so that index 0 is this case's record.
        m_realTime.clear();
        EXPECT_TRUE(process(event("1001", c.direction, c.inside, c.outside, c.areaType))) << c.name;
        ASSERT_EQ(m_realTime.size(), 1u) << c.name;
        EXPECT_EQ(m_realTime[0].siteId, "SITE1") << c.name;
        EXPECT_EQ(m_realTime[0].deviceId, c.deviceId) << c.name;
        EXPECT_EQ(m_realTime[0].in, c.in) << c.name;
        EXPECT_EQ(m_realTime[0].out, c.out) << c.name;
        // The record's time is the clock's 10:30:45, not the event's 10:30:00.
        EXPECT_EQ(m_realTime[0].time, m_clock.now().value()) << c.name;
    }
}

TEST_F(OptexAioMqttHandlerTest, YearGateAtTheTurnOf2001)
{
    // The last second of 2000 is refused and the first second of 2001 is accepted, so 2001 starts
    // the valid years.
    EXPECT_FALSE(process(event("1001", "IN", "A", "B", "N", "2000-12-31T23:59:59")));
    EXPECT_EQ(errorText, "Date has not been set on the Dizuruz");
    EXPECT_FALSE(process(event("1001", "IN", "A", "B", "N", "1970-01-01T00:00:00")));
    EXPECT_EQ(errorText, "Date has not been set on the Dizuruz");
    EXPECT_TRUE(m_realTime.empty());
    EXPECT_TRUE(process(event("1001", "IN", "A", "B", "N", "2001-01-01T00:00:00")));
    EXPECT_EQ(m_realTime.size(), 1u);
}

TEST_F(OptexAioMqttHandlerTest, UnknownSerialNamesTheSerialAndTheNumberOfCounters)
{
    EXPECT_FALSE(process(event("9999", "IN")));
    // The count is the two loaded client files.
    EXPECT_EQ(errorText, "Could not find a device with serial number 9999 from 2 counters.");
    EXPECT_TRUE(m_realTime.empty());
}

TEST_F(OptexAioMqttHandlerTest, BlacklistedCounterIsNotCounted)
{
    store->blacklistedSerials = { "2002" };
    QString refreshText;
    // The blacklist only takes effect through this reload.
    ASSERT_TRUE(handler->Refresh(refreshText));
    EXPECT_FALSE(process(event("2002", "IN")));
    EXPECT_EQ(errorText, "Device blacklisted. 2002");
    EXPECT_TRUE(m_realTime.empty());
    // The other counter still counts.
    EXPECT_TRUE(process(event("1001", "IN")));
    EXPECT_EQ(m_realTime.size(), 1u);
}

TEST_F(OptexAioMqttHandlerTest, SerialSentAsNumberIsLookedUpAsText)
{
    // A numeric serialid and productid are accepted; 2002 is matched as text to counter 2002's
    // GATE.
    EXPECT_TRUE(process(R"({"serialid":2002,"time":"2024-03-15T10:30:00","direction":"OUT",)"
                        R"("inside":"A","outside":"B","areatype":"N","productid":7,"manufacturer":"Dz"})"));
    ASSERT_EQ(m_realTime.size(), 1u);
    EXPECT_EQ(m_realTime[0].deviceId, "GATE");
    EXPECT_EQ(m_realTime[0].out, 1);
}

TEST_F(OptexAioMqttHandlerTest, BadEventsAreRefusedWithAReason)
{
    struct BadCase {
        const char* payload;
        const char* reason;
    };
    // Truncated, array and empty payloads are not objects; object, array, bool and null members
    // are refused by name; a missing or empty direction has its own reason.
    const BadCase cases[] = {
        { "{\"serialid\":\"1001\",", "Count event refused: not a JSON object" },
        { "[1,2,3]", "Count event refused: not a JSON object" },
        { "", "Count event refused: not a JSON object" },
        { R"({"serialid":{"a":1},"time":"2024-03-15T10:30:00","direction":"IN"})",
            "Count event refused: member \"serialid\" is neither a text nor a number" },
        { R"({"serialid":"1001","time":["2024"],"direction":"IN"})",
            "Count event refused: member \"time\" is neither a text nor a number" },
        { R"({"serialid":"1001","time":"2024-03-15T10:30:00","direction":true})",
            "Count event refused: member \"direction\" is neither a text nor a number" },
        { R"({"serialid":"1001","time":"2024-03-15T10:30:00","direction":"IN","inside":null})",
            "Count event refused: member \"inside\" is neither a text nor a number" },
        { R"({"serialid":"1001","time":"2024-03-15T10:30:00"})", "Count event refused: no direction" },
        { R"({"serialid":"1001","time":"2024-03-15T10:30:00","direction":""})", "Count event refused: no direction" },
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(process(QString::fromUtf8(c.payload))) << c.payload;
        EXPECT_EQ(errorText, c.reason) << c.payload;
    }
    EXPECT_TRUE(m_realTime.empty());
}

TEST_F(OptexAioMqttHandlerTest, BadTimesAreReportedWithThePayload)
{
    // Each one fails: wrong form, letters, month 13, 30 February and hour 25, so the date itself
    // is checked, not only its pattern.
    const char* times[] = { "", "2024-03-15", "2024-03-15T10:30:xx", "abcd-03-15T10:30:00", "2024-13-01T10:30:00",
        "2024-02-30T10:30:00", "2024-03-15T25:00:00" };
    for (const char* time : times) {
        const QString payload = event("1001", "IN", "A", "B", "N", time);
        EXPECT_FALSE(process(payload)) << time;
        // The reason carries the whole payload after a fixed prefix and a space.
        EXPECT_TRUE(errorText.startsWith("Error processing message " + payload + " ")) << errorText.toStdString();
    }
    EXPECT_TRUE(m_realTime.empty());
}

TEST_F(OptexAioMqttHandlerTest, OversizedPayloadAndMemberAreRefused)
{
    const QString longSerial(OptexAioMqttHandlerClass::MaxMemberLength + 1, QLatin1Char('9'));
    EXPECT_FALSE(process(event(longSerial, "IN")));
    // The expected text gives MaxMemberLength as 256, so a 257-character serial is refused by
    // name.
    EXPECT_EQ(errorText, "Count event refused: member \"serialid\" is longer than 256 characters");

    const QString padding(OptexAioMqttHandlerClass::MaxPayloadLength, QLatin1Char(' '));
    // Padding plus two braces is two characters over MaxPayloadLength; only the reason's prefix is
    // checked.
    EXPECT_FALSE(process("{" + padding + "}"));
    EXPECT_TRUE(errorText.startsWith("Count event refused: ")) << errorText.toStdString();
    EXPECT_TRUE(m_realTime.empty());
}

TEST_F(OptexAioMqttHandlerTest, UnsafeIdsNeverNameATotalsFile)
{
    // Site id ".." is refused before the writer is called, even though the recorder would touch no
    // file.
    registerCounter("AIO-3003", "3003", { device("..", "GATE", 1, 2) });
    QString refreshText;
    ASSERT_TRUE(handler->Refresh(refreshText));
    EXPECT_FALSE(process(event("3003", "IN")));
    EXPECT_TRUE(errorText.contains("cannot name a file")) << errorText.toStdString();
    EXPECT_TRUE(m_realTime.empty());
}

TEST_F(OptexAioMqttHandlerTest, CountingCallbackSeesEveryAcceptedEvent)
{
    QStringList seen;
    handler->OnCounting = [&](OptexAioMqttHandlerClass* sender, const QString& text) {
        EXPECT_EQ(sender, handler.get());
        seen.append(text);
    };
    // The first event gives 1001,20240315080910,OUT,B,R,E,AIO-1,Dz: the time as year to second
    // without separators, then the members in order. The 1999 event fails the year gate and never
    // reaches the callback.
    EXPECT_TRUE(process(event("1001", "OUT", "B", "R", "E", "2024-03-15T08:09:10")));
    EXPECT_FALSE(process(event("1001", "OUT", "B", "R", "E", "1999-03-15T08:09:10")));
    EXPECT_EQ(seen, QStringList { "1001,20240315080910,OUT,B,R,E,AIO-1,Dz" });
}

TEST_F(OptexAioMqttHandlerTest, StoreThatFailsToWriteIsAFailure)
{
    handler->SetRealTimeWriter([](const QString&, const QString&, int, int, double) { return false; });
    EXPECT_FALSE(process(event("1001", "IN")));
    // The site and device ids joined by a hyphen name the totals that failed.
    EXPECT_EQ(errorText, "Failed to write the real-time totals of SITE1-DOOR-IN");
}

TEST_F(OptexAioMqttHandlerTest, EmptyListIsLoadedAgainBeforeAnEvent)
{
    // A handler refreshed before any counter was registered loads again at the first event.
    QDir(dataPath() + "Clients").removeRecursively();
    OptexAioMqttHandlerClass late(OptexAioMqttHandlerClass::FileMode, store.get());
    recordRealTime(late);
    QString text;
    EXPECT_FALSE(late.Refresh(text));
    EXPECT_TRUE(late.ClientFiles.empty());
    registerCounter("AIO-2002", "2002", { device("SITE2", "GATE", 1, 2) });
    // Counter 2002 was registered only after the failed Refresh, and it is found here.
    EXPECT_TRUE(late.ProcessMessage(event("2002", "IN"), text));
    EXPECT_EQ(m_realTime.size(), 1u);
    // A non-empty list stays until the next start: a counter registered now is not seen yet.
    registerCounter("AIO-4004", "4004", { device("SITE4", "GATE", 1, 2) });
    // With one counter loaded no reload happens, so 4004 is unknown and the reason says 1
    // counters.
    EXPECT_FALSE(late.ProcessMessage(event("4004", "IN"), text));
    EXPECT_EQ(text, "Could not find a device with serial number 4004 from 1 counters.");
}

TEST_F(OptexAioMqttHandlerTest, OtherModesAndMissingStorageCountNothing)
{
    // Refresh fails for all three modes on this file store; only the one equal to DatabaseMode
    // still takes the event, for its worker.
    for (int mode : { 0, 2, 7 }) {
        OptexAioMqttHandlerClass other(mode, store.get());
        recordRealTime(other);
        QString text;
        EXPECT_FALSE(other.Refresh(text)) << mode;
        std::optional<bool> stored;
        other.OnStored = [&](OptexAioMqttHandlerClass*, bool answer, const QString&) { stored = answer; };
        const bool taken = other.ProcessMessage(event("1001", "IN"), text);
        if (mode == OptexAioMqttHandlerClass::DatabaseMode) {
            // The database mode's worker counts nothing against counters that failed to load: the event waits for
            // them, and a stop drops it as not stored.
            ASSERT_TRUE(taken);
            // Stopping the worker drops the one waiting event and reports it, with no stored
            // answer.
            EXPECT_EQ(other.StopDatabaseWork(), 1);
            EXPECT_FALSE(stored.has_value());
            EXPECT_TRUE(m_realTime.empty());
        } else {
            EXPECT_FALSE(taken) << mode;
        }
    }
    OptexAioMqttHandlerClass noStore(OptexAioMqttHandlerClass::FileMode, nullptr);
    recordRealTime(noStore);
    QString text;
    // A file-mode handler with no store refuses the event.
    EXPECT_FALSE(noStore.ProcessMessage(event("1001", "IN"), text));
    EXPECT_TRUE(m_realTime.empty());
}

} // namespace
