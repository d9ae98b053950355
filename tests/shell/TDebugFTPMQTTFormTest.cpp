/*
 * Tests the viewer that shows FTP server and MQTT messages in four text boxes. Each FakeSource
 * plays one message source holding a TextHandler; AttachSources receives a setter per source and
 * installs the viewer's handler through it, and closing or destroying the viewer must clear every
 * handler again. A ManualClock fixed in SetUp makes the timestamps in expected lines exact.
 */
#include "shell/TDebugFTPMQTTForm.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A source as the FTP server thread and the MQTT wrappers are: a callback member that may be set or none.
struct FakeSource {
    // May be empty, in which case raise drops the text.
    TDebugFTPMQTTForm::TextHandler OnText;
    void raise(const QString& text)
    {
        if (OnText)
            OnText(text);
    }
    TDebugFTPMQTTForm::HandlerSetter setter()
    {
        // The setter captures this, so a FakeSource must outlive the viewer; the fixture declares
        // viewer last, so it is destroyed first.
        return [this](const TDebugFTPMQTTForm::TextHandler& handler) { OnText = handler; };
    }
};

QStringList linesOf(QPlainTextEdit* box)
{
    QStringList lines;
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    // An empty document still has one empty block, which is counted here as no lines at all.
    if (lines == QStringList { QString() })
        lines.clear();
    return lines;
}

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.set(pelm::DateTime::encodeDateTime(2026, 3, 4, 5, 6, 7));
        pelm::setClock(&clock);
        viewer = std::make_unique<TDebugFTPMQTTForm>();
    }
    void TearDown() override
    {
        viewer.reset();
        // The viewer is destroyed before the clock is unset, so nothing reads a cleared clock.
        pelm::setClock(nullptr);
    }
    QPlainTextEdit* box(const char* name) { return viewer->findChild<QPlainTextEdit*>(QLatin1String(name)); }
    void attachAll()
    {
        viewer->AttachSources(ftp.setter(), broker.setter(), client.setter(), clientData.setter());
        viewer->show();
    }

    pelm::ManualClock clock;
    FakeSource ftp, broker, client, clientData;
    std::unique_ptr<TDebugFTPMQTTForm> viewer;
};

TEST_F(ViewerTest, EachBoxHasItsLineFormat)
{
    attachAll();
    ftp.raise(QStringLiteral("Server started"));
    broker.raise(QStringLiteral("broker up"));
    client.raise(QStringLiteral("client connected"));
    clientData.raise(QStringLiteral("{\"count\":3}"));
    // The FTP box stamps lines with a four-digit year, the MQTT server and client boxes with a
    // two-digit year, and the data box adds no stamp.
    EXPECT_EQ(linesOf(box("FTPDebugMemo")), QStringList { "2026-03-04 05:06:07 Server started" });
    EXPECT_EQ(linesOf(box("MQTTServerMemo")), QStringList { "26-03-04 05:06:07 broker up" });
    EXPECT_EQ(linesOf(box("MQTTClientMemo")), QStringList { "26-03-04 05:06:07 client connected" });
    EXPECT_EQ(linesOf(box("MqttDataMemo")), QStringList { "{\"count\":3}" });
}

TEST_F(ViewerTest, ThousandLinesKeptThenOldestFiveHundredDropped)
{
    attachAll();
    struct Case {
        FakeSource* source;
        const char* box;
    };
    for (const Case& c : { Case { &ftp, "FTPDebugMemo" }, Case { &broker, "MQTTServerMemo" },
             Case { &client, "MQTTClientMemo" }, Case { &clientData, "MqttDataMemo" } }) {
        SCOPED_TRACE(c.box);
        for (int i = 1; i <= 1000; ++i)
            c.source->raise(QStringLiteral("line %1").arg(i));
        QStringList lines = linesOf(box(c.box));
        ASSERT_EQ(lines.size(), 1000);
        EXPECT_TRUE(lines.first().endsWith(QStringLiteral("line 1")));
        c.source->raise(QStringLiteral("line 1001"));
        lines = linesOf(box(c.box));
        ASSERT_EQ(lines.size(), 501);
        EXPECT_TRUE(lines.first().endsWith(QStringLiteral("line 501")));
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("line 1001")));
        // The next trim comes only when the box passes 1000 again.
        for (int i = 1002; i <= 1500; ++i)
            c.source->raise(QStringLiteral("line %1").arg(i));
        // 501 plus 499 more lines reaches exactly 1000, which is not past 1000, so no trim
        // happens.
        EXPECT_EQ(linesOf(box(c.box)).size(), 1000);
    }
}

TEST_F(ViewerTest, ClosingUnhooksAndEmptiesAndNothingArrivesWhileClosed)
{
    attachAll();
    ftp.raise(QStringLiteral("one"));
    clientData.raise(QStringLiteral("payload"));
    ASSERT_EQ(linesOf(box("FTPDebugMemo")).size(), 1);

    // A source that kept a copy of the handler must not reach the closed viewer either.
    TDebugFTPMQTTForm::TextHandler kept = ftp.OnText;
    viewer->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_FALSE(viewer->IsOpen());
    EXPECT_FALSE(ftp.OnText);
    EXPECT_FALSE(broker.OnText);
    EXPECT_FALSE(client.OnText);
    EXPECT_FALSE(clientData.OnText);
    for (const char* name : { "FTPDebugMemo", "MQTTServerMemo", "MQTTClientMemo", "MqttDataMemo" })
        EXPECT_TRUE(linesOf(box(name)).isEmpty()) << name;

    kept(QStringLiteral("late"));
    // Direct calls on a closed viewer are ignored as well.
    viewer->FTPServerLog(QStringLiteral("late direct"));
    viewer->MQTTClientData(QStringLiteral("late data"));
    EXPECT_TRUE(linesOf(box("FTPDebugMemo")).isEmpty());
    EXPECT_TRUE(linesOf(box("MqttDataMemo")).isEmpty());

    // Reopened: starts empty and fills again.
    attachAll();
    EXPECT_TRUE(linesOf(box("FTPDebugMemo")).isEmpty());
    ftp.raise(QStringLiteral("two"));
    EXPECT_EQ(linesOf(box("FTPDebugMemo")), QStringList { "2026-03-04 05:06:07 two" });
}

// Destroying the viewer clears all four handlers, and a kept copy must then be harmless to call.
TEST_F(ViewerTest, DestroyedViewerIsUnhookedAndKeptHandlersDoNothing)
{
    attachAll();
    TDebugFTPMQTTForm::TextHandler kept = broker.OnText;
    viewer.reset();
    EXPECT_FALSE(ftp.OnText);
    EXPECT_FALSE(broker.OnText);
    EXPECT_FALSE(client.OnText);
    EXPECT_FALSE(clientData.OnText);
    // Would crash or be caught by the sanitizer if it reached the freed window.
    kept(QStringLiteral("after destroy"));
}

TEST_F(ViewerTest, SourcesNotGivenAreNotHooked)
{
    // Empty setters are skipped; only the broker is hooked, and close() unhooks it too.
    viewer->AttachSources({}, broker.setter(), {}, {});
    viewer->show();
    EXPECT_TRUE(broker.OnText);
    EXPECT_FALSE(ftp.OnText);
    viewer->close();
    EXPECT_FALSE(broker.OnText);
}

// The argument after PASS is shown as ****, an already masked line is shown unchanged, and a
// lowercase pass on the MQTT client is hidden as well.
TEST_F(ViewerTest, PasswordsNeverShown)
{
    attachAll();
    ftp.raise(QStringLiteral("127.0.0.1 PASS secret123"));
    ftp.raise(QStringLiteral("127.0.0.1 PASS ****"));
    client.raise(QStringLiteral("pass hunter2"));
    const QString all = box("FTPDebugMemo")->toPlainText() + box("MQTTClientMemo")->toPlainText();
    EXPECT_FALSE(all.contains(QStringLiteral("secret123")));
    EXPECT_FALSE(all.contains(QStringLiteral("hunter2")));
    EXPECT_EQ(linesOf(box("FTPDebugMemo")),
        (QStringList { "2026-03-04 05:06:07 127.0.0.1 PASS ****", "2026-03-04 05:06:07 127.0.0.1 PASS ****" }));
}

TEST_F(ViewerTest, ControlsAndEnglishTexts)
{
    viewer->show();
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("View FTP and MQTT Messages"));
    // Every named label, splitter, panel and button must exist after show.
    for (const char* name : { "FTPServerMessagesLabel", "MQTTServerMessagesLabel", "MQTTClientMessagesLabel",
             "MQTTClientCountingLabel", "Splitter1", "Panel2", "OkButton" })
        EXPECT_NE(viewer->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
}

} // namespace
