#pragma once

#include "core/Configuration.h"
#include "core/DeviceCountItemClass.h"
#include "core/LanguageManagerClass.h"
#include "core/NameTables.h"
#include "core/PelmXMLMessage.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "reporting/TReportingLiveForm.h"
#include "storage/FileHandler.h"
#include "support/TestSupport.h"
#include "ui/ShellPrompter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// A site model that answers from lists the test fills; reads can be made to fail.
class ScriptedSiteModel final : public ReportingSiteModel {
public:
    int ReadDBSites(QString& errorText) override
    {
        ++siteReads;
        if (failReads)
            errorText = QStringLiteral("no connection");
        return failReads ? -1 : 0;
    }
    int ReadDBZones(QString& errorText) override
    {
        if (failReads)
            errorText = QStringLiteral("no connection");
        return failReads ? -1 : 0;
    }
    int ReadDBDevices(bool, QString&) override { return failReads ? -1 : 0; }
    DBSitesList Sites() const override { return sites; }
    std::vector<Zone> Zones() const override { return zones; }
    void GetSiteDevices(const QString& siteId, int32_t siteKey, std::vector<Device>& list) override
    {
        const auto found = devices.find(siteId.toUpper());
        if (found != devices.end())
            list.insert(list.end(), found->second.begin(), found->second.end());
        (void)siteKey;
    }
    int WriteDBZone(size_t index, const Zone& zone, const QString& siteId, QString&) override
    {
        writes.push_back({ index, zone, siteId });
        if (index < zones.size())
            zones[index] = zone;
        return 0;
    }

    struct ZoneWrite {
        size_t index;
        Zone zone;
        QString siteId;
    };
    std::vector<ZoneWrite> writes;
    DBSitesList sites;
    std::vector<Zone> zones;
    std::map<QString, std::vector<Device>> devices; // by upper-cased site id
    bool failReads = false;
    int siteReads = 0;
};

// The window with its access-control hand-off recorded; a test may run code inside the hand-off, as the
// relay switching of the access-control page will (it pumps messages while a request runs).
class RecordingLiveForm : public TReportingLiveForm {
public:
    struct Figures {
        int32_t occupancy, in, out;
        double latest;
    };
    void UpdateAccessControlDisplay(int32_t occupancy, int32_t in, int32_t out, double latest) override
    {
        handedOver.push_back({ occupancy, in, out, latest });
        if (duringHandOver)
            duringHandOver();
    }
    std::vector<Figures> handedOver;
    std::function<void()> duringHandOver;
};

// A temporary program folder with a file store under "DataStore", the clock standing still at a known
// moment and the message boxes caught.
class LiveWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The translator loads the shipped language files once, from the built program's folder.
        pelm::setProgramFolder(testsupport::programDir());
        LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
        pelm::setProgramFolder(folder.path());
        pelm::setClock(&clock);
        pelm::setErrorBoxHandler([this](QWidget*, const QString& text) { errorBoxes.append(text); });
        writeGlobal(1);
    }

    void TearDown() override
    {
        form.reset();
        LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
        pelm::setErrorBoxHandler({});
        pelm::setClock(nullptr);
        pelm::setProgramFolder(QString());
    }

    // General/Handler as given (none: the key is left out) and the store's data folder.
    void writeGlobal(std::optional<int> handler, const QString& connectionString = QString())
    {
        QFile::remove(folder.file("PelmGlobal.xml"));
        Configuration global(ApplicationType::Global, folder.path());
        global.WriteString("File", "Path", dataFolder());
        if (handler)
            global.WriteInteger("General", "Handler", *handler);
        if (!connectionString.isEmpty())
            global.WriteString("Database", "ConnectionString", connectionString);
    }

    QString dataFolder() const { return folder.path() + QStringLiteral("DataStore/"); }

    void writeReporting(const QString& key, const QString& value)
    {
        Configuration control(3, folder.path());
        control.WriteString("Reporting", key, value);
    }
    QString readReporting(const QString& key)
    {
        Configuration control(3, folder.path());
        return control.ReadString("Reporting", key, QStringLiteral("<none>"));
    }

    std::unique_ptr<FileHandler> store() { return std::make_unique<FileHandler>(folder.path(), 0, 14); }

    // A registered client with one counter per device id; every counter counts into its site ("X" on the
    // outer side).
    void addCounters(
        const QString& clientId, const QString& siteId, const QString& siteName, const QStringList& devices)
    {
        auto handler = store();
        bool authorised = false, blacklisted = false;
        QString error;
        ASSERT_TRUE(handler->RegisterMessageClient(
            13, "1", clientId, clientId, "", "", 0, 0, false, 0, authorised, blacklisted, error));
        FileDeviceList list;
        for (const QString& id : devices) {
            FileDeviceClass d;
            d.SiteID = siteId;
            d.SiteName = siteName;
            d.DeviceID = id;
            d.DeviceName = "Door " + id;
            d.PrimaryZone = "Z1";
            d.SecondaryZone = "X";
            d.LinkID = "E1";
            list.push_back(d);
        }
        ASSERT_TRUE(handler->SetDevices(clientId, list));
    }

    // Stored counts of one counter: (start, in, out) per quarter hour.
    struct Count {
        pelm::DateTime start;
        int in, out;
    };
    void storeCounts(const QString& clientId, const QString& siteId, const QString& siteName, const QString& device,
        const std::vector<Count>& counts)
    {
        PelmXMLMessage message;
        message.AddDevice(siteId, siteName, device, "Door " + device, "E1", "Z1", "X", 13, clientId);
        for (const Count& c : counts)
            message.AddCount(siteId, device, c.start, c.start.addMinutes(15), c.in, c.out, "", 0, 0);
        int result = 0;
        QString error;
        ASSERT_TRUE(store()->ProcessXMLMessage(clientId, message, result, error)) << error.toStdString();
    }

    RecordingLiveForm& makeForm()
    {
        form = std::make_unique<RecordingLiveForm>();
        return *form;
    }

    static pelm::DateTime at(int day, int hour, int minute = 0, int second = 0)
    {
        return pelm::DateTime::encodeDateTime(2024, 3, day, hour, minute, second);
    }

    testsupport::TempFolder folder;
    pelm::ManualClock clock { at(15, 10, 30, 45) };
    QStringList errorBoxes;
    std::unique_ptr<RecordingLiveForm> form;
};
