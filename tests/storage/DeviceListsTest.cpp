/*
 * Checks how a file store keeps each client's device list. Clients are registered and given
 * devices through the fixture's helper, then SetDevices, GetDevices, GetAllDevices, GetSiteIDs and
 * GetSites are called, and their answers and the client file's bytes are compared. SetUp builds
 * one store per test, and one test makes a second store over the same folder to show that what one
 * store writes the other reads. The two device comparison functions are checked on their own.
 */
#include "StoreFixture.h"

#include "storage/FileSignature.h"

#include <algorithm>

using testsupport::readFile;

namespace {

// The site name is the site id plus " name", so GetSites results can be traced back to the device
// they came from.
FileDeviceClass device(const QString& site, const QString& id, const QString& name = QString())
{
    FileDeviceClass d;
    d.SiteID = site;
    d.DeviceID = id;
    d.DeviceName = name;
    d.SiteName = site + " name";
    return d;
}

class DeviceLists : public StoreFixture {
protected:
    // Settings are written before the store is made, so the store is built over them.
    void SetUp() override
    {
        StoreFixture::SetUp();
        writeDefaultGlobal();
        store = makeStore();
    }

    // A failed fatal assertion only returns from this helper, so the calling test runs on and
    // fails at its own checks.
    void addClient(const QString& id, const QString& serial, const FileDeviceList& devices)
    {
        bool authorised = false, blacklisted = false;
        QString error;
        ASSERT_TRUE(
            store->RegisterMessageClient(13, "1", id, serial, "", "", 0, 0, false, 0, authorised, blacklisted, error));
        ASSERT_TRUE(store->SetDevices(id, devices));
    }

    std::unique_ptr<FileHandler> store;
};

}

// Entries merge only when site and device id match with the same case, so "site"/"D1" becomes a
// fourth entry. A matched entry takes the new name, link, zones and columns but keeps its stored
// counts and count time (50, 40 and 45000.5, not 1, 2 and 2.0). New entries follow the stored ones
// in the order given.
TEST_F(DeviceLists, SetDevicesMergesIntoTheClient)
{
    FileDeviceClass stored = device("SITE", "D1", "Door");
    stored.LastIn = 50;
    stored.LastOut = 40;
    stored.LastCountDt = 45000.5;
    addClient("C1", "SER", { stored, device("SITE", "D2") });

    FileDeviceClass update = device("SITE", "D1", "Front door");
    update.LinkID = "E9";
    update.PrimaryZone = "Z1";
    update.SecondaryZone = "Z2";
    update.InColumn = 5;
    update.OutColumn = 6;
    update.LastIn = 1;
    update.LastOut = 2;
    update.LastCountDt = 2.0;
    ASSERT_TRUE(store->SetDevices("C1", { update, device("site", "D1", "case differs"), device("SITE", "D3") }));

    FileDeviceList devices;
    ASSERT_TRUE(store->GetDevices("C1", devices));
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].DeviceName, "Front door");
    EXPECT_EQ(devices[0].LinkID, "E9");
    EXPECT_EQ(devices[0].PrimaryZone, "Z1");
    EXPECT_EQ(devices[0].SecondaryZone, "Z2");
    EXPECT_EQ(devices[0].InColumn, 5);
    EXPECT_EQ(devices[0].OutColumn, 6);
    EXPECT_EQ(devices[0].LastIn, 50);
    EXPECT_EQ(devices[0].LastOut, 40);
    EXPECT_EQ(devices[0].LastCountDt, 45000.5);
    EXPECT_EQ(devices[1].DeviceID, "D2");
    EXPECT_EQ(devices[2].SiteID, "site");
    EXPECT_EQ(devices[3].DeviceID, "D3");
}

// An empty list leaves the client file byte for byte as it was, and a client without a file is
// refused.
TEST_F(DeviceLists, SetDevicesWithAnEmptyListRewritesUnchanged)
{
    addClient("C1", "SER", { device("SITE", "D1") });
    const QByteArray before = readFile(dataPath() + "Clients/C1.pelmclient");
    EXPECT_TRUE(store->SetDevices("C1", {}));
    EXPECT_EQ(readFile(dataPath() + "Clients/C1.pelmclient"), before);
    EXPECT_FALSE(store->SetDevices("UNKNOWN", { device("SITE", "D1") }));
}

// A list holding only some devices removes none of the others, as the two entries read back after
// the rename show. Values equal to the stored ones leave both the signature and the bytes of the
// file unchanged.
TEST_F(DeviceLists, AnUpdateThatChangesNothingLeavesTheFileAlone)
{
    addClient("C1", "SER", { device("SITE", "D1", "door"), device("SITE", "D2") });
    const QString path = dataPath() + "Clients/C1.pelmclient";
    const QByteArray bytes = readFile(path);
    const pelm::FileSignature before = pelm::FileSignature::of(path);

    // The same devices again, as the import sends them with every message; and the same single values.
    EXPECT_TRUE(store->SetDevices("C1", { device("SITE", "D1", "door") }));
    EXPECT_TRUE(store->SetDevices("C1", { device("SITE", "D2"), device("SITE", "D1", "door") }));
    EXPECT_TRUE(store->SetConfigurationString("C1", ""));
    double stamp = 0;
    ASSERT_TRUE(store->GetLastDataStamp("C1", stamp));
    EXPECT_TRUE(store->SetLastDataStamp("C1", stamp));
    EXPECT_EQ(pelm::FileSignature::of(path), before);
    EXPECT_EQ(readFile(path), bytes);

    // Any real change is written, and a second store sees it at once.
    EXPECT_TRUE(store->SetDevices("C1", { device("SITE", "D1", "renamed") }));
    EXPECT_NE(pelm::FileSignature::of(path), before);
    // A fresh store reads the rename, and the first store reads the stamp the second one set, so
    // neither answers from an old copy.
    auto other = makeStore();
    FileDeviceList devices;
    ASSERT_TRUE(other->GetDevices("C1", devices));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].DeviceName, "renamed");
    EXPECT_TRUE(other->SetLastDataStamp("C1", 45000.25));
    double read = 0;
    ASSERT_TRUE(store->GetLastDataStamp("C1", read));
    EXPECT_EQ(read, 45000.25);
}

// GetDevices appends to the list it is given. A client with no devices adds nothing, and an
// unknown client gives false without touching the list.
TEST_F(DeviceLists, GetDevicesAppendsAndAnswersByFile)
{
    addClient("C1", "SER", {});
    FileDeviceList devices { device("KEEP", "ME") };
    EXPECT_TRUE(store->GetDevices("C1", devices));
    EXPECT_EQ(devices.size(), 1u);
    EXPECT_FALSE(store->GetDevices("UNKNOWN", devices));
    EXPECT_EQ(devices.size(), 1u);
}

// The list is emptied even when no client exists and false comes back. Devices come in client
// order, each carrying its client's serial, and a client without devices adds no entry.
TEST_F(DeviceLists, GetAllDevicesEmptiesTheListAndCarriesTheSerial)
{
    FileDeviceList devices { device("OLD", "ONE") };
    EXPECT_FALSE(store->GetAllDevices(devices));
    EXPECT_TRUE(devices.empty());

    addClient("A1", "SER-A", { device("S1", "D1"), device("S1", "D2") });
    addClient("B1", "SER-B", { device("S2", "D3") });
    addClient("C1", "SER-C", {});
    ASSERT_TRUE(store->GetAllDevices(devices));
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].ClientSerial, "SER-A");
    EXPECT_EQ(devices[1].ClientSerial, "SER-A");
    EXPECT_EQ(devices[2].ClientSerial, "SER-B");
    EXPECT_EQ(devices[2].DeviceID, "D3");
}

// Ids already in the list keep their case. A site id is added in upper case only if no id equal to
// it ignoring case is already there, so "beta" adds nothing next to "Beta". The list is sorted
// ignoring case, and with no clients the call fails.
TEST_F(DeviceLists, SiteIdsAreSortedUpperCaseWithoutDuplicates)
{
    QStringList ids;
    QString error;
    EXPECT_FALSE(store->GetSiteIDs(ids, error));
    addClient("A1", "S", { device("north", "D1"), device("Beta", "D2"), device("NORTH", "D3") });
    addClient("B1", "S", { device("alpha", "D4"), device("beta", "D5") });
    ids = QStringList { "Zulu", "Beta" };
    EXPECT_TRUE(store->GetSiteIDs(ids, error));
    EXPECT_EQ(ids, (QStringList { "ALPHA", "Beta", "NORTH", "Zulu" }));
}

// Site ids differing only in case form one site, named from its first device. A second call
// replaces the list rather than appending to it.
TEST_F(DeviceLists, SitesFromTheFirstDeviceOfEachSite)
{
    DBSitesList sites;
    EXPECT_FALSE(store->GetSites(sites));
    addClient("A1", "S", { device("North", "D1"), device("NORTH", "D2"), device("South", "D3") });
    ASSERT_TRUE(store->GetSites(sites));
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0].SiteID, "North");
    EXPECT_EQ(sites[0].SiteName, "North name");
    EXPECT_EQ(sites[0].DisplayName, "North name");
    EXPECT_EQ(sites[1].SiteID, "South");
    for (int day = 0; day < 7; ++day) {
        EXPECT_EQ(sites[0].StartTime[day], 8.0 / 24.0);
        EXPECT_EQ(sites[0].DurationMinutes[day], 660);
    }
    EXPECT_EQ(sites[0].SeriesColour, 16777215);
    EXPECT_EQ(sites[0].Weather, -1);
    EXPECT_TRUE(sites[0].Active);
    ASSERT_TRUE(store->GetSites(sites));
    EXPECT_EQ(sites.size(), 2u);
}

// Both comparisons ignore letter case and answer -1, 0 or 1.
TEST_F(DeviceLists, DeviceOrdersIgnoreLetterCase)
{
    const struct {
        FileDeviceClass a, b;
        int byName, byId;
    } cases[] = {
        { device("S", "a1", "door"), device("S", "A1", "Door"), 0, 0 },
        { device("S", "a1", "alpha"), device("S", "B1", "Beta"), -1, -1 },
        { device("S", "b2", "zed"), device("S", "a1", "Able"), 1, 1 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareDevicesByName(c.a, c.b), c.byName);
        EXPECT_EQ(CompareDevicesByID(c.a, c.b), c.byId);
    }
}
