/*
 * Tests WebRelayManagerClass against a local FakeRelayBox listening on 127.0.0.1. The tests cover
 * building the manager from the settings files, reading and parsing the state document, the URLs
 * that switching sends, failure texts, the switch timeout and which box addresses lead to a
 * request. SetUp points the program folder at a temporary folder, fills it with the collection
 * fixture and a global settings file, and only then builds the settings object the managers read.
 * Each case makes its own box and manager, so the request counts are per case.
 */
#include "FakeRelayBox.h"

#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/Paths.h"
#include "reporting/WebRelayManagerClass.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The status line handed to box.answer for a successful reply.
const QByteArray Ok = "200 OK";

// A temporary program folder with the collection settings (two web relay counters) and the global
// settings naming the file store.
class WebRelayManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is set before the files are placed and before the settings object is
        // constructed, which reads them.
        pelm::setProgramFolder(m_folder.path());
        QFile::copy(
            testsupport::sourceDir() + "/tests/collection/fixtures/PelmPull.xml", m_folder.file("PelmPull.xml"));
        // Handler "1" is the value for which the construction test expects StorageKind 1 and a
        // non-null Storage.
        writeGlobal("1");
        m_settings = std::make_unique<PelmCollectConfigManagerClass>();
    }
    void TearDown() override
    {
        // The settings object is freed while the program folder still points at the temporary
        // folder, and only then is the folder cleared.
        m_settings.reset();
        pelm::setProgramFolder(QString());
    }

    // Writes PelmGlobal.xml with the file store path set to the folder path followed by
    // "DataStore/". A null handler leaves out the whole General/Handler element, which is not the
    // same as writing an empty one.
    void writeGlobal(const QString& handler)
    {
        const QString xml = "<?xml version=\"1.0\"?>\n<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot\">"
                            "<Brindlecot:File><Brindlecot:Path>"
            + m_folder.path() + "DataStore/</Brindlecot:Path></Brindlecot:File>"
            + (handler.isNull() ? QString()
                                : "<Brindlecot:General><Brindlecot:Handler>" + handler
                        + "</Brindlecot:Handler></Brindlecot:General>")
            + "</Brindlecot:PelmConfig>\n";
        // A failing ASSERT in a void helper only returns from the helper, so the calling test
        // carries on.
        ASSERT_TRUE(testsupport::writeFile(m_folder.file("PelmGlobal.xml"), xml.toUtf8()));
    }

    // A manager pointed at the box.
    std::unique_ptr<WebRelayManagerClass> managerFor(const FakeRelayBox& box, const QString& address = "127.0.0.1")
    {
        // The manager holds the fixture's settings, so it must be gone before TearDown resets
        // m_settings; the unique_ptr returned to the test body takes care of that.
        auto manager = std::make_unique<WebRelayManagerClass>(*m_settings);
        manager->SetIPAddress(address);
        manager->SetPort(box.port());
        return manager;
    }

    // Builds the full URL that SetRelayState is expected to report through its out text.
    QString url(const FakeRelayBox& box, const QString& path)
    {
        return QString("http://127.0.0.1:%1%2").arg(box.port()).arg(path);
    }

    // Members are destroyed in reverse order, so the temporary folder outlives the settings object
    // that reads from it.
    testsupport::TempFolder m_folder;
    std::unique_ptr<PelmCollectConfigManagerClass> m_settings;
};

}

TEST_F(WebRelayManager, ConstructionReadsTheCountersAndTheStorage)
{
    WebRelayManagerClass manager(*m_settings);
    // The manager takes its program folder from the one set in SetUp.
    EXPECT_EQ(manager.ProgramFolder, m_folder.path());
    ASSERT_EQ(manager.CountingDevices.size(), 2u);
    EXPECT_EQ(manager.CountingDevices[0]->UniqueID, "RELAY-A");
    EXPECT_EQ(manager.StorageKind, 1);
    EXPECT_NE(manager.Storage, nullptr);
    EXPECT_EQ(manager.Storage->ApplicationType, 14);
    EXPECT_TRUE(manager.Identifier.startsWith('{') && manager.Identifier.endsWith('}'))
        << manager.Identifier.toStdString();
    EXPECT_EQ(manager.Identifier.size(), 38);
    EXPECT_EQ(manager.State.Relay1State, 0);
    EXPECT_EQ(manager.State.SerialNumber, "0.0");

    // Loading again replaces the list rather than adding to it.
    EXPECT_TRUE(manager.LoadCountingDevices());
    EXPECT_EQ(manager.CountingDevices.size(), 2u);

    // Without a Handler element StorageKind is 0, and with "7" it is 7. In neither case is a
    // Storage made; only the "1" used in SetUp yields one.
    for (const QString& handler : { QString(), QString("7") }) {
        writeGlobal(handler);
        WebRelayManagerClass without(*m_settings);
        EXPECT_EQ(without.StorageKind, handler.isNull() ? 0 : 7);
        EXPECT_EQ(without.Storage, nullptr);
    }
}

TEST_F(WebRelayManager, ReadsTheStatusDocument)
{
    struct Case {
        const char* name;
        QByteArray status;
        QByteArray body;
        bool result;
        QString error; // the whole text, or a beginning ending in ": "
        int relay1;
        int relay2;
    };
    // Used to show that a successful read leaves the caller's error text untouched.
    const QString given = "as the caller gave it";
    // Element names and the root are matched case-sensitively. Only direct children of the root
    // count, so the nested relay1 is ignored. The first of two same-named elements wins. A 200
    // reply with an empty body, 401, 204, 407 and 302 give "failed" texts with the status, while
    // 404, 500 and bad XML give exception texts.
    const std::vector<Case> cases = {
        { "relay 1 on, relay 2 off", Ok, "<datavalues><relay1>1</relay1><relay2>0</relay2></datavalues>", true, given,
            1, 0 },
        { "the newer name wins", Ok, "<datavalues><relay1>1</relay1><relay1state>0</relay1state></datavalues>", true,
            given, 1, 0 },
        { "the first element of a name", Ok,
            "<datavalues><relay2>1</relay2><relay2>0</relay2><x><relay1>1</relay1></x></datavalues>", true, given, 0,
            1 },
        { "root in another letter case", Ok, "<DataValues><relay1>1</relay1></DataValues>", false, given, 0, 0 },
        { "malformed XML", Ok, "<datavalues><relay1>1</relay1>", false, "HTTP Get exception: ", 0, 0 },
        // relay1 is stored before relay2 fails; relay3 after it is not reached.
        { "a value that is no number", Ok,
            "<datavalues><relay1>1</relay1><relay2>on</relay2><relay3>1</relay3></datavalues>", false,
            "HTTP Get exception: ", 1, 0 },
        { "empty body", Ok, "", false, "HTTP Get failed. Status code is 200. OK", 0, 0 },
        { "not found", "404 Not Found", "<datavalues><relay1>1</relay1></datavalues>", false, "HTTP Get exception: ", 0,
            0 },
        { "server error", "500 Internal Server Error", "", false, "HTTP Get exception: ", 0, 0 },
        { "unauthorised", "401 Unauthorized", "", false, "HTTP Get failed. Status code is 401. Unauthorized", 0, 0 },
        { "no content", "204 No Content", "", false, "HTTP Get failed. Status code is 204. No Content", 0, 0 },
        { "proxy authentication", "407 Proxy Authentication Required", "", false,
            "HTTP Get failed. Status code is 407. Proxy Authentication Required", 0, 0 },
        // A redirect is reported, not followed: the box is asked once.
        { "redirect", "302 Found\r\nLocation: http://127.0.0.1:1/state.xml", "", false,
            "HTTP Get failed. Status code is 302. Found", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRelayBox box;
        box.answer(c.status, c.body);
        auto manager = managerFor(box);
        // Relay3State is expected to come back as 0 in every case, even when the read fails, so
        // ReadState clears the state before it reads.
        manager->State.Relay3State = 9;
        QString error = given;
        EXPECT_EQ(manager->ReadState(error), c.result);
        if (c.error.endsWith(": ")) {
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
            EXPECT_GT(error.size(), c.error.size());
        } else {
            EXPECT_EQ(error.toStdString(), c.error.toStdString());
        }
        EXPECT_EQ(manager->State.Relay1State, c.relay1);
        EXPECT_EQ(manager->State.Relay2State, c.relay2);
        EXPECT_EQ(manager->State.Relay3State, 0);
        // One request per read in every case, so nothing is retried and no redirect is followed.
        ASSERT_EQ(box.requests().size(), 1);
        const FakeRelayBox::Request& request = box.requests()[0];
        EXPECT_EQ(request.line, "GET /state.xml HTTP/1.1");
        EXPECT_TRUE(request.hasHeader("Pragma: no-cache"));
        EXPECT_EQ(request.header("Host"), QString("127.0.0.1:%1").arg(box.port()).toUtf8());
        // No credentials are sent.
        EXPECT_TRUE(request.header("Authorization").isEmpty());
    }
}

TEST_F(WebRelayManager, EveryFieldOfTheStatusDocument)
{
    WebRelayManagerClass manager(*m_settings);
    const QString document = "<?xml version=\"1.0\" encoding=\"utf-8\"?><datavalues>"
                             "<inputstate>1</inputstate><input2state>1</input2state><digitalInput3>1</digitalInput3>"
                             "<digitalInput4>1</digitalInput4><relaystate>1</relaystate><relay2state>1</relay2state>"
                             "<relay3>1</relay3><relay4>1</relay4><hightime1>1.5</hightime1><hightime2>0.25</hightime2>"
                             "<count1>11</count1><count2>12</count2><count3>13</count3><count4>-14</count4>"
                             "<extvar0>a</extvar0><extvar1>b</extvar1><extvar2>c</extvar2><extvar3>d</extvar3>"
                             "<extvar4>e</extvar4><serialNumber>00:0C:C8:01:02:03</serialNumber><time>1700000000</time>"
                             "</datavalues>";
    // ParseState is fed the document directly, with no box involved.
    EXPECT_TRUE(manager.ParseState(document));
    const WebRelayStateClass& s = manager.State;
    EXPECT_EQ(std::vector<int>({ s.Input1State, s.Input2State, s.Input3State, s.Input4State }),
        std::vector<int>({ 1, 1, 1, 1 }));
    EXPECT_EQ(std::vector<int>({ s.Relay1State, s.Relay2State, s.Relay3State, s.Relay4State }),
        std::vector<int>({ 1, 1, 1, 1 }));
    EXPECT_FLOAT_EQ(s.HighTime1, 1.5f);
    EXPECT_FLOAT_EQ(s.HighTime2, 0.25f);
    EXPECT_EQ(std::vector<int>({ s.Count1, s.Count2, s.Count3, s.Count4 }), std::vector<int>({ 11, 12, 13, -14 }));
    EXPECT_EQ(QStringList({ s.ExtVar0, s.ExtVar1, s.ExtVar2, s.ExtVar3, s.ExtVar4 }),
        QStringList({ "a", "b", "c", "d", "e" }));
    EXPECT_EQ(s.SerialNumber, "00:0C:C8:01:02:03");
    EXPECT_EQ(s.Time, 1700000000);

    // The input names overwrite each other in order: digitalInput1 over input1state over inputstate.
    manager.State.Reset();
    // digitalInput1 wins although it comes first in the document, so the names take precedence in
    // a fixed order, not in document order.
    EXPECT_TRUE(manager.ParseState("<datavalues><digitalInput1>0</digitalInput1><inputstate>1</inputstate>"
                                   "<input1state>1</input1state></datavalues>"));
    EXPECT_EQ(manager.State.Input1State, 0);
}

TEST_F(WebRelayManager, SwitchRequests)
{
    struct Case {
        int relay;
        int state;
        int pulse;
        QString path;
    };
    // Relay 0 uses the unnumbered names relayState and pulseTime. A non-zero pulse sends state 2,
    // whatever state was asked for, with the time in seconds to three places: 250 ms becomes
    // "0.250" and 1500 ms becomes "1.500". A relay number like 12 is sent as given, with no upper
    // limit.
    const Case cases[] = {
        { 0, 1, 0, "/state.xml?relayState=1" },
        { 3, 0, 0, "/state.xml?relay3State=0" },
        { 2, 1, 0, "/state.xml?relay2State=1" },
        { 2, 0, 250, "/state.xml?relay2State=2&pulseTime2=0.250" },
        { 1, 1, 1500, "/state.xml?relay1State=2&pulseTime1=1.500" },
        { 0, 0, 1500, "/state.xml?relayState=2&pulseTime=1.500" },
        { 12, 1, 0, "/state.xml?relay12State=1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        FakeRelayBox box;
        // A body that is no state document still counts as success for a switch.
        box.answer(Ok, "anything at all");
        auto manager = managerFor(box);
        // Set beforehand so that the 0 checked below shows the switch clears the state.
        manager->State.Relay1State = 1;
        QString out;
        EXPECT_TRUE(manager->SetRelayState(c.relay, c.state, c.pulse, out));
        EXPECT_EQ(out, url(box, c.path));
        EXPECT_EQ(manager->State.Relay1State, 0);
        ASSERT_EQ(box.requests().size(), 1);
        EXPECT_EQ(box.requests()[0].line, "GET " + c.path.toUtf8() + " HTTP/1.1");
        EXPECT_TRUE(box.requests()[0].hasHeader("Pragma: no-cache"));
    }
}

TEST_F(WebRelayManager, FailedSwitches)
{
    {
        FakeRelayBox box;
        box.answer("404 Not Found", "");
        auto manager = managerFor(box);
        QString out;
        EXPECT_FALSE(manager->SetRelayState(1, 1, 0, out));
        EXPECT_TRUE(out.startsWith(url(box, "/state.xml?relay1State=1") + " HTTP Get exception: "))
            << out.toStdString();
    }
    {
        // A box that refuses the connection: the port of a box that has gone.
        quint16 port = 0;
        {
            FakeRelayBox gone;
            port = gone.port();
        }
        auto manager = std::make_unique<WebRelayManagerClass>(*m_settings);
        manager->SetIPAddress("127.0.0.1");
        manager->SetPort(port);
        QString out, error;
        EXPECT_FALSE(manager->SetRelayState(1, 0, 0, out));
        // The out text still starts with the URL that was tried, followed by the exception text.
        EXPECT_TRUE(out.contains(" HTTP Get exception: ")) << out.toStdString();
        EXPECT_FALSE(manager->ReadState(error));
        EXPECT_TRUE(error.startsWith("HTTP Get exception: ")) << error.toStdString();
    }
}

// A silent box: the switch gives up after 2 seconds without activity, and the window's events run meanwhile.
TEST_F(WebRelayManager, SilentBoxTimesOutTheSwitch)
{
    FakeRelayBox box;
    // The box accepts the connection but never answers.
    box.silent();
    auto manager = managerFor(box);
    int ticks = 0;
    // A timer ticking during the switch shows that events are processed while the request waits.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(100);
    QElapsedTimer elapsed;
    elapsed.start();
    QString out;
    EXPECT_FALSE(manager->SetRelayState(2, 1, 0, out));
    // The lower bound allows a little slack below the 2 seconds.
    EXPECT_GE(elapsed.elapsed(), 1900);
    EXPECT_LT(elapsed.elapsed(), 25000); // well short of the 30 seconds a read may wait
    EXPECT_TRUE(out.startsWith(url(box, "/state.xml?relay2State=1") + " HTTP Get exception: ")) << out.toStdString();
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(box.requests().size(), 1);
}

// Only four numbers of 0 to 255 reach the URL, written anew; anything else, and 0.0.0.0 in any spelling
// (which reaches this machine), fails as a connection error without a request.
TEST_F(WebRelayManager, BoxAddresses)
{
    struct Case {
        QString address;
        bool sent;
    };
    // Leading "+", hex "0x" and "$" prefixes, leading zeros, a leading space and a trailing CR LF
    // are accepted. Out-of-range parts, any all-zero address, a port or path suffix, a host name,
    // an empty text and a trailing space are refused.
    const Case cases[] = {
        { "127.0.0.1", true },
        { "+127.0.0.1", true },
        { "0x7F.0.0.1", true },
        { "$7F.0.0.1", true },
        { "127.0.0.1\r\n", true },
        { " 127.0.0.1", true },
        { "127.000.000.001", true },
        { "127.0.0.01", true },
        { "999.1.1.1", false },
        { "127.0.0.256", false },
        { "000.000.000.000", false },
        { "0.0.0.0", false },
        { "0x0.0.0.0", false },
        { "127.0.0.1:80", false },
        { "127.0.0.1/x", false },
        { "localhost", false },
        { "", false },
        { "127.0.0.1 ", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        FakeRelayBox box;
        box.answer(Ok, "<datavalues><relay1>1</relay1></datavalues>");
        auto manager = managerFor(box, c.address);
        QString error, out;
        EXPECT_EQ(manager->ReadState(error), c.sent) << error.toStdString();
        EXPECT_EQ(manager->SetRelayState(1, 1, 0, out), c.sent) << out.toStdString();
        if (c.sent) {
            EXPECT_EQ(manager->State.Relay1State, 0); // reset by the switch
            EXPECT_EQ(out, url(box, "/state.xml?relay1State=1"));
            ASSERT_EQ(box.requests().size(), 2);
            // The Host header carries the address rewritten as plain decimals, whatever spelling
            // was given, which shows it is not passed on as typed.
            EXPECT_EQ(box.requests()[1].header("Host"), QString("127.0.0.1:%1").arg(box.port()).toUtf8());
        } else {
            EXPECT_TRUE(error.startsWith("HTTP Get exception: ")) << error.toStdString();
            EXPECT_TRUE(out.contains(" HTTP Get exception: ")) << out.toStdString();
            // The condition is never true, so this simply waits 100 ms, giving any late connection
            // time to show up before the box's requests are checked.
            testsupport::waitFor([] { return false; }, 100);
            EXPECT_TRUE(box.requests().isEmpty());
        }
    }
}
