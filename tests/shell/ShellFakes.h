/*
 * Gives each shell test a temporary program folder and a main window whose FTP server, MQTT
 * broker, MQTT client, direction store and import runs are fakes made by the factories of
 * ShellCollaborators. The window owns each fake, while the fixture keeps a plain pointer to the
 * latest one of each kind, so a test can set its flags and push events through it (post, log,
 * gone, subscription, receive) as the real parts would. SetUp points the program at the folder
 * once the translator exists, and TearDown drops the window before it clears the folder and the
 * clock. Free helpers write push settings, script one site's database replies and catch a real
 * message box.
 */
#pragma once

#include "core/Configuration.h"
#include "core/LanguageManagerClass.h"
#include "core/NameTables.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/db/ScriptedServer.h"
#include "shell/ShellCollaborators.h"
#include "shell/TAIOViewForm.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Fakes of the main window's collaborators. Each writes what it is asked to do into one shared journal,
// so a test sees the order of the calls across all of them.
namespace shelltest {

// Owned by the fixture and held by reference in every fake, so it must outlive them all: the
// fakes' destructors still write their "free" entries into it.
struct Journal {
    QStringList entries;
    void add(const QString& entry) { entries.append(entry); }
};

// Keeps the two handlers the window hooks, so post can call them later; running is what Running
// and Restart report, and Start sets it.
class FakeFtpServer final : public FtpServerThreadSeam {
public:
    explicit FakeFtpServer(Journal& journal)
        : m_journal(journal)
    {
    }
    // Tests compare the place of this entry with "ftp terminate" to see that the window terminates
    // the server before it frees it.
    ~FakeFtpServer() override { m_journal.add(QStringLiteral("free FTPServer")); }
    void SetOnEvent(EventHandler handler) override { OnEvent = std::move(handler); }
    void SetOnDebugText(TextHandler handler) override
    {
        // An empty handler is journaled as unhooked, so a test sees when the message viewer lets
        // go of the server.
        m_journal.add(handler ? QStringLiteral("ftp debug hooked") : QStringLiteral("ftp debug unhooked"));
        OnDebugText = std::move(handler);
    }
    void Start() override
    {
        m_journal.add(QStringLiteral("ftp start"));
        running = true;
    }
    bool Restart() override
    {
        m_journal.add(QStringLiteral("ftp restart"));
        // Restart leaves running as it was, so a test chooses whether a restart succeeds by
        // setting running beforehand.
        return running;
    }
    void Terminate() override
    {
        m_journal.add(QStringLiteral("ftp terminate"));
        // With stopsOnTerminate false the server stays running after Terminate, as a server that
        // does not stop when asked would.
        if (stopsOnTerminate)
            running = false;
    }
    bool Running() const override
    {
        // Lets a test act at the moment the window asks for the state, for instance to change
        // running between two polls.
        if (onRunningAsked)
            onRunningAsked();
        return running;
    }
    QStringList UploadFolders() const override { return uploadFolders; }
    // As the thread does: the main window's queue first, then the message viewer when it is hooked.
    void post(const QString& message) const
    {
        // OnEvent is called without a check, so post needs the window to have hooked its event
        // handler first; the debug handler only reaches the viewer while it is hooked.
        OnEvent(FtpServerEvent { QString(), message, 2025, 1301, 0 });
        if (OnDebugText)
            OnDebugText(message);
    }

    EventHandler OnEvent;
    TextHandler OnDebugText;
    bool running = false;
    bool stopsOnTerminate = true;
    // Returned as it stands by UploadFolders; empty unless a test fills it.
    QStringList uploadFolders;
    // Called on every Running query before the answer is read.
    std::function<void()> onRunningAsked;

private:
    Journal& m_journal;
};

// Start and Stop count their calls and keep enabled in step with the last outcome, so a test reads
// both what was asked and the state left behind.
class FakeMqttBroker final : public MqttBrokerSeam {
public:
    explicit FakeMqttBroker(Journal& journal)
        : m_journal(journal)
    {
    }
    ~FakeMqttBroker() override { m_journal.add(QStringLiteral("free MQTTServer")); }
    bool Start(int port, QString& errorText) override
    {
        m_journal.add(QStringLiteral("broker start %1").arg(port));
        ++starts;
        lastPort = port;
        // With startSucceeds false, Start fills errorText with "port taken", leaves enabled false
        // and returns false; the dialog then shows "MQTT Error. port taken".
        if (!startSucceeds)
            errorText = QStringLiteral("port taken");
        enabled = startSucceeds;
        return enabled;
    }
    bool Stop(QString& errorText) override
    {
        m_journal.add(QStringLiteral("broker stop"));
        ++stops;
        // Stop returns false whatever happens, since it has just cleared enabled; a non-empty
        // stopError only comes back as the text.
        if (!stopError.isEmpty())
            errorText = stopError;
        enabled = false;
        return enabled;
    }
    void SetOnLog(TextHandler handler) override { OnLog = std::move(handler); }
    // Only records the wish in holding; nothing is actually held back.
    void HoldPublishes(bool hold) override { holding = hold; }
    void SetOnClientGone(TextHandler handler) override { OnClientGone = std::move(handler); }
    void log(const QString& text) const
    {
        if (OnLog)
            OnLog(text);
    }
    // The broker closed the connection of this client.
    void gone(const QString& clientId) const
    {
        // Does nothing unless the window has hooked OnClientGone.
        if (OnClientGone)
            OnClientGone(clientId);
    }
    TextHandler OnLog;
    TextHandler OnClientGone;
    bool holding = false;
    bool startSucceeds = true;
    bool enabled = false;
    int starts = 0;
    int stops = 0;
    // The port of the last Start, e.g. 1883 after pushSettings("Y", 1883).
    int lastPort = 0;
    QString stopError;

private:
    Journal& m_journal;
};

// Start journals its host, port, skip flag and mode; connects decides the result, and the handlers
// hooked by the window are kept public so a test can check and call them.
class FakeMqttClient final : public MqttClientSeam {
public:
    explicit FakeMqttClient(Journal& journal)
        : m_journal(journal)
    {
    }
    ~FakeMqttClient() override { m_journal.add(QStringLiteral("free MQTTClient")); }
    void AddSubscription(const QString& topicFilter) override { subscriptions.append(topicFilter); }
    bool Start(const QString& host, int port, QString& errorText, bool skip, const QString& mode) override
    {
        // A bool argument prints as 0 or 1, so a start on localhost port 1883 with skip false and
        // mode N reads "client start localhost:1883 0 N".
        m_journal.add(QStringLiteral("client start %1:%2 %3 %4").arg(host).arg(port).arg(skip).arg(mode));
        ++starts;
        // Runs inside the window's call to Start, before the result is known; a test can raise a
        // signal or pump events there.
        if (duringStart)
            duringStart();
        if (!connects)
            errorText = QStringLiteral("no connection");
        return connects;
    }
    bool Stop(QString&) override
    {
        m_journal.add(QStringLiteral("client stop"));
        ++stops;
        // A stop ends the connection, and with it the subscription.
        subscription(false);
        // Stop leaves errorText untouched and returns false.
        return false;
    }
    void SetOnLog(TextHandler handler) override { OnLog = std::move(handler); }
    void SetOnMessage(TextHandler handler) override { OnMessage = std::move(handler); }
    void SetOnSubscription(std::function<void(bool)> handler) override { OnSubscription = std::move(handler); }
    // Reports id, which a test may change before the window asks.
    QString ClientId() const override { return id; }
    void log(const QString& text) const
    {
        if (OnLog)
            OnLog(text);
    }
    // The broker answered the subscription (true), or the connection ended (false).
    void subscription(bool subscribed) const
    {
        if (OnSubscription)
            OnSubscription(subscribed);
    }
    void receive(const QString& payload) const
    {
        if (OnMessage)
            OnMessage(payload);
    }
    TextHandler OnLog;
    TextHandler OnMessage;
    std::function<void(bool)> OnSubscription;
    QString id = QStringLiteral("pelm-own-client");
    QStringList subscriptions;
    bool connects = true;
    int starts = 0;
    int stops = 0;
    std::function<void()> duringStart;

private:
    Journal& m_journal;
};

// The directions "in the file" and the copy last loaded, as the real manager keeps them.
class FakeDizuruzDevices final : public DizuruzDeviceSeam {
public:
    explicit FakeDizuruzDevices(Journal& journal)
        : m_journal(journal)
    {
    }
    ~FakeDizuruzDevices() override { m_journal.add(QStringLiteral("free DizuruzDevices")); }
    // Only a load copies stored into loaded, so a direction saved by SaveDevice shows in
    // Directions after the next LoadDevices; loads counts them.
    bool LoadDevices() override
    {
        ++loads;
        loaded = stored;
        return true;
    }
    const std::vector<DizuruzDirection>& Directions() const override { return loaded; }
    bool SaveDevice(const DizuruzDirection& direction) override
    {
        stored.push_back(direction);
        return true;
    }
    std::vector<DizuruzDirection> stored;
    std::vector<DizuruzDirection> loaded;
    int loads = 0;

private:
    Journal& m_journal;
};

// Finished asks the given function each time, so a run stays open while it returns false and ends
// as soon as it returns true.
class FakeImportRun final : public ImportRunSeam {
public:
    FakeImportRun(Journal& journal, std::function<bool()> finished)
        : m_journal(journal)
        , m_finished(std::move(finished))
    {
    }
    ~FakeImportRun() override { m_journal.add(QStringLiteral("free import")); }
    bool Finished() const override { return m_finished(); }
    void RequestStop() override
    {
        // Only journals and flags the request; Finished alone decides when the run ends.
        m_journal.add(QStringLiteral("stop import"));
        stopRequested = true;
    }
    bool stopRequested = false;

private:
    Journal& m_journal;
    std::function<bool()> m_finished;
};

// A program folder of its own with the fakes that a main window built over it receives.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The translator reads the language files of the folder it is first made over: the build's program
        // folder, so that both languages exist in every test.
        static const bool languagesLoaded = [] {
            pelm::setProgramFolder(testsupport::programDir());
            LanguageManagerClass::GetInstance();
            return true;
        }();
        (void)languagesLoaded;
        // Reset to English in every test, as a test may leave another language set.
        LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
        // Set after the translator exists, so every other path the program builds lands inside
        // this test's temporary folder.
        pelm::setProgramFolder(folder.path());
    }

    void TearDown() override
    {
        // The window goes first, while the program folder and the clock are still in place for its
        // destructor.
        window.reset();
        pelm::setProgramFolder(QString());
        pelm::setClock(nullptr);
    }

    // A site on the file store, its data under the program folder, whose database (for the windows that read
    // one whatever the store) is the given one.
    void writeFileStoreWithDatabase(const QString& connectionString)
    {
        Configuration global(ApplicationType::Global, folder.path());
        global.WriteString("General", "Handler", "1");
        global.WriteString("File", "Path", folder.path() + "data/");
        global.WriteString("Database", "ConnectionString", connectionString);
    }

    ShellCollaborators collaborators()
    {
        ShellCollaborators c;
        c.MakeFtpServer = [this](const QString& name) {
            // The journal shows the server name the window asked for.
            journal.add(QStringLiteral("make FTPServer ") + name);
            auto server = std::make_unique<FakeFtpServer>(journal);
            ftp = server.get();
            return server;
        };
        c.MakeMqttServer = [this] {
            auto broker = std::make_unique<FakeMqttBroker>(journal);
            broker_ = broker.get();
            return broker;
        };
        c.MakeMqttClient = [this] {
            auto client = std::make_unique<FakeMqttClient>(journal);
            client_ = client.get();
            return client;
        };
        c.MakeDizuruzDevices = [this] {
            auto devices = std::make_unique<FakeDizuruzDevices>(journal);
            // Each new direction store starts with initialDirections stored, so a test fills them
            // before makeWindow.
            devices->stored = initialDirections;
            devices_ = devices.get();
            return devices;
        };
        c.MakeImportRun = [this](int kind, int option, bool post, qint64 value,
                              const QStringList& folders) -> std::unique_ptr<ImportRunSeam> {
            // post prints as 0 or 1; the folders go to importFolders, replacing those of the
            // previous run.
            journal.add(QStringLiteral("import %1 %2 %3 %4").arg(kind).arg(option).arg(post).arg(value));
            importFolders = folders;
            ++importRuns;
            // The fake receives a copy of importFinished as it stands now: assigning a new
            // function to importFinished later does not reach a run already made.
            return std::make_unique<FakeImportRun>(journal, importFinished);
        };
        return c;
    }

    TAIOViewForm& makeWindow(const QStringList& arguments = { QStringLiteral("pelmview") })
    {
        // The new window is built before the old one is destroyed, so for a moment both exist and
        // the fake pointers already name the new window's fakes.
        window = std::make_unique<TAIOViewForm>(collaborators(), arguments);
        return *window;
    }

    // The clock stays in place until the window is gone: its destructor still reads it.
    void useManualClock(pelm::DateTime start = pelm::DateTime())
    {
        clock.set(start);
        // Stays installed until TearDown clears it, so later calls of the test also read this
        // clock.
        pelm::setClock(&clock);
    }

    void writeText(const QString& name, const QByteArray& bytes)
    {
        // ASSERT_TRUE in a void helper ends only the helper; the calling test goes on unless it
        // checks for fatal failures.
        ASSERT_TRUE(testsupport::writeFile(folder.file(name), bytes));
    }

    testsupport::TempFolder folder;
    pelm::ManualClock clock;
    Journal journal;
    std::vector<DizuruzDirection> initialDirections;
    // By default every import run is finished at once.
    std::function<bool()> importFinished = [] { return true; };
    int importRuns = 0;
    QStringList importFolders; // the upload folders the last import run was given
    FakeFtpServer* ftp = nullptr;
    FakeMqttBroker* broker_ = nullptr;
    FakeMqttClient* client_ = nullptr;
    FakeDizuruzDevices* devices_ = nullptr;
    std::unique_ptr<TAIOViewForm> window;
};

// Builds push settings whose UseMQTT text and MQTTport are inserted exactly as given, both with
// Encryption set to 0, so a test can try values such as "y" or "yes".
inline QByteArray pushSettings(const QString& useMqtt, int port = 1883)
{
    return QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                          "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
                          "  <Brindlecot:Server>\n"
                          "    <Brindlecot:UseMQTT Encryption=\"0\">%1</Brindlecot:UseMQTT>\n"
                          "    <Brindlecot:MQTTport Encryption=\"0\">%2</Brindlecot:MQTTport>\n"
                          "  </Brindlecot:Server>\n"
                          "</Brindlecot:PelmConfig>\n")
        .arg(useMqtt)
        .arg(port)
        .toUtf8();
}

// Pull settings with an empty FTPServer element inside PelmCollect.
inline const QByteArray GoodPullSettings
    = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
      "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
      "  <Brindlecot:PelmCollect>\n"
      "    <Brindlecot:FTPServer/>\n"
      "  </Brindlecot:PelmCollect>\n"
      "</Brindlecot:PelmConfig>\n";

// The site model's view of the database: site SITE holds device A under key 7. Each reader procedure reports
// success in its error outputs, as the database's procedures do.
inline void scriptSiteWithDoorA(pelm::ScriptedServer& server)
{
    // Each procedure's reply below starts as a copy of this one and adds its own columns and row.
    const pelm::ScriptedReply succeeded
        = pelm::ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", "");
    server.on("PhysicalDeviceClientsGetAll", pelm::ScriptedReply(succeeded));
    // The keys chain up: site 1 holds zone 10, zone 10 has entrance 100, entrance 100 has device
    // 7, each link with ReverseDirection "N".
    server.on("DevicesGet",
        pelm::ScriptedReply(succeeded)
            .columns({ "DeviceKey", "DeviceID", "DeviceName", "DisplayName", "DeviceType", "PhysicalDeviceClientKey",
                "Active" })
            .row({ 7, "A", "Door A", "Door A", 13, 0, "Y" }));
    server.on("SitesGet",
        pelm::ScriptedReply(succeeded)
            .columns({ "SiteKey", "SiteID", "DisplayName", "SiteName", "ExternalID", "UseTradingHours", "Active" })
            .row({ 1, "SITE", "Main Site", "Main Site", "", "N", "Y" }));
    server.on("ZonesGet",
        pelm::ScriptedReply(succeeded)
            .columns({ "ZoneKey", "ZoneType", "ZoneID", "ZoneName", "SiteKey", "Virtual", "DisplayName", "Reportable",
                "FloorAreaSqM", "Active" })
            .row({ 10, 0, "EXT", "Z", 1, "N", "Z", "Y", 0, "Y" }));
    server.on("ZoneEntrancesGet",
        pelm::ScriptedReply(succeeded).columns({ "ZoneKey", "EntranceKey", "ReverseDirection" }).row({ 10, 100, "N" }));
    server.on("EntrancesGet",
        pelm::ScriptedReply(succeeded)
            .columns(
                { "EntranceKey", "EntranceID", "EntranceName", "EntranceType", "DisplayName", "Reportable", "Active" })
            .row({ 100, "e0", "E", "I", "E", "Y", "Y" }));
    server.on("EntranceDevicesGet",
        pelm::ScriptedReply(succeeded)
            .columns({ "EntranceKey", "DeviceKey", "ReverseDirection" })
            .row({ 100, 7, "N" }));
}

// What a real message box showed, caught while it was open.
struct ShownBox {
    bool shown = false;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    // Default-constructed, that is no flags, until a box is caught.
    Qt::TextInteractionFlags flags;
};

// Runs the action, which opens a real message box, and closes the box once it is open. With
// PELM_SCREENSHOT_DIR set, a picture of the box is kept there under the name given.
inline ShownBox catchMessageBox(const std::function<void()>& action, const QString& pictureName)
{
    ShownBox caught;
    // A zero-delay timer fires only once events are processed, which for a real box is inside its
    // own modal loop started by the action; the box is found as the active modal widget, and with
    // none there caught stays not shown.
    QTimer::singleShot(0, [&caught, pictureName] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        caught = { true, box->text(), box->textFormat(), box->textInteractionFlags() };
        const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
        if (!keep.isEmpty())
            box->grab().save(QDir(keep).filePath(pictureName));
        // Accepting closes the box, which lets the action, and so this function, return.
        box->accept();
    });
    action();
    return caught;
}

} // namespace shelltest
