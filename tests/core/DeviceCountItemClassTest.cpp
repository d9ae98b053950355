/*
 * Tests the count record, its ordering by end time, and the accessors that read device attributes
 * and read or rewrite Count children in a loaded PelmXMLMessage. Each accessor test writes a small
 * XML document to a temporary folder through loadDevice, loads it, then calls the accessors by
 * device index. The counts tests fix which children GetMessageCounts keeps and how it parses times
 * and numbers. They also check that SetMessageCounts rewrites the matching Count in place with a
 * fixed attribute order, or throws when a Count cannot be read.
 */
#include "core/DeviceCountItemClass.h"
#include "core/DeviceAccessors.h"
#include "core/MessageFormatError.h"
#include "core/PelmXMLMessage.h"
#include "platform/ConvertError.h"
#include "platform/DateTime.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

using pelm::DateTime;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace {

// Returns the double time value for a fixed day, so that expectations match the values the
// accessors parse; the seconds default to 0.
double at(int hour, int minute, int second = 0)
{
    return DateTime::encodeDateTime(2023, 11, 24, hour, minute, second).value();
}

// Loads a message whose one device holds the given children.
void loadDevice(PelmXMLMessage& m, const TempFolder& dir, const QByteArray& children)
{
    // The first device carries every attribute the accessors read, with DeviceName present but
    // empty. The second device has only SiteID, DeviceID and SiteName, so reading its Serial must
    // fail.
    const QByteArray text
        = "<Brindlecot><Configuration/><Counts>"
          "<Device DeviceName=\"\" DeviceID=\"D1\" LinkID=\"\" PrimaryZoneID=\"Z\" SecondaryZoneID=\"\" "
          "DeviceType=\"13\" SiteID=\"S1\" SiteName=\"Site\" Serial=\"\">"
        + children + "</Device><Device SiteID=\"S2\" DeviceID=\"D2\" SiteName=\"Two\"/></Counts></Brindlecot>";
    // The file must be written before LoadFromFile can read it back.
    ASSERT_TRUE(writeFile(dir.file("m.xml"), text));
    ASSERT_TRUE(m.LoadFromFile(dir.file("m.xml")));
}

}

TEST(DeviceCountItemClass, NewRecordIsEmpty)
{
    DeviceCountItemClass r;
    EXPECT_EQ(r.StartTime, 0);
    EXPECT_EQ(r.EndTime, 0);
    EXPECT_EQ(r.In, 0);
    EXPECT_EQ(r.Out, 0);
    EXPECT_EQ(r.Output, 0);
    EXPECT_EQ(r.Inserted, 0);
    EXPECT_TRUE(r.Status.isEmpty());
}

TEST(DeviceCountItemClass, CompareByTimeOrdersByEndTime)
{
    DeviceCountItemClass a, b, c;
    a.EndTime = at(8, 15);
    b.EndTime = at(8, 0);
    // addMSecs(0.2) moves the time by less than a millisecond, and CompareByTime must still report
    // the two records as equal.
    c.EndTime = DateTime(at(8, 15)).addMSecs(0.2).value(); // the same millisecond
    EXPECT_GT(CompareByTime(a, b), 0);
    EXPECT_LT(CompareByTime(b, a), 0);
    EXPECT_EQ(CompareByTime(a, c), 0);
    a.StartTime = at(7, 0);
    b.StartTime = at(9, 0); // the start does not matter
    // a starts earliest but ends after b, so sorting by end time puts b (8:00) first.
    DeviceCountList list { a, b, c };
    std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return CompareByTime(x, y) < 0; });
    EXPECT_EQ(list[0].EndTime, at(8, 0));
}

TEST(DeviceAccessors, TextAccessorsAndTheirErrors)
{
    TempFolder dir;
    PelmXMLMessage m;
    loadDevice(m, dir, "");
    // Indexes follow document order: 0 is D1 and 1 is D2.
    EXPECT_EQ(GetMessageSiteID(m, 0), "S1");
    EXPECT_EQ(GetMessageDeviceID(m, 1), "D2");
    EXPECT_EQ(GetMessageSiteName(m, 1), "Two");
    EXPECT_EQ(GetMessagePrimaryZoneID(m, 0), "Z");
    EXPECT_EQ(GetMessageDeviceName(m, 0), ""); // present but empty
    // An out-of-range index gives "Unknown" for SiteName, whereas SiteID at the same index throws.
    EXPECT_EQ(GetMessageSiteName(m, 2), "Unknown");
    EXPECT_THROW(GetMessageSiteID(m, 2), MessageFormatError);
    EXPECT_THROW(GetMessageSiteID(m, -1), MessageFormatError);
    EXPECT_THROW(GetMessageSerial(m, 1), MessageFormatError); // missing attribute
    DeviceCountList list;
    // There is no device at index 5, so the call throws rather than returning a count.
    EXPECT_THROW(GetMessageCounts(m, 5, list), MessageFormatError);

    PelmXMLMessage noCounts;
    ASSERT_TRUE(writeFile(dir.file("n.xml"), "<Brindlecot/>"));
    // The document has no Counts element, so even index 0 throws; the load result is not checked
    // here.
    noCounts.LoadFromFile(dir.file("n.xml"));
    EXPECT_THROW(GetMessageSiteName(noCounts, 0), MessageFormatError);
}

TEST(DeviceAccessors, GetMessageCountsReadsWhatItCanAndSkipsTheRest)
{
    TempFolder dir;
    PelmXMLMessage m;
    loadDevice(m, dir,
        "<Count StartTime=\"2023-11-24T08:00:00\" EndTime=\"2023-11-24T08:15:00\" In=\"3\" Out=\"5\" Status=\"0\"/>"
        "<Count StartTime=\"2023-11-24T08:15:00\" EndTime=\"2023-11-24T08:30:00\" In=\"x\" Out=\"5\" Status=\"0\"/>"
        "<Other StartTime=\"2023-11-24T08:30:00\" EndTime=\"2023-11-24T08:45:00\" In=\"1\" Out=\"1\" Status=\"0\"/>"
        "<Count StartTime=\"2023-11-24 08:45:00\" EndTime=\"2023-11-24 09:00:00\" In=\"$10\" Out=\"0\" Status=\"1\" "
        "Output=\"1\" Inserted=\"2023-11-24 09:01:02\"/>"
        "<Count StartTime=\"2023-11-24 9:00:00\" EndTime=\"2023-11-24T09:15:00\" In=\"1\" Out=\"1\" Status=\"\"/>"
        "<Count StartTime=\"20x3-11-24T09:15:00\" EndTime=\"2023-11-24T09:30:00\" In=\"1\" Out=\"1\" Status=\"\"/>"
        "<Count StartTime=\"2023-11-24T09:30:00\" EndTime=\"2023-11-24T09:45:00\" In=\"1\" Status=\"\"/>"
        "<Count StartTime=\"2023-11-24T09:45:00\" EndTime=\"2023-11-24T10:00:00\" In=\"1\" Out=\"1\" Status=\"\" "
        "Output=\"\"/>");
    // The return value equals the final list size, so the three Count children that are read are
    // appended after the one default record.
    DeviceCountList list(1); // records already in the list are counted too
    // Of the eight children, only the first, fourth and fifth are kept. The others are skipped: In
    // "x", the non-Count element, the bad year, the missing Out and the empty Output.
    EXPECT_EQ(GetMessageCounts(m, 0, list), 4);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].StartTime, at(8, 0));
    EXPECT_EQ(list[1].EndTime, at(8, 15));
    EXPECT_EQ(list[1].In, 3);
    EXPECT_EQ(list[1].Out, 5);
    // This Count has no Output or Inserted attribute, so both read as 0.
    EXPECT_EQ(list[1].Output, 0);
    EXPECT_EQ(list[1].Inserted, 0);
    EXPECT_EQ(list[2].StartTime, at(8, 45)); // a blank in place of the T reads the same
    // "$10" is read as hexadecimal, giving 16.
    EXPECT_EQ(list[2].In, 16);
    EXPECT_EQ(list[2].Status, "1");
    EXPECT_EQ(list[2].Output, 1);
    EXPECT_EQ(list[2].Inserted, at(9, 1, 2));
    EXPECT_EQ(list[3].StartTime, 0); // 18 characters: no time, but the count is kept
    EXPECT_EQ(list[3].EndTime, at(9, 15));
}

TEST(DeviceAccessors, SetMessageCountsUpdatesTheMatchingCountInPlace)
{
    TempFolder dir;
    PelmXMLMessage m;
    loadDevice(m, dir,
        "<Count StartTime=\"2023-11-24T08:00:00\" EndTime=\"2023-11-24T08:15:00\" In=\"3\" Out=\"5\" Status=\"0\" "
        "Output=\"0\" Inserted=\"2023-11-24T08:16:00\"/>"
        "<Count StartTime=\"2023-11-24T08:15:00\" EndTime=\"2023-11-24T08:30:00\" In=\"1\" Out=\"2\" Status=\"0\" "
        "Output=\"0\" Inserted=\"2023-11-24T08:31:00\"/>");
    // The record matches the second Count by StartTime and EndTime (8:15 to 8:30), and its values
    // overwrite that child only.
    DeviceCountItemClass r;
    r.StartTime = at(8, 15);
    r.EndTime = at(8, 30);
    r.In = 7;
    r.Out = 8;
    r.Status = "2";
    r.Output = 1;
    // The extra 250 ms is dropped on writing, since the record read back holds whole seconds.
    r.Inserted = DateTime(at(10, 20, 30)).addMSecs(250).value();
    EXPECT_TRUE(SetMessageCounts(m, 0, r));
    DeviceCountList list;
    GetMessageCounts(m, 0, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].In, 3);
    EXPECT_EQ(list[1].In, 7);
    EXPECT_EQ(list[1].Out, 8);
    EXPECT_EQ(list[1].Status, "2");
    EXPECT_EQ(list[1].Output, 1);
    EXPECT_EQ(list[1].Inserted, at(10, 20, 30));
    // counts().first_child() is the first Device, and its last_child() is that device's second
    // Count.
    const pugi::xml_node second = m.counts().first_child().last_child();
    // The rewritten time uses a blank between date and time, although the source used the T form.
    EXPECT_STREQ(second.attribute("Inserted").value(), "2023-11-24 10:20:30");
    std::string order;
    for (auto a : second.attributes())
        order += std::string(a.name()) + ",";
    // Rewriting keeps the attributes in this fixed order instead of moving updated ones to the
    // end.
    EXPECT_EQ(order, "StartTime,EndTime,In,Out,Status,Output,Inserted,");

    // With an end time of 8:45 no Count matches, yet the call still returns true and leaves the
    // first Count unchanged.
    r.EndTime = at(8, 45); // no such interval
    EXPECT_TRUE(SetMessageCounts(m, 0, r));
    EXPECT_STREQ(m.counts().first_child().first_child().attribute("In").value(), "3");
}

TEST(DeviceAccessors, SetMessageCountsStopsAtAnUnreadableCount)
{
    TempFolder dir;
    PelmXMLMessage m;
    loadDevice(m, dir,
        "<Count StartTime=\"20x3-11-24T08:00:00\" EndTime=\"2023-11-24T08:15:00\" In=\"3\" Out=\"5\" Status=\"0\"/>");
    DeviceCountItemClass r;
    // GetMessageCounts skips a Count with an unreadable time, but SetMessageCounts throws
    // ConvertError when it reaches one.
    EXPECT_THROW(SetMessageCounts(m, 0, r), pelm::ConvertError);
}
