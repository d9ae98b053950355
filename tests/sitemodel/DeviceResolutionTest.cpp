#include "SiteModelFixture.h"

using namespace pelm;

namespace {

// Two sites; site 1 has zones 10 and 11, site 2 zone 20. Entrances 100-103, devices 1-5.
class DeviceResolutionTest : public SiteModelFixture {
protected:
    void SetUp() override
    {
        server.on("PhysicalDeviceClientsGetAll", answer());
        ScriptedReply devices = answer().columns({ "DeviceKey", "DeviceID", "DeviceName", "DisplayName", "DeviceType",
            "PhysicalDeviceClientKey", "Active" });
        for (int key = 1; key <= 5; ++key)
            devices.row({ key, QStringLiteral("d%1").arg(key), "D", "D", 13, 0, "N" });
        server.on("DevicesGet", devices);
        server.on("SitesGet",
            answer()
                .columns({ "SiteKey", "SiteID", "DisplayName", "SiteName", "ExternalID", "UseTradingHours", "Active" })
                .row({ 1, "Mall-One", "M", "M", "", "N", "N" })
                .row({ 2, "", "E", "E", "", "N", "Y" }));
        server.on("ZonesGet",
            answer()
                .columns({ "ZoneKey", "ZoneType", "ZoneID", "ZoneName", "SiteKey", "Virtual", "DisplayName",
                    "Reportable", "FloorAreaSqM", "Active" })
                .row({ 10, 0, "EXT", "Z", 1, "N", "Z", "Y", 0, "N" })
                .row({ 11, 0, "Z2", "Z", 1, "N", "Z", "Y", 0, "Y" })
                .row({ 20, 0, "Z3", "Z", 2, "N", "Z", "Y", 0, "Y" }));
        // Zone 10: entrance 100 plain, entrance 101 reversed. Zone 11: entrance 102 reversed. Zone 20: 103.
        server.on("ZoneEntrancesGet",
            answer()
                .columns({ "ZoneKey", "EntranceKey", "ReverseDirection" })
                .row({ 10, 100, "N" })
                .row({ 10, 101, "Y" })
                .row({ 11, 102, "Y" })
                .row({ 20, 103, "N" }));
        server.on("EntrancesGet",
            answer()
                .columns({ "EntranceKey", "EntranceID", "EntranceName", "EntranceType", "DisplayName", "Reportable",
                    "Active" })
                .row({ 100, "e0", "E", "I", "E", "Y", "N" })
                .row({ 101, "e1", "E", "I", "E", "Y", "Y" })
                .row({ 102, "e2", "E", "I", "E", "Y", "Y" })
                .row({ 103, "e3", "E", "I", "E", "Y", "Y" }));
        // Device 2 sits at entrances 100 and 101; device 3 reversed at reversed entrance 101 (cancels);
        // device 1 plain at 101; device 4 reversed at 102; device 5 at 103.
        server.on("EntranceDevicesGet",
            answer()
                .columns({ "EntranceKey", "DeviceKey", "ReverseDirection" })
                .row({ 100, 2, "N" })
                .row({ 101, 3, "Y" })
                .row({ 101, 1, "N" })
                .row({ 101, 2, "N" })
                .row({ 102, 4, "Y" })
                .row({ 103, 5, "N" }));
    }

    static std::vector<int> keys(const std::vector<DBDevicesClass*>& devices)
    {
        std::vector<int> result;
        for (const DBDevicesClass* d : devices)
            result.push_back(d->DeviceKey);
        return result;
    }
};

} // namespace

TEST_F(DeviceResolutionTest, SiteDevicesByIdInAnyCaseOrByKeyEachOnceAsTheModelsOwnRecords)
{
    auto model = loadedModel();
    std::vector<DBDevicesClass*> devices;
    model->GetSiteDevices("mall-one", 99, devices);
    EXPECT_EQ(keys(devices), std::vector<int>({ 2, 3, 1, 4 }));
    // The empty lists were read first, the bio links not.
    EXPECT_EQ(sentTexts(),
        QStringList({ "PhysicalDeviceClientsGetAll", "DevicesGet", "EntranceDevicesGet", "EntrancesGet",
            "ZoneEntrancesGet", "ZonesGet", "SELECT * FROM ZoneTradingHours", "SitesGet", "SELECT * FROM TradingHours",
            "GroupSitesGet", "GroupsGet" }));
    for (const DBDevicesClass* d : devices) {
        bool owned = false;
        for (const auto& record : model->DeviceList)
            owned = owned || record.get() == d;
        EXPECT_TRUE(owned);
        EXPECT_FALSE(d->ReverseDirection); // the site walk leaves the flag alone
    }

    // By key; an empty id also matches the site whose id is empty.
    std::vector<DBDevicesClass*> byKey;
    model->GetSiteDevices(QString(), 1, byKey);
    EXPECT_EQ(keys(byKey), std::vector<int>({ 2, 3, 1, 4, 5 }));

    // A list that already holds a device: it is not added again. Only the lists still empty (the
    // database has no groups) are read again.
    server.clearCalls();
    std::vector<DBDevicesClass*> given { model->DeviceList[0].get() };
    model->GetSiteDevices("MALL-ONE", 0, given);
    EXPECT_EQ(keys(given), std::vector<int>({ 1, 2, 3, 4 }));
    EXPECT_EQ(sentTexts(), QStringList({ "GroupSitesGet", "GroupsGet" }));

    std::vector<DBDevicesClass*> none;
    model->GetSiteDevices("nowhere", 42, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(DeviceResolutionTest, ZoneDevicesCarryTheirDirectionAndReversalsCancel)
{
    auto model = loadedModel();
    std::vector<DBDevicesClass*> devices;
    model->GetZoneDevices(10, devices);
    EXPECT_EQ(keys(devices), std::vector<int>({ 2, 3, 1 }));
    EXPECT_FALSE(devices[0]->ReverseDirection); // reached first through the plain entrance
    EXPECT_FALSE(devices[1]->ReverseDirection); // reversed twice
    EXPECT_TRUE(devices[2]->ReverseDirection); // reversed entrance, plain device
    EXPECT_EQ(sentTexts(),
        QStringList({ "PhysicalDeviceClientsGetAll", "DevicesGet", "EntranceDevicesGet", "EntrancesGet",
            "ZoneEntrancesGet", "ZonesGet", "SELECT * FROM ZoneTradingHours" }));

    std::vector<DBDevicesClass*> other;
    model->GetZoneDevices(11, other);
    ASSERT_EQ(keys(other), std::vector<int>({ 4 }));
    EXPECT_FALSE(other[0]->ReverseDirection);

    // A device already in the list keeps its flag.
    DBDevicesClass* device1 = model->DeviceList[0].get();
    device1->ReverseDirection = false;
    std::vector<DBDevicesClass*> given { device1 };
    model->GetZoneDevices(10, given);
    EXPECT_EQ(keys(given), std::vector<int>({ 1, 2, 3 }));
    EXPECT_FALSE(device1->ReverseDirection);
}

TEST_F(DeviceResolutionTest, AnUnreachableDatabaseGivesNothingAndReportsNothing)
{
    DBConfigurationClass model(folder.path());
    QString error;
    model.Load(connectionStringOf(server), false, 0, error);
    server.dropConnections();
    server.failOpen("Server unreachable");
    std::vector<DBDevicesClass*> devices;
    model.GetSiteDevices("Mall-One", 1, devices);
    model.GetZoneDevices(10, devices);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(server.unreleasedCommands(), 0);
}
