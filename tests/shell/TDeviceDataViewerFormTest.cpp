/*
 * Tests the flow count viewer over a file store that holds two counters of one site, with only "A"
 * given counts: two quarter hours on 4 March (3/1 and 2/0 in/out) and one on 5 March (4/4). Setup
 * registers the counters, writes the counts, hooks warnings, error boxes and URL opening into
 * lists, and only then calls PrepareView. Grid reads and CSV export work on that store alone. The
 * JSON export instead asks a scripted database for the counter's flows, reached through the
 * connection string written into the global settings. A manual clock fixes "today", inserted times
 * and the milliseconds in export file names.
 */
#include "ShellFakes.h"
#include "ShippedLanguage.h"

#include "core/Configuration.h"
#include "core/DeviceCountItemClass.h"
#include "core/NameTables.h"
#include "core/PelmXMLMessage.h"
#include "platform/Clock.h"
#include "platform/db/ScriptedServer.h"
#include "shell/TDeviceDataViewerForm.h"
#include "storage/FileHandler.h"
#include "support/FileStoreCounter.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace shelltest;
using pelm::DateTime;
using pelm::DbValue;
using pelm::ScriptedReply;

namespace {

// Every test date falls in 2024: at(3, 4, 10) is 4 March 2024 at 10:00, and hour and minute
// default to midnight.
DateTime at(int month, int day, int hour = 0, int minute = 0)
{
    return DateTime::encodeDateTime(2024, month, day, hour, minute);
}

// Both counters share site "SITE" named "Main Site", so the list shows them as "Main Site-<name>"
// or "SITE-<id>".
FileDeviceClass counter(const QString& id, const QString& name)
{
    FileDeviceClass d;
    d.SiteID = "SITE";
    d.SiteName = "Main Site";
    d.DeviceID = id;
    d.DeviceName = name;
    return d;
}

// A file store in the test's program folder with two counters of one site, and the global settings pointing
// at a scripted database for the JSON export. The clock stands at 5 March 2024 10:00.
class FlowCountViewer : public ShellFixture {
protected:
    // The clock is installed before the counts are written, so their inserted times are the fixed
    // 5 March 10:00 that the CSV test checks.
    void SetUp() override
    {
        ShellFixture::SetUp();
        pelm::setClock(&clock);
        writeFileStoreWithDatabase(server.connectionString());
        store = std::make_unique<FileHandler>(folder.path(), 0, 3);
        // Only "A" gets counts below; "B" stays empty in the store and is unknown to the scripted
        // database in the error test.
        ASSERT_TRUE(testsupport::registerCounter(*store, { counter("A", "Door A"), counter("B", "Gate/2") }));
        write("A", { { at(3, 4, 10), 3, 1 }, { at(3, 4, 10, 15), 2, 0 }, { at(3, 5, 9), 4, 4 } });

        viewer = std::make_unique<TDeviceDataViewerForm>();
        // Each hook is in place before PrepareView, so nothing it reports reaches a real dialog.
        viewer->ShowWarning = [this](const QString& text) { warnings << text; };
        // Returning true tells the viewer the file was opened, so no outside program is started
        // while the path is still recorded.
        pelm::setOpenUrlHandler([this](const QUrl& url) {
            opened << url.toLocalFile();
            return true;
        });
        pelm::setErrorBoxHandler([this](QWidget*, const QString& text) { errors << text; });
        viewer->PrepareView();
    }

    void TearDown() override
    {
        // The viewer goes first so it is gone before the hooks it may call are cleared, and the
        // language is put back to English for the next test.
        viewer.reset();
        pelm::setOpenUrlHandler({});
        pelm::setErrorBoxHandler({});
        shellwin::setLanguageManager(nullptr);
        LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
        ShellFixture::TearDown();
    }

    // One quarter hour of counts: write and scriptFlows both end it 15 minutes after start.
    struct Count {
        DateTime start;
        int in;
        int out;
    };

    // The database's flows of the device for the JSON export: a quarter of an hour each, inserted a minute
    // after it ended.
    void scriptFlows(const std::vector<Count>& flows)
    {
        ScriptedReply reply;
        reply.columns({ "StartDateTime", "EndDateTime", "InsertedDateTime", "InReported", "OutReported" });
        for (const Count& f : flows)
            reply.row({ DbValue::dateTime(f.start.value()), DbValue::dateTime(f.start.addMinutes(15).value()),
                DbValue::dateTime(f.start.addMinutes(16).value()), f.in, f.out });
        // Error code 0 with "OK" is the success reply; the error test scripts a non-zero code
        // instead.
        server.on("FlowGetByDeviceDate", reply.output("@intErrorCode", 0).output("@strErrorMessage", "OK"));
    }

    void write(const QString& device, const std::vector<Count>& counts)
    {
        // The device and its counts go in as one message from client "C1", the same path a
        // counter's upload takes.
        PelmXMLMessage message;
        message.AddDevice("SITE", "Main Site", device, device, "", "", "", 13, "S1");
        for (const Count& c : counts)
            message.AddCount("SITE", device, c.start.value(), c.start.addMinutes(15).value(), c.in, c.out, "", 0, 0);
        int result = 0;
        QString error;
        ASSERT_TRUE(store->ProcessXMLMessage("C1", message, result, error)) << error.toStdString();
    }

    // Cells without an item read as empty strings, which is how the blank cells of the Total row
    // compare equal to "".
    QStringList row(int r) const
    {
        QStringList cells;
        for (int c = 0; c < 5; ++c) {
            const QTableWidgetItem* item = viewer->DataStringGrid->item(r, c);
            cells << (item ? item->text() : QString());
        }
        return cells;
    }

    void range(QDate start, QDate end)
    {
        viewer->StartDatePicker->setDate(start);
        viewer->EndDatePicker->setDate(end);
    }

    void scriptSiteModel() { scriptSiteWithDoorA(server); }

    pelm::ManualClock clock { at(3, 5, 10) };
    pelm::ScriptedServer server;
    std::unique_ptr<FileHandler> store;
    std::unique_ptr<TDeviceDataViewerForm> viewer;
    QStringList warnings;
    QStringList errors;
    QStringList opened;
};

} // namespace

// PrepareView alone sets both dates to the clock's day, hides the key choice and lists the
// counters without reading any counts.
TEST_F(FlowCountViewer, PrepareViewListsTheCountersByNameForToday)
{
    EXPECT_EQ(viewer->StartDatePicker->date(), QDate(2024, 3, 5));
    EXPECT_EQ(viewer->EndDatePicker->date(), QDate(2024, 3, 5));
    EXPECT_FALSE(viewer->DeviceKeyRadioButton->isVisibleTo(viewer.get()));
    ASSERT_EQ(viewer->DeviceComboBox->count(), 2);
    EXPECT_EQ(viewer->DeviceComboBox->itemText(0), "Main Site-Door A");
    EXPECT_EQ(viewer->DeviceComboBox->itemText(1), "Main Site-Gate/2");
    EXPECT_EQ(viewer->DeviceComboBox->currentIndex(), 1); // nothing was selected: the last item
    EXPECT_EQ(row(0), QStringList({ "Start Time", "End Time", "In", "Out", "Inserted Time" }));
    // With no read yet the grid holds the header and one more row.
    EXPECT_EQ(viewer->DataStringGrid->rowCount(), 2);

    // By id, the selection follows its counter.
    viewer->DeviceComboBox->setCurrentIndex(0);
    // Switching to ids rebuilds the list, yet the counter chosen before stays chosen, now under
    // its "SITE-A" text.
    viewer->DeviceIDRadioButton->click();
    EXPECT_EQ(viewer->DeviceComboBox->itemText(0), "SITE-A");
    EXPECT_EQ(viewer->DeviceComboBox->currentText(), "SITE-A");
}

TEST_F(FlowCountViewer, ReadFillsTheGridAndTheTotalRow)
{
    range(QDate(2024, 3, 4), QDate(2024, 3, 5));
    // The lower-case "site" and "a" still find the counter, so the lookup ignores case.
    ASSERT_TRUE(viewer->SelectDeviceAndRead("site", "a"));
    // Header, three counts and Total make five rows; the start column carries weekday and date,
    // the end column only the time.
    ASSERT_EQ(viewer->DataStringGrid->rowCount(), 5);
    EXPECT_EQ(row(1).mid(0, 4), QStringList({ "Mon 2024-03-04 10:00:00", "10:15:00", "3", "1" }));
    EXPECT_EQ(row(3).mid(0, 4), QStringList({ "Tue 2024-03-05 09:00:00", "09:15:00", "4", "4" }));
    // Totals over both days: in 3+2+4 = 9, out 1+0+4 = 5.
    EXPECT_EQ(row(4), QStringList({ "Total", "", "9", "5", "" }));
    EXPECT_TRUE(warnings.isEmpty());

    // The same start and end read that one day.
    range(QDate(2024, 3, 4), QDate(2024, 3, 4));
    viewer->ReadAdvGlassButton->click();
    ASSERT_EQ(viewer->DataStringGrid->rowCount(), 4);
    // On 4 March alone: in 3+2 = 5, out 1+0 = 1.
    EXPECT_EQ(row(3), QStringList({ "Total", "", "5", "1", "" }));

    // A day without counts: one Total row of zeros.
    range(QDate(2024, 1, 1), QDate(2024, 1, 1));
    viewer->ReadAdvGlassButton->click();
    ASSERT_EQ(viewer->DataStringGrid->rowCount(), 2);
    EXPECT_EQ(row(1), QStringList({ "Total", "", "0", "0", "" }));

    // An unknown device makes the call return false.
    EXPECT_FALSE(viewer->SelectDeviceAndRead("SITE", "nobody"));
}

TEST_F(FlowCountViewer, ReadWarnsOfAMissingDeviceOrAReversedRange)
{
    range(QDate(2024, 3, 5), QDate(2024, 3, 4));
    // A start after the end stops the read with one warning and leaves the grid at its two rows.
    viewer->ReadAdvGlassButton->click();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "Start date must precede end date.");
    EXPECT_EQ(viewer->DataStringGrid->rowCount(), 2);

    viewer->DeviceKeyRadioButton->click(); // the key list stays empty
    EXPECT_EQ(viewer->DeviceComboBox->count(), 0);
    viewer->ReadAdvGlassButton->click();
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings[1], "Please select a device to be queried.");
}

// Each day button moves both dates by one day, with real calendar arithmetic.
TEST_F(FlowCountViewer, DayButtonsMoveBothDatesAndEqualsCopiesTheStart)
{
    range(QDate(2024, 3, 1), QDate(2024, 3, 1));
    // 2024 is a leap year, so 1 March steps back to 29 February.
    viewer->DayMinusButton->click();
    EXPECT_EQ(viewer->StartDatePicker->date(), QDate(2024, 2, 29));
    EXPECT_EQ(viewer->EndDatePicker->date(), QDate(2024, 2, 29));
    range(QDate(2023, 3, 1), QDate(2023, 3, 3));
    // In 2023 the start steps back to 28 February while the end moves from 3 to 2 March, keeping
    // the two-day span.
    viewer->DayMinusButton->click();
    EXPECT_EQ(viewer->StartDatePicker->date(), QDate(2023, 2, 28));
    EXPECT_EQ(viewer->EndDatePicker->date(), QDate(2023, 3, 2));
    viewer->TomorrowButton->click();
    EXPECT_EQ(viewer->StartDatePicker->date(), QDate(2023, 3, 1));
    EXPECT_EQ(viewer->EndDatePicker->date(), QDate(2023, 3, 3));
    viewer->EqualsDateSpeedButton->click();
    EXPECT_EQ(viewer->EndDatePicker->date(), QDate(2023, 3, 1));
}

TEST_F(FlowCountViewer, CsvExportWritesTheGridIntoTheTempFolder)
{
    range(QDate(2024, 3, 4), QDate(2024, 3, 4));
    ASSERT_TRUE(viewer->SelectDeviceAndRead("SITE", "A"));
    clock.advanceMs(1234);
    viewer->ExcelAdvGlassButton->click();
    // The name is the list item's text, the start date and the clock's milliseconds: 1234 ms past
    // 10:00 gives the trailing "234". The file lands in the Temp folder under the program folder.
    const QString path = folder.path() + "Temp/Main Site-Door A 2024-03-04234.csv";
    EXPECT_EQ(viewer->LastExportPath, path);
    EXPECT_EQ(opened, QStringList({ path }));
    // The CSV copies the grid row by row with CRLF line ends, the Total row included with its
    // empty cells.
    const QByteArray expected = "Start Time,End Time,In,Out,Inserted Time\r\n"
                                "Mon 2024-03-04 10:00:00,10:15:00,3,1,"
        + row(1)[4].toLatin1()
        + "\r\n"
          "Mon 2024-03-04 10:15:00,10:30:00,2,0,"
        + row(2)[4].toLatin1()
        + "\r\n"
          "Total,,5,1,\r\n";
    EXPECT_EQ(testsupport::readFile(path), expected);
    // The inserted time is the clock at the moment SetUp wrote the counts.
    EXPECT_TRUE(row(1)[4].startsWith("2024-03-05 10:00")) << row(1)[4].toStdString();

    // A "/" in the item text becomes "-" in the name.
    viewer->DeviceComboBox->setCurrentIndex(1);
    // The name comes from the list item alone; the grid still holds A's rows because no new read
    // was made.
    viewer->ExcelAdvGlassButton->click();
    EXPECT_EQ(viewer->LastExportPath, folder.path() + "Temp/Main Site-Gate-2 2024-03-04234.csv");
}

TEST_F(FlowCountViewer, JsonExportReadsTheCountersFlowsFromTheDatabase)
{
    scriptSiteModel();
    // Two flows for Door A on 4 March, matching the counts already in the file store.
    scriptFlows({ { at(3, 4, 10), 3, 1 }, { at(3, 4, 10, 15), 2, 0 } });
    range(QDate(2024, 3, 4), QDate(2024, 3, 4));
    viewer->DeviceComboBox->setCurrentIndex(0);
    // The label holds address and port, and only the address before the colon reaches the
    // document.
    viewer->ipLabel->setText("10.1.2.3:8080");
    viewer->ClientIDLabel->setText("SN-9");
    viewer->Button1->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();

    std::vector<pelm::ScriptedCall> flows;
    for (const pelm::ScriptedCall& call : server.commandCalls())
        if (call.text == "FlowGetByDeviceDate")
            flows.push_back(call);
    // Exactly one flow query is made for the one chosen day.
    ASSERT_EQ(flows.size(), 1u);
    EXPECT_EQ(flows[0].parameter("@int_DeviceKey")->value, DbValue(7));
    EXPECT_EQ(flows[0].parameter("@dt_StartDateTime")->value, DbValue::dateTime(at(3, 4).value()));
    // The end sent is midnight after the end date: a one-day range of 4 March runs up to 5 March
    // 00:00.
    EXPECT_EQ(flows[0].parameter("@dt_EndDateTime")->value, DbValue::dateTime(at(3, 5).value()));

    // The clock has not moved, so the millisecond part of the name is 0.
    EXPECT_EQ(viewer->LastExportPath, folder.path() + "Temp/Main Site-Door A 2024-03-040.txt");
    EXPECT_EQ(opened, QStringList({ viewer->LastExportPath }));
    const QJsonObject doc = QJsonDocument::fromJson(testsupport::readFile(viewer->LastExportPath)).object();
    EXPECT_EQ(doc["sensor-info"]["serial-number"].toString(), "SN-9");
    EXPECT_EQ(doc["sensor-info"]["ip-address"].toString(), "10.1.2.3");
    EXPECT_EQ(doc["sensor-info"]["name"].toString(), "Door A");
    EXPECT_EQ(doc["sensor-info"]["device-type"].toString(), "PC2 - UL");
    EXPECT_EQ(doc["sensor-time"]["timezone"].toString(), "Europe/London");
    const QJsonObject element = doc["content"]["element"][0].toObject();
    EXPECT_EQ(element["element-name"].toString(), "Line 0");
    EXPECT_EQ(element["resolution"].toString(), "FIFTEEN_MINUTES");
    const QJsonArray measurements = element["measurement"].toArray();
    ASSERT_EQ(measurements.size(), 2);
    // The second measurement carries the in count of 2 of the second scripted flow.
    EXPECT_EQ(measurements[1]["value"][0]["value"].toInt(), 2);
    // Every command the export opened on the database was released again.
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

// Names beyond ASCII reach another program intact: the file is UTF-8 without a byte-order mark, read by a
// strict parser in a child, with the document's members in their order. "Ł" has no place in Windows-1252.
TEST_F(FlowCountViewer, JsonExportIsUtf8ForAStrictReader)
{
    scriptSiteModel();
    scriptFlows({ { at(3, 4, 10), 3, 1 } });
    const QString site = QString::fromUtf8("Café Nord");
    const QString device = QString::fromUtf8("Łódź Gate");
    FileDeviceClass named = counter("A", device);
    named.SiteName = site;
    // The store's device A is renamed with the non-ASCII site and device names, and the list is
    // then reloaded to show them.
    ASSERT_TRUE(store->SetDevices("C1", { named }));
    viewer->RefreshDeviceList();
    const int item = viewer->DeviceComboBox->findText(site + "-" + device);
    ASSERT_GE(item, 0);
    viewer->DeviceComboBox->setCurrentIndex(item);
    range(QDate(2024, 3, 4), QDate(2024, 3, 4));
    // The site label holds the site name, which the export writes as the sensor's group.
    viewer->SiteNameLabel->setText(site);
    viewer->Button1->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();

    const QByteArray bytes = testsupport::readFile(viewer->LastExportPath);
    ASSERT_FALSE(bytes.isEmpty());
    // The test rejects a UTF-8 byte-order mark at the start of the file.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains(site.toUtf8()));
    EXPECT_TRUE(bytes.contains(device.toUtf8()));

    const QString script = QStringLiteral("import json, sys\n"
                                          "d = json.load(open(sys.argv[1], encoding='utf-8', errors='strict'))\n"
                                          "print(','.join(d))\n"
                                          "print(','.join(d['sensor-info']))\n"
                                          "print(d['sensor-info']['group'])\n"
                                          "print(d['sensor-info']['name'])\n");
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child's output is forced to UTF-8, so its printed names decode the same on every
    // platform.
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    python.setProcessEnvironment(environment);
    // Strict decoding makes Python exit non-zero on any byte that is not valid UTF-8; the printed
    // member lists also check the order of the keys.
    python.start(QStringLiteral("python3"), { QStringLiteral("-c"), script, viewer->LastExportPath });
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "sensor-time,status,content,sensor-info");
    EXPECT_EQ(lines[1], "serial-number,ip-address,name,group,device-type");
    EXPECT_EQ(lines[2], site);
    EXPECT_EQ(lines[3], device);
}

TEST_F(FlowCountViewer, JsonExportShowsTheDatabasesErrors)
{
    scriptSiteModel();
    server.on(
        "FlowGetByDeviceDate", ScriptedReply().output("@intErrorCode", 5).output("@strErrorMessage", "Bad range"));
    viewer->DeviceComboBox->setCurrentIndex(0);
    viewer->Button1->click();
    EXPECT_EQ(errors, QStringList({ "5 Bad range" }));

    // A counter the database does not know, in both languages.
    errors.clear();
    viewer->DeviceComboBox->setCurrentIndex(1);
    viewer->Button1->click();
    {
        // The language is French only inside this block, so the second click of this pair reports
        // in French.
        const ShippedLanguage french("fr");
        ASSERT_TRUE(french.Active());
        viewer->Button1->click();
    }
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains("B")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(" was not found in the database.")) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith(QString::fromUtf8("L’appareil "))) << errors[1].toStdString();
    EXPECT_TRUE(errors[1].endsWith(QString::fromUtf8(" est introuvable dans la base de données.")))
        << errors[1].toStdString();

    // No database at all.
    errors.clear();
    // The database can no longer be opened, and the connection string is changed to point at it;
    // the block ends the Configuration's life before the click.
    server.failOpen("Server not found", 10);
    {
        Configuration global(ApplicationType::Global, folder.path());
        global.WriteString("Database", "ConnectionString", "Provider=Scripted;Data Source=nowhere");
    }
    viewer->Button1->click();
    ASSERT_EQ(errors.size(), 1);
    // A failed export opens no file.
    EXPECT_TRUE(opened.isEmpty());
}

// On the file store no connection string is set: the box names what the export needs instead of being
// an error box without a word.
TEST_F(FlowCountViewer, JsonExportWithoutADatabaseSaysWhatItNeeds)
{
    {
        Configuration global(ApplicationType::Global, folder.path());
        // An empty connection string stands for the file-store setup without a database.
        global.WriteString("Database", "ConnectionString", "");
    }
    viewer->DeviceComboBox->setCurrentIndex(0);
    viewer->Button1->click();
    {
        const ShippedLanguage french("fr");
        ASSERT_TRUE(french.Active());
        viewer->Button1->click();
    }
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains("Database/ConnectionString")) << errors[0].toStdString();
    EXPECT_EQ(errors[1],
        QString::fromUtf8("L’export JSON lit les flux du compteur dans la base de données, et aucune base de données "
                          "n’est définie (Database/ConnectionString dans PelmGlobal.xml)."));
    EXPECT_TRUE(opened.isEmpty());
    // Nothing is written to Temp before the export gives up.
    EXPECT_TRUE(QDir(folder.file("Temp")).entryList(QDir::Files).isEmpty());
}

TEST_F(FlowCountViewer, EnglishAndFrenchTextsAndAScreenshotOfEach)
{
    range(QDate(2024, 3, 4), QDate(2024, 3, 5));
    viewer->SelectDeviceAndRead("SITE", "A");
    // The window is shown so grab draws it as laid out on screen.
    viewer->show();
    EXPECT_EQ(viewer->windowTitle(), "Flow Counts Viewer");
    const QString shots = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    QImage english = viewer->grab().toImage();
    EXPECT_FALSE(english.isNull());
    if (!shots.isEmpty())
        english.save(shots + "/viewer-en.png");

    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr"));
    // Changing the language needs both calls: ApplyLanguage for the captions and PrepareView for
    // the grid header.
    viewer->ApplyLanguage();
    viewer->PrepareView();
    EXPECT_EQ(viewer->windowTitle(), QString::fromUtf8("Visualiseur des comptages"));
    EXPECT_EQ(viewer->DayMinusButton->text(), QString::fromUtf8("Jour précédent"));
    EXPECT_EQ(row(0)[0], QString::fromUtf8("Heure de début"));
    range(QDate(2024, 3, 4), QDate(2024, 3, 5));
    viewer->SelectDeviceAndRead("SITE", "A");
    // The longer French captions are laid out by the layout request the new texts posted.
    QCoreApplication::processEvents();
    if (!shots.isEmpty())
        viewer->grab().toImage().save(shots + "/viewer-fr.png");
    viewer->ReadAdvGlassButton->click();
    // In key mode the list stays empty, so this read gives the French form of the missing-device
    // warning.
    viewer->DeviceKeyRadioButton->click();
    viewer->ReadAdvGlassButton->click();
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_EQ(warnings.last(), QString::fromUtf8("Veuillez sélectionner un capteur à interroger."));
}
