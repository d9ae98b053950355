// Count events with the SQL Server store, through the whole program: what the program's broker acknowledged to a
// sensor (a PUBACK for a QoS 1 publish from mosquitto_pub) against what reached the database (the calls the TDS
// server of the tests recorded). Each acknowledged event is stored exactly once, in the order it came: while the
// counters load slowly at the start, and when the program ends with events waiting on a slow but healthy server.
// An exit while a call waits on a server that does not answer ends, says how many events were not stored, and
// leaves the folder free for the next start. A server that is away for a while (restarted, not yet up when the
// program starts, refusing the counters' list once) delays the events; it loses none and doubles none.
#include "ProgramUnderTest.h"

#include "collection/BC11ItemClass.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "core/NameTables.h"
#include "platform/Paths.h"
#include "platform/db/ScriptedServer.h"
#include "support/AuthorisedClientColumns.h"
#include "support/tds/TdsTestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>

using pelm::DbValue;
using pelm::ScriptedCall;
using pelm::ScriptedReply;
using testsupport::ClientColumns;
using testsupport::waitFor;

namespace {

constexpr int DeviceKey = 101;

// The direction of the n-th event (from 0): a pattern that shows an event lost, doubled or moved.
QString directionOf(int n) { return n % 3 == 2 ? QStringLiteral("OUT") : QStringLiteral("IN"); }

QString eventPayload(int n)
{
    return QStringLiteral("{\"serialid\":\"1001\",\"time\":\"2024-03-15T10:30:%1\",\"direction\":\"%2\",\"inside\":"
                          "\"A\",\"outside\":\"B\",\"areatype\":\"N\",\"productid\":\"AIO-1\",\"manufacturer\":\"Dz\"}")
        .arg(n % 60, 2, 10, QLatin1Char('0'))
        .arg(directionOf(n));
}

class AcknowledgedCountEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptedReply clients;
        clients.columns(ClientColumns);
        clients.row({ 1, "CL-1001", 13, "Y", DbValue::dateTime(45000.5), "", "1001", "2.1", 0, 0, 1,
            DbValue::dateTime(45001.0), DbValue::dateTime(45002.0), "", "N", DeviceKey, "SITE1", "Site", "Device",
            "DOOR", "Y", "", DbValue::dateTime(0.0) });
        clients.output("@intErrorCode", 0).output("@strErrorMessage", "");
        server.onCall("PhysicalDeviceClientsGetAll", [this, clients](const ScriptedCall&) {
            ScriptedReply reply = clients;
            std::lock_guard lock(mutex);
            listAskedAt.push_back(clock.elapsed());
            if (listRefusals > 0) {
                --listRefusals;
                return ScriptedReply()
                    .columns(ClientColumns)
                    .output("@intErrorCode", 5)
                    .output("@strErrorMessage", "no access");
            }
            return reply.delay(listDelayMs.load());
        });
        server.onCall("RealTimeIncRegional", [this](const ScriptedCall& call) {
            std::lock_guard lock(mutex);
            if (call.parameter("@int_DeviceKey")->value.toInt() == DeviceKey)
                stored.append(
                    call.parameter("@int_In")->value.toInt() == 1 ? QStringLiteral("IN") : QStringLiteral("OUT"));
            if (callsToBreak > 0) {
                // The call reached the server, which may have counted it; the link breaks before the answer.
                --callsToBreak;
                return ScriptedReply().dropsConnection();
            }
            return ScriptedReply().delay(storeDelayMs);
        });
        tds.start();
        tdsPort = tds.port();
        clock.start();

        const QString folder = program.Folder().path();
        pelm::setProgramFolder(folder);
        {
            PelmCollectConfigManagerClass manager;
            FTPServerSettingsClass ftp;
            ftp.Active = false;
            ftp.Address = QStringLiteral("127.0.0.1");
            ftp.Port = QString::number(testsupport::freePort());
            ftp.RootDirectory = folder + QStringLiteral("FTP Server Root");
            EXPECT_FALSE(manager.WriteFTPServerSettings(ftp));
            BC11ItemClass direction;
            direction.UniqueID = QStringLiteral("SITE1DOOR");
            direction.FileName = folder + QStringLiteral("C_SITE1_DOOR_20240315_1.txt");
            direction.BC11SiteID = direction.PelmSiteID = QStringLiteral("SITE1");
            direction.BC11DeviceID = direction.PelmDeviceID = QStringLiteral("DOOR");
            direction.BC11InCol = 1;
            direction.BC11OutCol = 2;
            EXPECT_FALSE(manager.AddBC11Device(direction));
            Configuration push(ApplicationType::Push, folder);
            push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), QStringLiteral("Y"));
            push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), mqttPort);
            EXPECT_FALSE(push.Save());
            Configuration global(ApplicationType::Global, folder);
            global.WriteInteger(QStringLiteral("General"), QStringLiteral("Handler"), 2);
            global.WriteString(QStringLiteral("Database"), QStringLiteral("ConnectionString"),
                tds.connectionString() + QStringLiteral(";Connect Timeout=20"));
            EXPECT_FALSE(global.Save());
        }
        pelm::setProgramFolder(QString());
    }

    void TearDown() override
    {
        if (program.Running())
            program.StopWith(SIGKILL);
        tds.stop();
    }

    // One event with QoS 1; true when the broker acknowledged it (mosquitto_pub ends well only after its PUBACK).
    bool publish(int n)
    {
        QProcess pub;
        pub.start(QStringLiteral("mosquitto_pub"),
            { "-h", "127.0.0.1", "-p", QString::number(mqttPort), "-q", "1", "-i",
                QStringLiteral("sensor-1001-%1").arg(n), "-t", "/GikenTrastem/PassernetAIO/1001/1", "-m",
                eventPayload(n) });
        if (!pub.waitForFinished(30000)) {
            pub.kill();
            pub.waitForFinished(5000);
            return false;
        }
        const bool acknowledged = pub.exitStatus() == QProcess::NormalExit && pub.exitCode() == 0;
        if (acknowledged)
            acknowledgedDirections.append(directionOf(n));
        return acknowledged;
    }

    // Switches MQTT in PelmPush.xml, as an operator editing it does; the main loop follows within ten ticks.
    void switchMqtt(bool on)
    {
        Configuration push(ApplicationType::Push, program.Folder().path());
        push.WriteString(
            QStringLiteral("Server"), QStringLiteral("UseMQTT"), on ? QStringLiteral("Y") : QStringLiteral("N"));
        EXPECT_FALSE(push.Save());
    }

    qint64 listAsked(size_t index)
    {
        std::lock_guard lock(mutex);
        return index < listAskedAt.size() ? listAskedAt[index] : -1;
    }

    // Publishes the events from n on, one every 0.2 s, until the reload the index-th list call began has been
    // answered and at least `atLeast` events were acknowledged after it began. Answers how many of them were
    // acknowledged while that reload was still running.
    int publishAcrossReload(int& n, size_t index, int atLeast)
    {
        int acknowledgedAfter = 0;
        int acknowledgedDuring = 0;
        const int last = n + 200;
        while (n < last) {
            const qint64 askedAt = listAsked(index);
            const bool answered = askedAt >= 0 && clock.elapsed() > askedAt + listDelayMs;
            if (answered && acknowledgedAfter >= atLeast)
                break;
            if (publish(n) && askedAt >= 0) {
                ++acknowledgedAfter;
                if (!answered)
                    ++acknowledgedDuring;
            }
            ++n;
            QThread::msleep(200);
        }
        return acknowledgedDuring;
    }

    // Publishes until the broker takes one: the program is starting.
    bool publishFirst(int n)
    {
        return waitFor([&] { return publish(n); }, 60000);
    }

    // Publishes the events from n on, one every 0.3 s, for the given time.
    void publishFor(int& n, int milliseconds)
    {
        QElapsedTimer publishing;
        publishing.start();
        while (publishing.elapsed() < milliseconds) {
            publish(n++);
            QThread::msleep(300);
        }
    }

    // The server as a restart leaves it: every link reset and the port closed; later started again on that port.
    void serverGoesAway() { tds.stop(); }
    void serverComesBack() { tds.start(tdsPort); }

    QStringList storedDirections()
    {
        std::lock_guard lock(mutex);
        return stored;
    }

    // Every event the broker acknowledged is stored once, in order, by the time the program has ended, and the
    // exit has nothing to report as lost. Answers what the program wrote.
    QByteArray expectEachAcknowledgedStoredOnceAfterTheExit()
    {
        if (!waitFor([&] { return storedDirections().size() >= acknowledgedDirections.size(); }, 60000)) {
            ADD_FAILURE() << "stored " << storedDirections().join(' ').toStdString() << "\nacknowledged "
                          << acknowledgedDirections.join(' ').toStdString();
            return program.Output();
        }
        EXPECT_EQ(program.StopWith(SIGTERM), 0);
        EXPECT_EQ(storedDirections().join(QLatin1Char(' ')), acknowledgedDirections.join(QLatin1Char(' ')));
        const QByteArray output = program.Output();
        EXPECT_FALSE(output.contains("not stored")) << output.toStdString();
        return output;
    }

    pelm::ScriptedServer server;
    tdstest::TdsTestServer tds { server };
    ProgramUnderTest program;
    const quint16 mqttPort = testsupport::freePort();
    quint16 tdsPort = 0;
    QElapsedTimer clock;
    std::mutex mutex;
    std::atomic<int> listDelayMs { 0 };
    int storeDelayMs = 0;
    std::vector<qint64> listAskedAt;
    int listRefusals = 0; // under the mutex: the next list calls answered with an error
    int callsToBreak = 0; // under the mutex: the next increments whose link breaks after they arrived
    QStringList stored;
    QStringList acknowledgedDirections;
};

} // namespace

// The counters take seconds to load when the program starts; a sensor publishes meanwhile and after. Each event
// the broker acknowledged is counted once the counters are known, in the order it came.
TEST_F(AcknowledgedCountEvents, EventsAcknowledgedWhileTheCountersLoadAreEachStoredOnceInOrder)
{
    listDelayMs = 6000;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(publishFirst(0)) << program.Output().toStdString();
    int n = 1;
    const int acknowledgedDuringLoad = publishAcrossReload(n, 0, 12);
    // The case this test is for happened: events were acknowledged while the list was being read.
    EXPECT_GT(acknowledgedDuringLoad, 0);
    expectEachAcknowledgedStoredOnceAfterTheExit();
}

// The program ends (SIGTERM) while the events it acknowledged still wait for a server that takes 0.3 s a call:
// every one of them is stored before it ends.
TEST_F(AcknowledgedCountEvents, AnExitWithEventsWaitingOnASlowServerStoresEachOne)
{
    storeDelayMs = 300;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(publishFirst(0)) << program.Output().toStdString();
    for (int n = 1; n < 16; ++n)
        publish(n);
    ASSERT_EQ(acknowledgedDirections.size(), 16);
    EXPECT_EQ(program.StopWith(SIGTERM), 0);
    EXPECT_EQ(storedDirections().join(QLatin1Char(' ')), acknowledgedDirections.join(QLatin1Char(' ')));
    const QByteArray output = program.Output();
    EXPECT_FALSE(output.contains("not stored")) << output.toStdString();
}

// The program ends while a call waits on a server that does not answer: one that holds the call but answers its
// cancel, and one that answers nothing after the login. The exit ends by itself, says on standard error that the
// three acknowledged events were not stored, and the program starts again in the same folder.
TEST_F(AcknowledgedCountEvents, AnExitWhileACallWaitsOnASilentServerEndsAndTheFolderIsFreeAgain)
{
    struct Case {
        const char* name;
        bool silentAfterLogin;
    };
    for (const Case c : { Case { "holds the call", false }, Case { "answers nothing", true } }) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            stored.clear();
        }
        acknowledgedDirections.clear();
        storeDelayMs = c.silentAfterLogin ? 0 : 600000;
        tds.setSilence(tdstest::TdsTestServer::Silence::None);
        {
            std::lock_guard lock(mutex);
            listAskedAt.clear();
        }
        ASSERT_TRUE(program.Start());
        // The counters are asked for on a link of their own; the store opens its link with the first event, and
        // from now on a new link falls silent after its login.
        ASSERT_TRUE(waitFor(
            [&] {
                std::lock_guard lock(mutex);
                return !listAskedAt.empty();
            },
            60000));
        const size_t loginsBefore = tds.logins().size();
        if (c.silentAfterLogin)
            tds.setSilence(tdstest::TdsTestServer::Silence::AfterLogin);
        ASSERT_TRUE(publishFirst(0)) << program.Output().toStdString();
        ASSERT_TRUE(publish(1));
        ASSERT_TRUE(publish(2));
        if (c.silentAfterLogin)
            ASSERT_TRUE(waitFor([&] { return tds.logins().size() > loginsBefore; }, 30000));
        else
            ASSERT_TRUE(waitFor([&] { return !storedDirections().isEmpty(); }, 30000));

        // Events it had acknowledged are lost: the exit says it failed.
        EXPECT_EQ(program.StopWith(SIGTERM), 1);
        const QByteArray output = program.Output();
        EXPECT_TRUE(
            output.contains("3 count event(s) not stored: the program ended while they waited for the database"))
            << output.toStdString();

        // The folder is free: the program starts there again and ends as usual.
        tds.setSilence(tdstest::TdsTestServer::Silence::None);
        ASSERT_TRUE(program.Start()) << program.Output().toStdString();
        EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
    }
}

// MQTT switched off and on again in PelmPush.xml while the program runs: the main loop stops and starts the broker
// and the client, and the counters are read again, slowly. The events a sensor had acknowledged before, and those
// acknowledged while the counters load, are each stored once, in order.
TEST_F(AcknowledgedCountEvents, EventsAcknowledgedWhileMqttRestartsAndTheCountersLoadAreEachStoredOnce)
{
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(publishFirst(0)) << program.Output().toStdString();
    ASSERT_TRUE(publish(1));
    listDelayMs = 5000;
    switchMqtt(false);
    // Once a publish is refused, the broker has stopped; every publish taken before that counts as well.
    int n = 2;
    ASSERT_TRUE(waitFor([&] { return !publish(n++); }, 60000)) << program.Output().toStdString();
    switchMqtt(true);
    ASSERT_TRUE(waitFor([&] { return publish(n++); }, 60000)) << program.Output().toStdString();
    const int acknowledgedDuringLoad = publishAcrossReload(n, 1, 6);
    EXPECT_GT(acknowledgedDuringLoad, 0);
    expectEachAcknowledgedStoredOnceAfterTheExit();
}

// The database server restarts while a sensor publishes: its links are reset and its port is closed for 10 s. Every
// event acknowledged meanwhile waits for it and is stored once it is back, in order, none twice.
TEST_F(AcknowledgedCountEvents, EventsAcknowledgedWhileTheServerRestartsAreEachStoredOnceInOrder)
{
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(publishFirst(0)) << program.Output().toStdString();
    ASSERT_TRUE(waitFor([&] { return storedDirections().size() == 1; }, 60000));
    int n = 1;
    serverGoesAway();
    publishFor(n, 10000);
    serverComesBack();
    publishFor(n, 3000);
    EXPECT_GT(acknowledgedDirections.size(), 20);
    expectEachAcknowledgedStoredOnceAfterTheExit();
}

// The program starts while its database is not up yet (a site after a power cut): the counters cannot be read, and
// the events acknowledged until the database is up are counted once it is, against the counters then read.
TEST_F(AcknowledgedCountEvents, EventsAcknowledgedBeforeTheDatabaseIsUpAreStoredOnceItIs)
{
    serverGoesAway();
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(publishFirst(0)) << program.Output().toStdString();
    int n = 1;
    publishFor(n, 3000);
    serverComesBack();
    publishFor(n, 2000);
    EXPECT_GE(acknowledgedDirections.size(), 8);
    expectEachAcknowledgedStoredOnceAfterTheExit();
}

// MQTT is switched off and on and the database refuses the counters' list once, then answers well: the operator hears
// of the refusal, and the events acknowledged after the restart are counted once the list is read again.
TEST_F(AcknowledgedCountEvents, EventsAcknowledgedAfterTheCountersWereRefusedOnceAreStoredOnce)
{
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(publishFirst(0)) << program.Output().toStdString();
    switchMqtt(false);
    int n = 1;
    ASSERT_TRUE(waitFor([&] { return !publish(n++); }, 60000)) << program.Output().toStdString();
    const size_t listCallsBefore = [&] {
        std::lock_guard lock(mutex);
        listRefusals = 1;
        return listAskedAt.size();
    }();
    switchMqtt(true);
    ASSERT_TRUE(waitFor([&] { return publish(n++); }, 60000)) << program.Output().toStdString();
    for (int i = 0; i < 7; ++i)
        publish(n++);
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(mutex);
            return listAskedAt.size() > listCallsBefore + 1;
        },
        60000));
    const QByteArray output = expectEachAcknowledgedStoredOnceAfterTheExit();
    // The operator heard of the refusal once, not at every try that followed.
    EXPECT_EQ(output.count("Failed to ReadPhysicalDevicesAuthorisation. 5 no access"), 1) << output.toStdString();
}

// A call whose link breaks after the server took it may have been counted there: it is not made again, and the
// events behind it are stored as usual.
TEST_F(AcknowledgedCountEvents, ACallThatMayHaveRunIsNeverMadeAgain)
{
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(publishFirst(0)) << program.Output().toStdString();
    ASSERT_TRUE(waitFor([&] { return storedDirections().size() == 1; }, 60000));
    {
        std::lock_guard lock(mutex);
        callsToBreak = 1;
    }
    for (int n = 1; n < 6; ++n)
        ASSERT_TRUE(publish(n));
    expectEachAcknowledgedStoredOnceAfterTheExit();
}

// The program ends while the events it acknowledged wait for a database that is away, or for a counters' list that
// the database keeps refusing: the exit ends within its bounds and says on standard error how many were not stored.
TEST_F(AcknowledgedCountEvents, AnExitWhileEventsWaitForTheDatabaseSaysHowManyWereNotStored)
{
    struct Case {
        const char* name;
        bool away; // else the list is refused
    };
    for (const Case c : { Case { "the server is away", true }, Case { "the list is refused", false } }) {
        SCOPED_TRACE(c.name);
        acknowledgedDirections.clear();
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(publishFirst(0)) << program.Output().toStdString();
        if (c.away) {
            ASSERT_TRUE(waitFor([&] { return storedDirections().size() == 1; }, 60000));
            serverGoesAway();
        } else {
            // MQTT starts again and the list is refused from now on.
            switchMqtt(false);
            int n = 1;
            ASSERT_TRUE(waitFor([&] { return !publish(n++); }, 60000));
            {
                std::lock_guard lock(mutex);
                listRefusals = 1000000;
            }
            switchMqtt(true);
            acknowledgedDirections.clear();
            ASSERT_TRUE(waitFor([&] { return publish(100); }, 60000)) << program.Output().toStdString();
        }
        for (int n = 1; n < 5; ++n)
            ASSERT_TRUE(publish(n));
        const int waiting = int(acknowledgedDirections.size()) - (c.away ? 1 : 0);

        // StopWith gives the exit 20 s: it must end well within that, the database being away, and say that it
        // failed.
        EXPECT_EQ(program.StopWith(SIGTERM), 1);
        const QByteArray output = program.Output();
        EXPECT_TRUE(output.contains(QStringLiteral("%1 count event(s) not stored: the program ended while they waited "
                                                   "for the database")
                                        .arg(waiting)
                                        .toUtf8()))
            << output.toStdString();

        // Back to a healthy server for the next case.
        if (c.away)
            serverComesBack();
        {
            std::lock_guard lock(mutex);
            listRefusals = 0;
            stored.clear();
        }
        switchMqtt(true);
    }
}

// Events wait for a server that is away while MQTT is switched off and on (the counters' reload then fails too), and
// the program is ended the moment the server is back: the exit tries the waiting events at once, and every event the
// broker acknowledged before, during and after the restart is stored once, in order; the exit loses nothing.
TEST_F(AcknowledgedCountEvents, EventsWaitingForTheServerAcrossAnMqttRestartAreStoredOnceByTheExit)
{
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(publishFirst(0)) << program.Output().toStdString();
    ASSERT_TRUE(waitFor([&] { return storedDirections().size() == 1; }, 60000));
    serverGoesAway();
    int n = 1;
    for (; n < 4; ++n)
        ASSERT_TRUE(publish(n));
    switchMqtt(false);
    ASSERT_TRUE(waitFor([&] { return !publish(n++); }, 60000)) << program.Output().toStdString();
    switchMqtt(true);
    ASSERT_TRUE(waitFor([&] { return publish(n++); }, 60000)) << program.Output().toStdString();
    for (const int last = n + 3; n < last; ++n)
        ASSERT_TRUE(publish(n));
    EXPECT_EQ(storedDirections().size(), 1);

    serverComesBack();
    EXPECT_EQ(program.StopWith(SIGTERM), 0);
    EXPECT_EQ(storedDirections().join(QLatin1Char(' ')), acknowledgedDirections.join(QLatin1Char(' ')));
    const QByteArray output = program.Output();
    EXPECT_FALSE(output.contains("not stored")) << output.toStdString();
}
