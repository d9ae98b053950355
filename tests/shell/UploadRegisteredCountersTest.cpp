// Two counters that registered themselves by uploading count files, followed through the program's own
// path: the main loop registers them, the data collection dialog lists them, the assignment dialog saves
// them, the import stores their counts, and after a restart their count events are counted.
#include "CounterDialogsSupport.h"
#include "ShellFakes.h"

#include "collection/OptexAioMqttHandlerClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "collection/TMilkThread.h"
#include "shell/CollectSettingsDizuruzDevices.h"
#include "shell/ShellWindows.h"
#include "shell/TAIOConfigForm.h"
#include "shell/TBC11AssignForm.h"
#include "storage/FileHandler.h"
#include "storagefactory/StorageFactory.h"
#include "ui/ShellPrompter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>

using namespace shelltest;

namespace {

struct Counter {
    QString site;
    QString device;
    QString serial;
    QString path;
};

class UploadRegisteredCounters : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml"),
            folder.file(QStringLiteral("PelmDefaults.xml")));
        pelm::setErrorBoxHandler([this](QWidget*, const QString& text) { errors.append(text); });
        // The assignment dialog is answered as an operator who changes nothing and presses OK.
        pelm::setModalHandler([](QDialog* dialog) {
            if (dialog != BC11AssignForm)
                return int(QDialog::Rejected);
            dialog->setResult(0);
            BC11AssignForm->findChild<QPushButton*>(QStringLiteral("OkAdvGlassButton"))->click();
            return dialog->result();
        });
    }
    void TearDown() override
    {
        pelm::setErrorBoxHandler(nullptr);
        pelm::setModalHandler(nullptr);
        ShellFixture::TearDown();
    }

    // Double-clicks every entry of the data collection dialog in turn; answers the entries listed.
    int assignEveryEntry()
    {
        AIOConfigForm->Init(AIOViewForm->FTPServer.get(), AIOViewForm->MQTTServer.get(), AIOViewForm->MQTTClient.get());
        const int entries = AIOConfigForm->AIOListBox->count();
        for (int row = 0; row < entries; ++row) {
            AIOConfigForm->AIOListBox->setCurrentRow(row);
            AIOConfigForm->AIOListBox->item(row)->setSelected(true);
            AIOConfigForm->AIOListBoxDblClick();
        }
        return entries;
    }

    // Site id, device id, serial and the Pelm ids of each stored direction, in file order.
    QStringList storedDirections() const
    {
        BC11ItemList list;
        PelmCollectConfigManagerClass().ReadBC11Devices(list);
        QStringList rows;
        for (const auto& d : list)
            rows << QStringList { d->BC11SiteID, d->BC11DeviceID, d->BC11SerialNumber, d->PelmSiteID, d->PelmDeviceID,
                d->UniqueID }
                        .join(QLatin1Char('|'));
        return rows;
    }

    QString clientSerial(FileHandler& store, const QString& clientId) const
    {
        PhysicalDeviceClientFileClass record;
        return store.ReadClientFile(clientId, record) ? record.Serial : QStringLiteral("<no client file>");
    }

    QStringList errors;
};

}

TEST_F(UploadRegisteredCounters, EachKeepsItsEntryIdsAndSerialAndIsCountedAfterARestart)
{
    // The program's windows with its own counter directions; the servers stay fakes.
    ShellCollaborators c = collaborators();
    c.MakeDizuruzDevices = [] { return std::make_unique<CollectSettingsDizuruzDevices>(); };
    ShellWindows windows(std::move(c), { QStringLiteral("pelmview") });
    ASSERT_NE(AIOConfigForm, nullptr);
    ASSERT_NE(BC11AssignForm, nullptr);

    const QString root = folder.path() + QStringLiteral("FTP Server Root/");
    ASSERT_TRUE(QDir().mkpath(root));
    Counter counters[] = { { "ABC", "01", "SN100", {} }, { "XYZ", "02", "SN200", {} } };
    for (Counter& k : counters) {
        k.path = root + QStringLiteral("C_%1_%2_20260105_101500.txt").arg(k.site, k.device);
        QByteArray lines;
        for (const char* time : { "10:00", "10:15" })
            lines
                += QStringLiteral("%1,%2,%3,2026-01-05,%4,g,3,4\r\n").arg(k.site, k.device, k.serial, time).toLatin1();
        ASSERT_TRUE(testsupport::writeFile(k.path, lines));
        ftp->post(QStringLiteral("FileRX,127.0.0.1,%1,30").arg(k.path));
    }
    windows.MainForm()->ProcessServerMessages();
    EXPECT_EQ(storedDirections(), QStringList({ "ABC|01| |ABC|01|ABC01", "XYZ|02| |XYZ|02|XYZ02" }));

    // Before the import their serials are unknown: still one entry each, and OK on each keeps each
    // counter's own ids.
    EXPECT_EQ(assignEveryEntry(), 2);
    AIOConfigForm->show();
    counterdialogs::keepScreenshot(AIOConfigForm, QStringLiteral("data-collection-two-upload-registered-counters"));
    AIOConfigForm->hide();
    EXPECT_EQ(storedDirections(), QStringList({ "ABC|01| |ABC|01|ABC01", "XYZ|02| |XYZ|02|XYZ02" }));

    // The main loop's import pass stores their counts and keeps the serials their count lines tell.
    {
        TMilkThread pass(TMilkThread::DizuruzKind, 0, nullptr, true, 0, TMilkWaits { 0, 0, 1 });
        ASSERT_TRUE(pass.WaitPumping(60000));
        EXPECT_TRUE(pass.PassResult);
    }
    for (const Counter& k : counters)
        EXPECT_FALSE(QFile::exists(k.path)) << "archived: " << k.path.toStdString();
    EXPECT_EQ(storedDirections(), QStringList({ "ABC|01|SN100|ABC|01|ABC01", "XYZ|02|SN200|XYZ|02|XYZ02" }));

    // The operator opens each counter again and presses OK: nothing changes, nothing is lost.
    EXPECT_EQ(assignEveryEntry(), 2);
    EXPECT_EQ(storedDirections(), QStringList({ "ABC|01|SN100|ABC|01|ABC01", "XYZ|02|SN200|XYZ|02|XYZ02" }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    // After a restart the MQTT handler loads the counters from the store: both serials are known, each
    // with its own device, and count events of both are counted.
    int handler = 0;
    QString ignored;
    std::unique_ptr<IDataHandler> storage
        = StorageFactory::CreateFromSettings(folder.path(), 14, StorageFactory::FileStore, handler, ignored);
    auto* store = dynamic_cast<FileHandler*>(storage.get());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(clientSerial(*store, "ABC01"), "SN100");
    EXPECT_EQ(clientSerial(*store, "XYZ02"), "SN200");
    OptexAioMqttHandlerClass events(OptexAioMqttHandlerClass::FileMode, storage.get());
    QStringList counted;
    events.SetRealTimeWriter([&counted](const QString& site, const QString& device, int in, int out, double) {
        counted << QStringLiteral("%1/%2 %3 %4").arg(site, device).arg(in).arg(out);
        return true;
    });
    QString errorText;
    ASSERT_TRUE(events.Refresh(errorText)) << errorText.toStdString();
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    for (const Counter& k : counters) {
        const QString payload = QStringLiteral("{\"serialid\":\"%1\",\"time\":\"%2\",\"direction\":\"IN\",\"inside\":"
                                               "\"A\",\"outside\":\"B\",\"areatype\":\"N\"}")
                                    .arg(k.serial, now);
        EXPECT_TRUE(events.ProcessMessage(payload, errorText)) << errorText.toStdString();
    }
    EXPECT_EQ(counted, QStringList({ "ABC/01 1 0", "XYZ/02 1 0" }));

    // Every file the program wrote on the way reads in a strict reader of another program.
    EXPECT_EQ(testsupport::strictXmlProblems({ folder.path() }), QString());
}
