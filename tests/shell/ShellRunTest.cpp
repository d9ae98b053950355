#include "ShellFakes.h"

#include "platform/EventPump.h"
#include "shell/ShellRun.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <csignal>

using namespace shelltest;

namespace {

class ShellRunTest : public ShellFixture {
protected:
    // Watches the run from inside its event processing: notes whether the message loop was entered and
    // quits it when nothing else does within the bound, so a loop that nobody quits cannot hang the test.
    void watchTheLoop(std::function<void()> inLoop = {})
    {
        QObject::connect(&m_watch, &QTimer::timeout, [this, inLoop] {
            if (QThread::currentThread()->loopLevel() == 0)
                return;
            if (!loopEntered && inLoop)
                inLoop();
            loopEntered = true;
        });
        m_watch.start(20);
        m_bound.setSingleShot(true);
        QObject::connect(&m_bound, &QTimer::timeout, [this] {
            hung = true;
            QApplication::quit();
        });
        m_bound.start(20000);
    }

    bool loopEntered = false;
    bool hung = false;

private:
    QTimer m_watch;
    QTimer m_bound;
};

} // namespace

// SIGTERM served while the first show still waits for the MQTT client (that wait pumps messages, before
// the message loop runs) closes the main window; the run then ends without entering a loop that nothing
// would quit, and the windows go in their order.
TEST_F(ShellRunTest, SignalServedBeforeTheLoopRunsEndsTheRun)
{
    ShellCollaborators c = collaborators();
    auto makeClient = c.MakeMqttClient;
    c.MakeMqttClient = [this, makeClient]() -> std::unique_ptr<MqttClientSeam> {
        auto client = makeClient();
        client_->duringStart = [this] {
            ::raise(SIGTERM);
            pelm::waitPumping([this] { return journal.entries.contains("ftp terminate"); }, 10000, 10);
        };
        return client;
    };
    watchTheLoop();
    EXPECT_EQ(ShellRun::Run(std::move(c), { QStringLiteral("pelmview") }), 0);
    EXPECT_FALSE(hung);
    EXPECT_FALSE(loopEntered);
    EXPECT_TRUE(journal.entries.contains("ftp terminate"));
    EXPECT_TRUE(journal.entries.contains("free FTPServer"));
    EXPECT_EQ(AIOViewForm, nullptr);
}

// SIGTERM once the loop runs closes the main window as its close button does and ends the run with 0.
TEST_F(ShellRunTest, SignalInTheLoopEndsTheRun)
{
    watchTheLoop([] { ::raise(SIGTERM); });
    EXPECT_EQ(ShellRun::Run(collaborators(), { QStringLiteral("pelmview") }), 0);
    EXPECT_FALSE(hung);
    EXPECT_TRUE(loopEntered);
    const QStringList& entries = journal.entries;
    const int terminate = int(entries.indexOf("ftp terminate"));
    ASSERT_GE(terminate, 0);
    EXPECT_GT(entries.indexOf("free FTPServer"), terminate);
    EXPECT_EQ(AIOViewForm, nullptr);
}
