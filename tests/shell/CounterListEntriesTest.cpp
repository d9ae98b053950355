/*
 * Tests CounterListEntries::Build and CounterKey. Build turns a direction list into one entry per
 * counter, keeps the counter's first direction and sets each entry's text according to the sort
 * kind, then orders the entries by that text. CounterKey decides which directions belong to the
 * same counter. The direction helper fills only the fields the texts and keys use.
 */
#include "shell/CounterListEntries.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<BC11ItemClass> direction(const QString& serial, const QString& siteId, const QString& deviceId,
    const QString& ip, const QString& siteName = QString(), const QString& entrance = QString())
{
    auto item = std::make_unique<BC11ItemClass>();
    item->BC11SerialNumber = serial;
    item->PelmSiteID = siteId;
    item->PelmDeviceID = deviceId;
    item->IPAddress = ip;
    // For example, direction("A", "SITE1", "D1", …) gives site name "Name of SITE1", entrance
    // "Entrance D1" and UniqueID "SITE1D1".
    item->PelmSiteName = siteName.isEmpty() ? QStringLiteral("Name of ") + siteId : siteName;
    item->PelmEntranceName = entrance.isEmpty() ? QStringLiteral("Entrance ") + deviceId : entrance;
    item->UniqueID = siteId + deviceId;
    return item;
}

QStringList texts(const std::vector<CounterListEntries::Entry>& entries)
{
    QStringList result;
    for (const auto& entry : entries)
        result.append(entry.Text);
    return result;
}

} // namespace

TEST(CounterListEntries, OneEntryPerSerialThroughItsFirstDirection)
{
    BC11ItemList list;
    list.push_back(direction("SN-1", "SITE1", "D1", "10.0.0.1"));
    list.push_back(direction("SN-1", "SITE1", "D2", "10.0.0.1"));
    // The same serial in another letter case is the same counter.
    list.push_back(direction("sn-1", "SITE1", "D3", "10.0.0.1"));
    list.push_back(direction("SN-2", "SITE2", "D1", "10.0.0.2"));
    list.push_back(direction("SN-1", "SITE1", "D4", "10.0.0.1"));

    // Four directions have serial SN-1 (one written "sn-1") and one has SN-2, so there are two
    // entries. Each points at the first direction with its serial, list[0] and list[3].
    const auto entries = CounterListEntries::Build(list, CounterListEntries::SiteIDDeviceID);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Direction, list[0].get());
    EXPECT_EQ(entries[1].Direction, list[3].get());
    EXPECT_EQ(texts(entries), QStringList({ "SITE1 ~ D1", "SITE2 ~ D1" }));
}

TEST(CounterListEntries, EachSortOrdersByItsOwnText)
{
    BC11ItemList list;
    list.push_back(direction("A", "b-site", "D1", "10.0.0.9", "zoo", "north"));
    list.push_back(direction("B", "A-site", "D2", "10.0.0.10", "Yard", "south"));
    list.push_back(direction("C", "c-site", "D3", "", "airport", "east"));
    list[0]->DateConfigAdded = pelm::DateTime::encodeDateTime(2024, 3, 1, 8, 5, 9, 0);
    list[1]->DateConfigAdded = pelm::DateTime::encodeDateTime(2023, 12, 31, 23, 59, 59, 0);
    list[2]->DateConfigAdded = pelm::DateTime::encodeDateTime(2024, 1, 15, 0, 0, 0, 0);

    struct Case {
        CounterListEntries::SortKind sort;
        QStringList expected;
    };
    // "airport" before "Yard" before "zoo" shows that text compares ignoring letter case.
    // DateAdded shows dates as "yyyy-MM-dd hh:mm:ss". None gives the same texts and order as
    // SiteIDDeviceID, not the load order.
    const Case cases[] = {
        { CounterListEntries::SiteNameDeviceName, { "airport ~ east", "Yard ~ south", "zoo ~ north" } },
        { CounterListEntries::SiteIDDeviceID, { "A-site ~ D2", "b-site ~ D1", "c-site ~ D3" } },
        // Addresses compare as texts: "10.0.0.10" before "10.0.0.9"; no address first.
        { CounterListEntries::IPAddress, { "", "10.0.0.10", "10.0.0.9" } },
        { CounterListEntries::DateAdded, { "2023-12-31 23:59:59", "2024-01-15 00:00:00", "2024-03-01 08:05:09" } },
        { CounterListEntries::UniqueID, { "A-siteD2", "b-siteD1", "c-siteD3" } },
        { CounterListEntries::None, { "A-site ~ D2", "b-site ~ D1", "c-site ~ D3" } },
    };
    for (const auto& c : cases) {
        // The trace carries the sort kind's number, so a failure names its case.
        SCOPED_TRACE(int(c.sort));
        EXPECT_EQ(texts(CounterListEntries::Build(list, c.sort)), c.expected);
    }
}

TEST(CounterListEntries, EqualTextsKeepTheirLoadOrder)
{
    BC11ItemList list;
    list.push_back(direction("S1", "SITE", "D1", "10.0.0.1"));
    list.push_back(direction("S2", "SITE", "D2", "10.0.0.1"));
    list.push_back(direction("S3", "SITE", "D3", "10.0.0.1"));
    // All three share one address text, so the tie leaves them in list order.
    const auto entries = CounterListEntries::Build(list, CounterListEntries::IPAddress);
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].Direction, list[i].get());
}

TEST(CounterListEntries, EmptyListGivesNoEntry)
{
    BC11ItemList list;
    EXPECT_TRUE(CounterListEntries::Build(list, CounterListEntries::IPAddress).empty());
}

// Counters registered from uploads have no serial yet (a blank): each keeps its own entry, by the site and
// device id it uploaded with, and its directions stay together; a counter with a serial goes by it.
TEST(CounterListEntries, CountersWithoutASerialGoByTheirUploadedIds)
{
    const auto uploaded
        = [](const QString& serial, const QString& site, const QString& device, const QString& pelmDevice) {
              // Uploaded counters carry their upload ids in BC11SiteID and BC11DeviceID, while the
              // PelmDeviceID given differs per direction.
              auto item = direction(serial, site, pelmDevice, QString());
              item->BC11SiteID = site;
              item->BC11DeviceID = device;
              return item;
          };
    BC11ItemList list;
    // A blank " " and an empty serial both count as having no serial.
    list.push_back(uploaded(" ", "ABC", "01", "01"));
    list.push_back(uploaded(" ", "XYZ", "02", "02"));
    // A second direction of the first counter, and the first counter's ids in another letter case.
    list.push_back(uploaded(" ", "ABC", "01", "01B"));
    list.push_back(uploaded("", "abc", "01", "01C"));
    // Same uploaded ids but a serial: that counter goes by its serial.
    list.push_back(uploaded("SN-9", "ABC", "01", "09"));
    const auto entries = CounterListEntries::Build(list, CounterListEntries::SiteIDDeviceID);
    // list[2] and list[3] join list[0]'s entry, while SN-9 stands alone and shows its own device
    // id "09". Entries then sort to "ABC ~ 01", "ABC ~ 09", "XYZ ~ 02".
    EXPECT_EQ(texts(entries), QStringList({ "ABC ~ 01", "ABC ~ 09", "XYZ ~ 02" }));

    const QString first = CounterListEntries::CounterKey(*list[0]);
    // Matching keys confirm the grouping: letter case in the uploaded ids does not matter, but a
    // serial separates a counter from one with the same ids.
    EXPECT_EQ(CounterListEntries::CounterKey(*list[2]), first);
    EXPECT_EQ(CounterListEntries::CounterKey(*list[3]), first);
    EXPECT_NE(CounterListEntries::CounterKey(*list[1]), first);
    EXPECT_NE(CounterListEntries::CounterKey(*list[4]), first);
}
