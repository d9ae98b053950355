#include "ShellFakes.h"

#include "shell/MqttSettings.h"
#include "shell/TMessagesForm.h"

#include <QPlainTextEdit>

using namespace shelltest;

namespace {
class MqttSwitching : public ShellFixture { };
}

TEST(MqttSettings, OnOnlyForYOr1)
{
    const std::pair<const char*, bool> cases[] = {
        { "Y", true },
        { "y", true },
        { "1", true },
        { "N", false },
        { "", false },
        { "yes", false },
        { "0", false },
        { " Y", false },
        { "TRUE", false },
    };
    for (const auto& [text, on] : cases)
        EXPECT_EQ(MqttSettings::IsOn(QString::fromLatin1(text)), on) << text;
}

// The switching decision for every state the window can be in.
TEST_F(MqttSwitching, DecisionTable)
{
    struct Case {
        const char* name;
        std::optional<const char*> useMqtt; // none: no settings file
        bool runningBefore;
        bool restart;
        bool brokerStarts;
        bool clientConnects;
        bool runningAfter;
        QStringList calls;
        const char* message;
    };
    const Case cases[] = {
        { "wanted, off: start both", "Y", false, false, true, true, true,
            { "broker start 1884", "client start localhost:1884 0 N" }, "" },
        { "wanted, running, no restart: nothing", "Y", true, false, true, true, true, {}, "" },
        { "wanted, running, restart: stop and start", "1", true, true, true, true, true,
            { "client stop", "broker stop", "broker start 1884", "client start localhost:1884 0 N" }, "" },
        { "broker fails", "y", false, true, false, true, false, { "broker start 1884" }, "MQTT Error. port taken" },
        { "client does not connect", "Y", false, false, true, false, false,
            { "broker start 1884", "client start localhost:1884 0 N" }, "MQTT Error. no connection" },
        { "not wanted, running: stop client then broker", "N", true, false, true, true, false,
            { "client stop", "broker stop" }, "" },
        { "not wanted, running, restart: stop", "yes", true, true, true, true, false, { "client stop", "broker stop" },
            "" },
        { "not wanted, off: nothing", "", false, true, true, true, false, {}, "" },
        { "no settings file: off", std::nullopt, true, false, true, true, false, { "client stop", "broker stop" }, "" },
    };
    for (const auto& c : cases) {
        makeWindow();
        QFile::remove(folder.file("PelmPush.xml"));
        if (c.useMqtt)
            writeText("PelmPush.xml", pushSettings(QString::fromLatin1(*c.useMqtt), 1884));
        window->MQTTRunning = c.runningBefore;
        broker_->startSucceeds = c.brokerStarts;
        client_->connects = c.clientConnects;
        journal.entries.clear();
        QString message = QStringLiteral("old");
        EXPECT_EQ(window->UpdateMQTTState(c.restart, message), c.runningAfter) << c.name;
        EXPECT_EQ(window->MQTTRunning, c.runningAfter) << c.name;
        EXPECT_EQ(journal.entries, c.calls) << c.name;
        EXPECT_EQ(message, QString::fromLatin1(c.message)) << c.name;
    }
}

TEST_F(MqttSwitching, MissingPortMeans1883AndTheSettingsFileIsLeftAlone)
{
    writeText("PelmPush.xml",
        "<?xml version=\"1.0\" standalone=\"yes\"?>\n<Brindlecot:PelmConfig "
        "xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\"><Brindlecot:Server><Brindlecot:UseMQTT "
        "Encryption=\"0\">Y</Brindlecot:UseMQTT></Brindlecot:Server></Brindlecot:PelmConfig>");
    const QByteArray before = testsupport::readFile(folder.file("PelmPush.xml"));
    makeWindow();
    QString message;
    EXPECT_TRUE(window->UpdateMQTTState(false, message));
    EXPECT_EQ(broker_->lastPort, 1883);
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPush.xml")), before);
}

TEST_F(MqttSwitching, StopErrorsAreNamedWhenTheRestartFails)
{
    writeText("PelmPush.xml", pushSettings("Y"));
    makeWindow();
    window->MQTTRunning = true;
    broker_->stopError = QStringLiteral("stop failed");
    broker_->startSucceeds = false;
    QString message;
    EXPECT_FALSE(window->UpdateMQTTState(true, message));
    EXPECT_EQ(message, "MQTT Error. port taken");
}

// The client's start pumps messages while it waits; a switching that arrives meanwhile must not start a
// second broker.
TEST_F(MqttSwitching, SwitchingDuringAWaitStartsNoSecondBroker)
{
    writeText("PelmPush.xml", pushSettings("Y"));
    makeWindow();
    bool nestedResult = true;
    client_->duringStart = [&] {
        QString nestedMessage;
        nestedResult = window->UpdateMQTTState(true, nestedMessage);
    };
    QString message;
    EXPECT_TRUE(window->UpdateMQTTState(true, message));
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(broker_->starts, 1);
    EXPECT_EQ(client_->starts, 1);
    // Once the first switching is over, the next one works again.
    client_->duringStart = nullptr;
    EXPECT_TRUE(window->UpdateMQTTState(true, message));
    EXPECT_EQ(broker_->starts, 2);
}

// The broker acknowledges a sensor's publish only while the program's own client is subscribed to take it: from a
// start until the subscription is answered (also when that comes after the start's wait gave up), from the moment the
// client's connection ends, whichever side sees it first, until it has subscribed again, and all through a switching.
TEST_F(MqttSwitching, TheBrokerHoldsPublishesWheneverTheOwnClientIsNotSubscribed)
{
    writeText("PelmPush.xml", pushSettings("Y"));
    makeWindow();
    bool heldDuringStart = false;
    client_->duringStart = [&] { heldDuringStart = broker_->holding; };
    client_->connects = false;
    QString message;
    EXPECT_FALSE(window->UpdateMQTTState(true, message));
    EXPECT_TRUE(heldDuringStart);
    EXPECT_TRUE(broker_->holding) << "released although the client came online only after the start's wait";

    struct Step {
        const char* name;
        std::function<void()> act;
        bool held;
    };
    const Step steps[] = {
        { "subscribed after the start's wait", [&] { client_->subscription(true); }, false },
        { "another client's connection closed", [&] { broker_->gone(QStringLiteral("mosquitto_sub_77")); }, false },
        { "the broker closed the own client's connection", [&] { broker_->gone(client_->id); }, true },
        { "the client then sees its connection end", [&] { client_->subscription(false); }, true },
        { "subscribed again", [&] { client_->subscription(true); }, false },
        { "the client sees its connection end first", [&] { client_->subscription(false); }, true },
        { "the broker then closes it", [&] { broker_->gone(client_->id); }, true },
        { "subscribed once more", [&] { client_->subscription(true); }, false },
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(broker_->holding, step.held) << step.name;
    }

    // A restart holds through the stop and the start, even when the new subscription is answered inside the start, and
    // a switching that arrives meanwhile lets nothing through.
    client_->connects = true;
    bool heldAfterSubscribing = false;
    bool heldAfterNested = false;
    client_->duringStart = [&] {
        client_->subscription(true);
        heldAfterSubscribing = broker_->holding;
        QString nestedMessage;
        window->UpdateMQTTState(true, nestedMessage);
        heldAfterNested = broker_->holding;
    };
    EXPECT_TRUE(window->UpdateMQTTState(true, message));
    EXPECT_TRUE(heldAfterSubscribing);
    EXPECT_TRUE(heldAfterNested);
    EXPECT_FALSE(broker_->holding);

    // Switched off: the stop holds first, and nothing is let through afterwards.
    writeText("PelmPush.xml", pushSettings("N"));
    EXPECT_FALSE(window->UpdateMQTTState(false, message));
    EXPECT_TRUE(broker_->holding);
}

TEST_F(MqttSwitching, FileEditedToOffStopsWithinTenTicks)
{
    writeText("PelmPush.xml", pushSettings("Y"));
    makeWindow();
    window->IntervalTimerTimer(); // tick 0 starts MQTT
    ASSERT_TRUE(window->MQTTRunning);
    writeText("PelmPush.xml", pushSettings("N"));
    for (int i = 1; i < 10; ++i)
        window->IntervalTimerTimer();
    EXPECT_TRUE(window->MQTTRunning);
    window->IntervalTimerTimer(); // tick 10
    EXPECT_FALSE(window->MQTTRunning);
    EXPECT_EQ(client_->stops, 1);
    EXPECT_EQ(broker_->stops, 1);
}

// PelmPush.xml cut short under a running broker: the broker and client go on with what they started with,
// the message log says it once with the file and the reason, and once the file reads again the switching
// follows it.
TEST_F(MqttSwitching, ADamagedFileLeavesMqttRunningAndIsSaidOnce)
{
    TMessagesForm messages;
    const QByteArray whole = pushSettings("Y", 2883);
    writeText("PelmPush.xml", whole);
    makeWindow();
    window->IntervalTimerTimer(); // tick 0 starts MQTT
    ASSERT_TRUE(window->MQTTRunning);
    writeText("PelmPush.xml", whole.left(whole.size() / 2));
    for (int i = 1; i <= 30; ++i)
        window->IntervalTimerTimer();
    EXPECT_TRUE(window->MQTTRunning);
    EXPECT_EQ(broker_->stops, 0);
    EXPECT_EQ(client_->stops, 0);
    const QString log = messages.MessagesMemo->toPlainText();
    EXPECT_EQ(log.count(folder.file("PelmPush.xml") + " cannot be read: not well-formed XML"), 1) << log.toStdString();
    EXPECT_EQ(log.count("MQTT goes on as it is"), 1);

    // A restart asked for (the MQTT settings dialog closing) does not stop it either.
    QString message;
    EXPECT_TRUE(window->UpdateMQTTState(true, message));
    EXPECT_EQ(broker_->stops, 0);

    writeText("PelmPush.xml", pushSettings("N"));
    for (int i = 31; i <= 40; ++i)
        window->IntervalTimerTimer();
    EXPECT_FALSE(window->MQTTRunning);
    EXPECT_EQ(broker_->stops, 1);
}
