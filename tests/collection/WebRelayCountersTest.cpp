/*
 * Tests PelmCollectConfigManagerClass::ReadWebRelayCounters, which reads the WebRelayCounter
 * elements of the pull settings file into a WebRelayCountingDeviceList and returns how many it
 * read. Small helpers wrap counter XML into a pull document that ProgramFolder writes. The tests
 * check field conversion against a fixture, and the defaults for missing or unreadable values.
 * They also check that an empty required value stops the read with code 20055, that schedules are
 * handled by their own rules, and how a missing section or a broken file is reported.
 */
#include "CollectTestSupport.h"

#include "collection/PelmCollectConfigManagerClass.h"

#include <gtest/gtest.h>

namespace {

using namespace collecttest;
using pelm::DateTime;

// Wraps the given counter elements in the WebRelayCounters section and hands that to pullDocument.
QString counters(const QString& content)
{
    return pullDocument(
        QStringLiteral("<Brindlecot:WebRelayCounters>") + content + QStringLiteral("</Brindlecot:WebRelayCounters>"));
}

QString counter(const QString& content)
{
    return QStringLiteral("<Brindlecot:WebRelayCounter>") + content + QStringLiteral("</Brindlecot:WebRelayCounter>");
}

// A counter with only UniqueID and IPAddress, so every other field takes its default.
QString minimal(const QString& id) { return counter(value("UniqueID", id) + value("IPAddress", "10.0.0.9")); }

TEST(WebRelayCounters, ReadsTheFixtureFieldByField)
{
    ProgramFolder folder;
    folder.writePull(fixtureText(QStringLiteral("PelmPull.xml")));
    PelmCollectConfigManagerClass manager;
    WebRelayCountingDeviceList list;
    // An entry already in the list stays at index 0. ReadWebRelayCounters appends to the list and
    // returns only the number it read: 2 here, for a list size of 3.
    list.push_back(std::make_unique<WebRelayCountingDeviceClass>());
    EXPECT_EQ(manager.ReadWebRelayCounters(list), 2);
    EXPECT_FALSE(manager.Failed());
    ASSERT_EQ(list.size(), 3u);

    const WebRelayCountingDeviceClass& a = *list[1];
    EXPECT_TRUE(a.Active);
    EXPECT_EQ(a.UniqueID, QStringLiteral("RELAY-A"));
    EXPECT_EQ(a.IPAddress, QStringLiteral("192.168.10.40"));
    EXPECT_TRUE(a.UseLoggingMode); // "y", upper-cased first
    EXPECT_EQ(a.Username, QStringLiteral("admin"));
    EXPECT_EQ(a.Password, QStringLiteral("abc"));
    EXPECT_EQ(a.InputChannelIn, 1);
    EXPECT_EQ(a.InputChannelOut, 2);
    EXPECT_EQ(a.PelmSiteID, QStringLiteral("MALL01"));
    EXPECT_EQ(a.PelmDeviceID, QStringLiteral("R01"));
    EXPECT_EQ(a.PelmSiteName, QStringLiteral("North Mall"));
    EXPECT_EQ(a.PelmEntranceName, QStringLiteral("Loading bay"));
    EXPECT_EQ(a.PelmZoneID, QStringLiteral("AX"));
    EXPECT_EQ(a.LastDataDate.value(), DateTime::encodeDateTime(2023, 11, 24, 16, 30, 0).value());
    EXPECT_EQ(a.LastInCount, 120);
    EXPECT_EQ(a.LastOutCount, 97);
    EXPECT_EQ(a.DateConfigAdded.value(), DateTime::encodeDateTime(2023, 9, 1, 8, 0, 0).value());
    EXPECT_EQ(a.IPScheduleFrequency, 300);
    ASSERT_EQ(a.LocalIPSchedule.size(), 1u);
    EXPECT_EQ(a.LocalIPSchedule[0].DayName, QStringLiteral("Saturday"));
    EXPECT_EQ(a.LocalIPSchedule[0].DayOfTheWeek, 6);
    // StartTime holds a fraction of a day, so multiplying by 24 gives hours: 9 means 09:00.
    EXPECT_NEAR(a.LocalIPSchedule[0].StartTime.value() * 24, 9, 1e-9);
    // "7:30" cannot be read: 00:00 and the entry switched off, but kept.
    EXPECT_EQ(a.LocalIPSchedule[0].EndTime.value(), 0.0);
    EXPECT_FALSE(a.LocalIPSchedule[0].UseSchedule);
    EXPECT_TRUE(a.PendingCounts.empty());

    const WebRelayCountingDeviceClass& b = *list[2];
    EXPECT_FALSE(b.Active);
    EXPECT_EQ(b.UniqueID, QStringLiteral("RELAY-B"));
    EXPECT_FALSE(b.UseLoggingMode); // "Yes"
    EXPECT_TRUE(b.Username.isEmpty());
    // Unreadable text "x" gives 1 here, while a missing InputChannelIn gives 0, as the next test
    // shows.
    EXPECT_EQ(b.InputChannelIn, 1); // "x"
    EXPECT_EQ(b.InputChannelOut, 4);
    EXPECT_EQ(b.LastInCount, 0); // "lots"
    EXPECT_EQ(b.LastOutCount, 0); // empty
    EXPECT_TRUE(b.PelmSiteName.isEmpty());
    EXPECT_TRUE(b.PelmZoneID.isEmpty());
    // A counter with no readable date gets the value 1.0 for both of its dates.
    EXPECT_EQ(b.LastDataDate.value(), 1.0);
    EXPECT_EQ(b.DateConfigAdded.value(), 1.0);
    EXPECT_EQ(b.IPScheduleFrequency, 900);
    EXPECT_TRUE(b.LocalIPSchedule.empty());
}

TEST(WebRelayCounters, MissingActiveMeansActive)
{
    ProgramFolder folder;
    folder.writePull(counters(minimal("A")));
    PelmCollectConfigManagerClass manager;
    WebRelayCountingDeviceList list;
    EXPECT_EQ(manager.ReadWebRelayCounters(list), 1);
    EXPECT_TRUE(list[0]->Active);
    EXPECT_EQ(list[0]->InputChannelIn, 0);
}

TEST(WebRelayCounters, AnEmptyValueThatMustHoldTextEndsTheRead)
{
    const struct {
        const char* what;
        QString bad;
        // Every case expects the bad counter to show UniqueID "B", except "empty Active", which
        // overrides this with an empty string.
        QString uniqueId = QStringLiteral("B");
    } cases[] = {
        { "empty IPAddress", counter(value("UniqueID", "B") + value("IPAddress", "")) },
        // Active is read first, so nothing else of that counter is.
        { "empty Active", counter(value("UniqueID", "B") + value("Active", "")), QString() },
        { "empty InputChannelOut", counter(value("UniqueID", "B") + value("InputChannelOut", "")) },
        { "scrambled empty Password", counter(value("UniqueID", "B") + value("Password", "", "1")) },
        { "day with empty DayName",
            counter(value("UniqueID", "B")
                + "<Brindlecot:LocalIPSchedule><Brindlecot:IPScheduleDay DayName=\"\" DayOfTheWeek=\"1\" "
                  "UseSchedule=\"Yes\"/></Brindlecot:LocalIPSchedule>") },
        { "day with empty UseSchedule",
            counter(value("UniqueID", "B")
                + "<Brindlecot:LocalIPSchedule><Brindlecot:IPScheduleDay DayName=\"Mo\" DayOfTheWeek=\"1\" "
                  "UseSchedule=\"\"/></Brindlecot:LocalIPSchedule>") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder folder;
        // The bad counter sits between two good ones, so the test shows both what was read before
        // it and that C is never reached.
        folder.writePull(counters(minimal("A") + c.bad + minimal("C")));
        PelmCollectConfigManagerClass manager;
        WebRelayCountingDeviceList list;
        // Only A counts. The bad counter is still appended, with the fields read before the empty
        // value, and C is never read.
        EXPECT_EQ(manager.ReadWebRelayCounters(list), 1);
        EXPECT_TRUE(manager.Failed());
        EXPECT_EQ(manager.LastError().code, 20055);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1]->UniqueID, c.uniqueId);
    }
}

TEST(WebRelayCounters, ScheduleRulesOfTheRelays)
{
    ProgramFolder folder;
    folder.writePull(
        counters(counter(value("UniqueID", "A")
                     + "<Brindlecot:LocalIPSchedule><Brindlecot:IPScheduleFrequency>x</Brindlecot:IPScheduleFrequency>"
                       "<Brindlecot:IPScheduleDay DayName=\"Mo\" DayOfTheWeek=\"1\" UseSchedule=\"yes\"/>"
                       "</Brindlecot:LocalIPSchedule>")
            + counter(value("UniqueID", "B")
                + "<Brindlecot:LocalIPSchedule><Brindlecot:IPScheduleFrequency>60</Brindlecot:IPScheduleFrequency>"
                  "</Brindlecot:LocalIPSchedule>"
                + value("PelmSiteID", "S"))));
    PelmCollectConfigManagerClass manager;
    WebRelayCountingDeviceList list;
    EXPECT_EQ(manager.ReadWebRelayCounters(list), 2);
    // An unreadable frequency "x" becomes 0 and does not stop the read.
    EXPECT_EQ(list[0]->IPScheduleFrequency, 0);
    ASSERT_EQ(list[0]->LocalIPSchedule.size(), 1u);
    // Missing times read as unreadable ones.
    EXPECT_FALSE(list[0]->LocalIPSchedule[0].UseSchedule);
    EXPECT_EQ(list[1]->IPScheduleFrequency, 60);
    EXPECT_TRUE(list[1]->LocalIPSchedule.empty());
    // A schedule without days leaves the in-memory document.
    const pugi::xml_node relays
        = manager.RootElement().child("Brindlecot:PelmCollect").child("Brindlecot:WebRelayCounters");
    // Index 1 is counter B. Its LocalIPSchedule, which holds a frequency but no day, is gone from
    // the document while PelmSiteID stays.
    EXPECT_EQ(childNames(childNamed(relays, "WebRelayCounter", 1)), QStringList({ "UniqueID", "PelmSiteID" }));
    EXPECT_EQ(childNames(childNamed(relays, "WebRelayCounter", 0)), QStringList({ "UniqueID", "LocalIPSchedule" }));
}

TEST(WebRelayCounters, MissingSectionOrUnreadableFile)
{
    ProgramFolder folder;
    PelmCollectConfigManagerClass manager;
    WebRelayCountingDeviceList list;
    // A pull document without the WebRelayCounters section reads nothing and fails with 20001.
    folder.writePull(pullDocument(QString()));
    EXPECT_EQ(manager.ReadWebRelayCounters(list), 0);
    EXPECT_TRUE(manager.Failed());
    EXPECT_EQ(manager.LastError().code, 20001);

    // A file cut off inside a tag fails with 20055 instead, and the list, empty before the call,
    // stays empty.
    testsupport::writeFile(folder.pullFile(), "<Brindlecot:PelmConfig><");
    EXPECT_EQ(manager.ReadWebRelayCounters(list), 0);
    EXPECT_EQ(manager.LastError().code, 20055);
    EXPECT_TRUE(list.empty());
}

} // namespace
