/*
 * A fixture for tests of the access-control page, run over a file store holding site MALL with a
 * fake relay box. SetUp makes alarms only counted, copies the shipped alarm into the store folder,
 * and has the box answer with relay 1 at 0. It then builds the three dialogs and captures
 * message-log lines. openPage wires the page to the box's port before opening it, and TearDown
 * undoes all of this in reverse.
 */
#pragma once

// The access-control page over a file store with the site MALL, the dialogs it opens, a relay box of the
// test, the alarm counted and the message log's lines kept.

#include "FakeRelayBox.h"
#include "LiveWindowFixture.h"

#include "reporting/AlarmPlayer.h"
#include "reporting/TAccessControlConfigForm.h"
#include "reporting/TOccLimitForm.h"
#include "reporting/TOccResetForm.h"
#include "ui/MessageLog.h"

namespace {

// Counts the alarms the page asks for; nothing sounds.
int g_alarmPlays = 0;
// Each file passed to Play, in call order. SetUp clears it together with the count.
QStringList g_alarmFiles;
class CountingAlarm final : public AlarmPlayer {
public:
    void Play(const QString& file) override
    {
        ++g_alarmPlays;
        g_alarmFiles.append(file);
    }
};
// Handed to AlarmPlayer::SetFactory so that every player the page makes is a CountingAlarm.
std::unique_ptr<AlarmPlayer> makeCountingAlarm() { return std::make_unique<CountingAlarm>(); }

const QByteArray StateBody = "<datavalues><relay1state>0</relay1state></datavalues>";

class AccessPage : public LiveWindowFixture {
protected:
    void SetUp() override
    {
        LiveWindowFixture::SetUp();
        g_alarmPlays = 0;
        g_alarmFiles.clear();
        AlarmPlayer::SetFactory(&makeCountingAlarm);
        // The page's alarm file must sit in the store folder. A failed copy ends SetUp at once.
        ASSERT_TRUE(QFile::copy(
            testsupport::programDir() + QStringLiteral("/occupancyalarm.mp3"), folder.file("occupancyalarm.mp3")));
        box.answer("200 OK", StateBody);
        limitDialog = std::make_unique<TOccLimitForm>();
        resetDialog = std::make_unique<TOccResetForm>();
        settingsDialog = std::make_unique<TAccessControlConfigForm>();
        addCounters("C1", "MALL", "Mall", { "D1" });
        pelm::setMessageLogHandler([this](const QString& text) { logLines.append(text); });
    }

    void TearDown() override
    {
        // Both handlers are cleared before anything is destroyed, so a late dialog or log line
        // cannot reach members that are gone.
        pelm::setModalHandler({});
        pelm::setMessageLogHandler({});
        page.reset();
        settingsDialog.reset();
        resetDialog.reset();
        limitDialog.reset();
        // The factory is cleared only after the page that uses it is gone.
        AlarmPlayer::SetFactory(nullptr);
        LiveWindowFixture::TearDown();
    }

    TReportingLiveForm& openPage()
    {
        page = std::make_unique<TReportingLiveForm>();
        // Set before OpenReporting so that any request sent while opening reaches this box.
        page->RelayPort = box.port();
        QString error;
        // Page 5; a failure is reported with its error text, but the page is still returned.
        EXPECT_TRUE(page->OpenReporting(5, "CTLA", error)) << error.toStdString();
        return *page;
    }

    void relay(int which, const QString& address, const QString& type, const QString& trigger, int number)
    {
        // For example, which = 1 writes WebRelay1IP, WebRelay1RelayType, WebRelay1TriggerType and
        // WebRelay1RelayNumber.
        const QString prefix = QStringLiteral("WebRelay%1").arg(which);
        writeReporting(prefix + "IP", address);
        writeReporting(prefix + "RelayType", type);
        writeReporting(prefix + "TriggerType", trigger);
        writeReporting(prefix + "RelayNumber", QString::number(number));
    }

    // The request lines the box has seen since the given count.
    QStringList linesSince(int from) const
    {
        QStringList lines;
        for (int i = from; i < box.requests().size(); ++i)
            lines.append(QString::fromLatin1(box.requests()[i].line));
        return lines;
    }

    QString visibleLight() const
    {
        QStringList shown;
        // Visibility is taken relative to the page, so this works even while the window is not
        // shown. The result is, for example, "go" or "go,stop", or empty when no light is visible.
        if (page->AccessControlGoImage->isVisibleTo(page.get()))
            shown.append("go");
        if (page->AccessControlAmberImage->isVisibleTo(page.get()))
            shown.append("amber");
        if (page->AccessControlStopImage->isVisibleTo(page.get()))
            shown.append("stop");
        return shown.join(',');
    }

    FakeRelayBox box;
    std::unique_ptr<TOccLimitForm> limitDialog;
    std::unique_ptr<TOccResetForm> resetDialog;
    std::unique_ptr<TAccessControlConfigForm> settingsDialog;
    std::unique_ptr<TReportingLiveForm> page;
    QStringList logLines;
};

} // namespace
