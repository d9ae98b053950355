/*
 * Runs the message viewer against the program's own FTP server thread, MQTT broker and MQTT
 * client, with curl and mosquitto_pub as child processes acting as the peers. Each test works in a
 * temporary program folder, attaches only the sources it needs, shows the viewer and then starts
 * the servers. It then reads the viewer's text boxes by object name. A scope guard calls
 * ReleaseSources on every exit path, including a failed ASSERT. TearDown destroys the viewer
 * before it clears the program folder.
 */
#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/Paths.h"
#include "shell/FtpServerThreadAdapter.h"
#include "shell/MqttBrokerAdapter.h"
#include "shell/MqttClientAdapter.h"
#include "shell/TDebugFTPMQTTForm.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <memory>

// The message viewer on the program's real FTP server thread and MQTT broker and client, driven by real
// peers: what they log reaches the viewer while it is open, never a password, and nothing once closed.
namespace {

// One login shared by the written server settings and the peers. The password is distinctive, so a
// plain substring search finds any unmasked copy of it in a box or an event message.
const QString kUser = QStringLiteral("uploader");
const QString kPassword = QStringLiteral("Vw7-secret-Pass");

// Runs a peer to its end while the GUI thread keeps serving the servers; bounded by its own time-out.
int runPeer(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Merged channels put stdout and stderr in one buffer. Only the exit status is used here; the
    // output is never read.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A peer that cannot start, for example a tool that is not installed, gives -1. Every caller
    // asserts 0, so this fails the test.
    if (!process.waitForStarted(10000))
        return -1;
    // After 30 s the peer is killed and reported as -1, so it is not left running past the test.
    if (!testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    // A crash gives -1 whatever exit code it left, so only a normal exit with code 0 passes the
    // callers' checks.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class ViewerLiveSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is set before anything is written or built, so the settings the tests write
        // and the copied defaults file all land in the temporary folder.
        pelm::setProgramFolder(folder.path());
        // Puts the defaults file from the source tree into the program folder, beside the settings
        // the tests write.
        QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml"),
            folder.file(QStringLiteral("PelmDefaults.xml")));
        viewer = std::make_unique<TDebugFTPMQTTForm>();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the viewer goes first, then the program
        // folder is cleared.
        viewer.reset();
        pelm::setProgramFolder(QString());
    }
    QString box(const char* name) const
    {
        // The lookup uses the form's object names, so each name passed here must match a
        // QPlainTextEdit on the form.
        return viewer->findChild<QPlainTextEdit*>(QLatin1String(name))->toPlainText();
    }
    QString allBoxes() const
    {
        // Joining the four boxes lets one contains() check cover them all; an empty result means
        // every box is empty.
        return box("FTPDebugMemo") + box("MQTTServerMemo") + box("MQTTClientMemo") + box("MqttDataMemo");
    }

    testsupport::TempFolder folder;
    std::unique_ptr<TDebugFTPMQTTForm> viewer;
};

TEST_F(ViewerLiveSources, FtpServerThreadTextsWithTheLoginMaskedAtTheSource)
{
    // The same free port goes into the written settings and into the curl URL.
    const quint16 port = testsupport::freePort();
    {
        // The block ends the manager's life before the server thread is created.
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass settings;
        settings.Active = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(port);
        settings.Username = kUser;
        settings.Password = kPassword;
        settings.RootDirectory = folder.file(QStringLiteral("root"));
        // ASSERT_FALSE means the test reads a false return from WriteFTPServerSettings as a
        // successful write.
        ASSERT_FALSE(manager.WriteFTPServerSettings(settings));
    }
    const QString upload = folder.file(QStringLiteral("notes.txt"));
    // A small body with a CRLF line end. Only the transfer matters, because the STOR command then
    // shows in the log.
    ASSERT_TRUE(testsupport::writeFile(upload, "counts\r\n"));

    FtpServerThreadAdapter server(QStringLiteral("PelmView"));
    QStringList queued;
    // Collects each event message as the main window's queue would, for comparison with the
    // viewer's text further down.
    server.SetOnEvent([&queued](const FtpServerEvent& event) { queued << event.Message; });
    // Only the FTP source is attached; the broker and client slots stay null.
    viewer->AttachSources(&server, nullptr, nullptr);
    // The sources die at the end of the test, before the viewer: let them go first, as the main window does.
    const auto release = qScopeGuard([this] { viewer->ReleaseSources(); });
    viewer->show();
    // The server starts after show(), so the viewer is already open for the first lines the thread
    // logs.
    server.Start();
    ASSERT_TRUE(testsupport::waitFor([&] { return server.Running(); }, 10000));

    // -sS hides progress but keeps errors. --max-time 20 ends the transfer before runPeer's own 30
    // s bound. -T uploads the file into the server's root.
    const QStringList curl { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
        QStringLiteral("--user"), kUser + QLatin1Char(':') + kPassword, QStringLiteral("-T"), upload,
        QStringLiteral("ftp://127.0.0.1:%1/").arg(port) };
    ASSERT_EQ(runPeer(QStringLiteral("curl"), curl), 0);
    // STOR is the upload command, so its line in the box means the session up to the upload has
    // reached the viewer.
    ASSERT_TRUE(testsupport::waitFor([&] { return box("FTPDebugMemo").contains(QStringLiteral("STOR")); }));

    const QString log = box("FTPDebugMemo");
    // The masked form must appear. This shows the PASS line was logged masked rather than dropped.
    EXPECT_TRUE(log.contains(QStringLiteral("Client Command: PASS **** = "))) << log.toStdString();
    EXPECT_FALSE(log.contains(kPassword));
    // The event messages are checked too, so the masking must happen before an event is raised,
    // not only in the viewer.
    EXPECT_FALSE(queued.join('\n').contains(kPassword));
    // The viewer shows the texts of the main window's queue.
    for (const QString& text : queued)
        EXPECT_TRUE(log.contains(text)) << text.toStdString();

    // Closed: the thread's texts go to the queue only.
    viewer->close();
    // Counted before the second session, so the wait further down sees only messages from that
    // session.
    const int queuedBefore = int(queued.size());
    ASSERT_EQ(runPeer(QStringLiteral("curl"), curl), 0);
    // More than three new messages shows that the second session got well under way while the
    // viewer was closed.
    ASSERT_TRUE(testsupport::waitFor([&] { return queued.size() > queuedBefore + 3; }));
    // Empty here, although this box held the first session's lines before the close.
    EXPECT_TRUE(box("FTPDebugMemo").isEmpty());

    // The thread is stopped and awaited, so it is no longer running when the adapter goes out of
    // scope.
    server.Terminate();
    EXPECT_TRUE(testsupport::waitFor([&] { return !server.Running(); }, 10000));
}

TEST_F(ViewerLiveSources, BrokerAndClientTextsWithTheCheckUserLineMasked)
{
    const quint16 port = testsupport::freePort();
    MqttBrokerAdapter broker;
    MqttClientAdapter client;
    // Each + matches one topic level, so the S1/D1 topic published further down reaches the
    // client.
    client.AddSubscription(QStringLiteral("/GikenTrastem/PassernetAIO/+/+"));
    // Only the broker and client are attached; the FTP slot stays null.
    viewer->AttachSources(nullptr, &broker, &client);
    const auto release = qScopeGuard([this] { viewer->ReleaseSources(); });
    viewer->show();

    QString errorText;
    // On failure Start fills errorText, which the assertion prints.
    ASSERT_TRUE(broker.Start(port, errorText)) << errorText.toStdString();
    ASSERT_TRUE(client.Start(QStringLiteral("127.0.0.1"), port, errorText, true, QStringLiteral("N")))
        << errorText.toStdString();
    // Checked right after Start returns, with no wait.
    EXPECT_TRUE(box("MQTTClientMemo").contains(QStringLiteral("Client is online,")));

    const QString payload = QStringLiteral("{\"serialid\":\"VIEW1\",\"direction\":\"IN\"}");
    // The peer logs in as user sensor with the secret password, so the broker's check-user line
    // has a password to mask. QoS 1 is used.
    const QStringList publish { QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
        QString::number(port), QStringLiteral("-u"), QStringLiteral("sensor"), QStringLiteral("-P"), kPassword,
        QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"),
        QStringLiteral("/GikenTrastem/PassernetAIO/S1/D1"), QStringLiteral("-m"), payload };
    ASSERT_EQ(runPeer(QStringLiteral("mosquitto_pub"), publish), 0);
    // The data box shows the payload itself, so the exact JSON text is searched for.
    ASSERT_TRUE(testsupport::waitFor([&] { return box("MqttDataMemo").contains(payload); }));

    EXPECT_TRUE(box("MQTTServerMemo").contains(QStringLiteral("Check user: sensor/****")))
        << box("MQTTServerMemo").toStdString();
    // Covers all four boxes, not only the server box where the login line appears.
    EXPECT_FALSE(allBoxes().contains(kPassword));

    // Closed: the client still receives, the viewer shows nothing.
    viewer->close();
    QStringList second = publish;
    // A different payload makes the second delivery distinguishable from the first in LastMessage.
    second.last() = QStringLiteral("{\"serialid\":\"VIEW2\"}");
    ASSERT_EQ(runPeer(QStringLiteral("mosquitto_pub"), second), 0);
    // Waiting on the client itself shows that delivery went on while the viewer was closed, so the
    // empty boxes checked next are not simply caused by no traffic.
    ASSERT_TRUE(testsupport::waitFor([&] { return client.Client().LastMessage == second.last(); }));
    EXPECT_TRUE(allBoxes().isEmpty());

    // The client stops before the broker it is connected to.
    client.Stop(errorText);
    broker.Stop(errorText);
}

} // namespace
