#include "ProgramUnderTest.h"

#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "core/NameTables.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"
#include "support/FileStoreCounter.h"
#include "support/XvfbDisplay.h"

#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The ids of the windows an X property of the root window lists ("window id # 0x..., 0x...").
QStringList windowIds(const testsupport::XvfbDisplay& display, const char* property)
{
    const QString answer = display.Query(QStringLiteral("xprop"), { QStringLiteral("-root"), QLatin1String(property) });
    QStringList ids;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto match = id.globalMatch(answer); match.hasNext();)
        ids.append(match.next().captured());
    return ids;
}

QString windowTitle(const testsupport::XvfbDisplay& display, const QString& id)
{
    const QString answer
        = display.Query(QStringLiteral("xprop"), { QStringLiteral("-id"), id, QStringLiteral("_NET_WM_NAME") });
    const qsizetype open = answer.indexOf(QLatin1Char('"'));
    return open < 0 ? QString() : answer.mid(open + 1, answer.lastIndexOf(QLatin1Char('"')) - open - 1);
}

// A program folder on the file store with one registered counter, so the door display has a site to show;
// no FTP server and no MQTT broker, as nothing is uploaded here.
bool layOutDoorSite(const ProgramUnderTest& program)
{
    const QString folder = program.Folder().path();
    pelm::setProgramFolder(folder);
    bool ok = true;
    {
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass settings;
        settings.Active = false;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(testsupport::freePort());
        settings.RootDirectory = folder + QStringLiteral("FTP Server Root");
        ok = !manager.WriteFTPServerSettings(settings);
    }
    {
        Configuration push(0, folder);
        push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), QStringLiteral("N"));
        Configuration global(ApplicationType::Global, folder);
        global.WriteInteger(QStringLiteral("General"), QStringLiteral("Handler"), 1);
        global.WriteString(QStringLiteral("File"), QStringLiteral("Path"), folder + QStringLiteral("DataStore/"));
    }
    pelm::setProgramFolder(QString());
    FileHandler store(folder, 0, 14);
    FileDeviceClass door;
    door.SiteID = QStringLiteral("DOORSITE");
    door.SiteName = QStringLiteral("Door Site");
    door.DeviceID = QStringLiteral("D1");
    door.DeviceName = QStringLiteral("Front Door");
    door.PrimaryZone = QStringLiteral("Z1");
    door.SecondaryZone = QStringLiteral("X");
    return ok && testsupport::registerCounter(store, { door });
}

} // namespace

// Started with "/ACCESS" on a desktop with a window manager, the door display ends up over the main window
// with the focus, so its Limit and Occupancy figures are in view.
TEST(AccessStartOnADesktop, TheDoorDisplayIsOnTopWithTheFocus)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.Start(true)) << display.Problem().toStdString();
    ProgramUnderTest program;
    ASSERT_TRUE(layOutDoorSite(program));
    ASSERT_TRUE(program.Start({ "/ACCESS" }, display.Name()));

    QString door, main;
    const bool bothShown = testsupport::waitFor(
        [&] {
            for (const QString& id : windowIds(display, "_NET_CLIENT_LIST")) {
                const QString title = windowTitle(display, id);
                if (title == QLatin1String("Live Reporting"))
                    door = id;
                else if (title == QLatin1String("PelmView"))
                    main = id;
            }
            return !door.isEmpty() && !main.isEmpty();
        },
        30000);
    ASSERT_TRUE(bothShown) << program.Output().toStdString();
    // The window manager answers the program's requests in turn; the last one decides what is on top.
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const QStringList active = windowIds(display, "_NET_ACTIVE_WINDOW");
            const QStringList stacking = windowIds(display, "_NET_CLIENT_LIST_STACKING");
            return active == QStringList { door } && !stacking.isEmpty() && stacking.last() == door;
        },
        10000))
        << "active " << windowIds(display, "_NET_ACTIVE_WINDOW").join(' ').toStdString() << ", stacking "
        << windowIds(display, "_NET_CLIENT_LIST_STACKING").join(' ').toStdString() << ", door " << door.toStdString()
        << ", main " << main.toStdString();
    // And it stays there: nothing of the start-up takes it back.
    testsupport::waitFor([] { return false; }, 1500);
    EXPECT_EQ(windowIds(display, "_NET_ACTIVE_WINDOW").join(' ').toStdString(), door.toStdString());
    const QStringList stacking = windowIds(display, "_NET_CLIENT_LIST_STACKING");
    EXPECT_EQ(stacking.value(stacking.size() - 1).toStdString(), door.toStdString());
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}
