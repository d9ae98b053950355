#include "ShellFakes.h"

#include "core/Configuration.h"
#include "core/NameTables.h"
#include "reporting/TReportingLiveForm.h"
#include "shell/TDeviceDataViewerForm.h"
#include "storage/FileHandler.h"
#include "support/FileStoreCounter.h"
#include "support/SmallFileSystem.h"
#include "support/XvfbDisplay.h"
#include "ui/ShellPrompter.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <csignal>
#include <sys/types.h>

using namespace shelltest;

namespace {

// The program folder of a site with one counter on the file store, the database of the JSON export played
// by the scripted server, the reports window and the flow-count viewer over it, and the desktop's answer to
// every hand-over set by the test.
class FileHandOver : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        pelm::setClock(&clock);
        writeFileStoreWithDatabase(server.connectionString());
        FileHandler store(folder.path(), 0, 3);
        FileDeviceClass door;
        door.SiteID = "SITE";
        door.SiteName = "Main Site";
        door.DeviceID = "A";
        door.DeviceName = "Door A";
        door.PrimaryZone = "Z1";
        door.SecondaryZone = "X";
        ASSERT_TRUE(testsupport::registerCounter(store, { door }));
        scriptSiteWithDoorA(server);
        server.on("FlowGetByDeviceDate",
            pelm::ScriptedReply()
                .columns({ "StartDateTime", "EndDateTime", "InsertedDateTime", "InReported", "OutReported" })
                .row({ pelm::DbValue::dateTime(clock.now().addMinutes(-30).value()),
                    pelm::DbValue::dateTime(clock.now().addMinutes(-15).value()),
                    pelm::DbValue::dateTime(clock.now().value()), 3, 1 })
                .output("@intErrorCode", 0)
                .output("@strErrorMessage", "OK"));

        pelm::setOpenUrlHandler([this](const QUrl& url) {
            handedOver << url.toLocalFile();
            return desktopOpens;
        });
        pelm::setErrorBoxHandler([this](QWidget*, const QString& text) { errors << text; });
    }

    void TearDown() override
    {
        reports.reset();
        viewer.reset();
        pelm::setOpenUrlHandler({});
        pelm::setErrorBoxHandler({});
        ShellFixture::TearDown();
    }

    TReportingLiveForm& reportsWindow()
    {
        if (!reports) {
            reports = std::make_unique<TReportingLiveForm>();
            QString error;
            EXPECT_TRUE(reports->OpenReporting(1, "CTLA", error)) << error.toStdString();
            reports->show();
        }
        return *reports;
    }

    TDeviceDataViewerForm& viewerWindow()
    {
        if (!viewer) {
            viewer = std::make_unique<TDeviceDataViewerForm>();
            viewer->PrepareView();
            viewer->DeviceComboBox->setCurrentIndex(0);
        }
        return *viewer;
    }

    pelm::ManualClock clock { pelm::DateTime::encodeDateTime(2024, 3, 5, 10, 0) };
    pelm::ScriptedServer server;
    std::unique_ptr<TReportingLiveForm> reports;
    std::unique_ptr<TDeviceDataViewerForm> viewer;
    bool desktopOpens = false;
    QStringList handedOver;
    QStringList errors;
};

QString refusalText(const QString& path)
{
    return QStringLiteral("No program on this computer opens this kind of file, so it was not opened. It was "
                          "written to:\n")
        + path;
}

} // namespace

// Every window that writes a file and hands it to the desktop: when the desktop takes nothing, the error box
// names the file written, whole; when it takes the file, nothing is said.
TEST_F(FileHandOver, ARefusedHandOverNamesTheWrittenFile)
{
    struct Case {
        const char* caller;
        std::function<void()> run;
        const char* suffix;
    };
    const Case cases[] = {
        { "PDF button", [this] { reportsWindow().PDFAdvGlassButton->click(); }, ".pdf" },
        { "chart menu PDF", [this] { reportsWindow().PDF1->trigger(); }, ".pdf" },
        { "full report", [this] { reportsWindow().FullReport1->trigger(); }, "Full Report.pdf" },
        { "flow counts CSV", [this] { viewerWindow().ExcelAdvGlassButton->click(); }, ".csv" },
        { "flow counts JSON", [this] { viewerWindow().Button1->click(); }, ".txt" },
    };
    for (const bool opens : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.caller) + (opens ? ", the desktop opens it" : ", the desktop refuses"));
            desktopOpens = opens;
            handedOver.clear();
            errors.clear();
            c.run();
            ASSERT_EQ(handedOver.size(), 1) << errors.join('|').toStdString();
            const QString path = handedOver[0];
            EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
            EXPECT_TRUE(path.endsWith(QLatin1String(c.suffix))) << path.toStdString();
            EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
            EXPECT_EQ(errors, opens ? QStringList() : QStringList { refusalText(path) });
        }
    }
}

// A viewer export that cannot be written says so, with the file and the system's reason, and hands nothing
// over.
TEST_F(FileHandOver, AnExportThatCannotBeWrittenIsReported)
{
    ASSERT_TRUE(testsupport::writeFile(folder.file("Temp"), "a file where the folder belongs"));
    viewerWindow().ExcelAdvGlassButton->click();
    EXPECT_TRUE(handedOver.isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("The file " + folder.path() + "Temp/Main Site-Door A 2024-03-05"))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(".csv could not be written.\n")) << errors[0].toStdString();

    // The real box, kept for a look with PELM_SCREENSHOT_DIR set.
    pelm::setErrorBoxHandler({});
    const ShownBox box = catchMessageBox(
        [&] { viewerWindow().ExcelAdvGlassButton->click(); }, QStringLiteral("export-not-written.png"));
    EXPECT_TRUE(box.text.contains(" could not be written.\n")) << box.text.toStdString();
    EXPECT_TRUE(handedOver.isEmpty());
}

// Every writer of a file, when the file cannot be written, says which file and why in the system's words,
// hands nothing over, and leaves no file behind: none of the report's name, no cut-off one, no empty one, no
// temporary one. The folder is a file, or a disk of its own that is full.
TEST_F(FileHandOver, AFailedWriteLeavesNoFileAndSaysWhy)
{
    struct Writer {
        const char* caller;
        std::function<void()> run;
        const char* folder;
        const char* name; // a pattern of the file's name
    };
    const Writer writers[] = {
        { "PDF button", [this] { reportsWindow().PDFAdvGlassButton->click(); }, "PDFArchive",
            "Main Site 2024-03-05 Report \\d+\\.pdf" },
        { "chart menu PDF", [this] { reportsWindow().PDF1->trigger(); }, "PDFArchive",
            "Main Site 2024-03-05 Report \\d+\\.pdf" },
        { "full report", [this] { reportsWindow().FullReport1->trigger(); }, "PDFArchive",
            "Main Site\\[Site\\] 2024-03-05 Full Report\\.pdf" },
        { "flow counts CSV", [this] { viewerWindow().ExcelAdvGlassButton->click(); }, "Temp",
            "Main Site-Door A 2024-03-05\\d+\\.csv" },
        { "flow counts JSON", [this] { viewerWindow().Button1->click(); }, "Temp",
            "Main Site-Door A 2024-03-05\\d+\\.txt" },
    };
    const auto check = [&](const Writer& w, const QString& reason, const QStringList& leftBefore) {
        handedOver.clear();
        errors.clear();
        w.run();
        EXPECT_TRUE(handedOver.isEmpty()) << handedOver.join('|').toStdString();
        ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
        const QRegularExpression said(
            QRegularExpression::anchoredPattern(QRegularExpression::escape("The file " + folder.path() + w.folder + "/")
                + w.name + QRegularExpression::escape(" could not be written.\n" + reason)));
        EXPECT_TRUE(said.match(errors[0]).hasMatch()) << errors[0].toStdString();
        const QStringList left
            = QDir(folder.file(w.folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        EXPECT_EQ(left.join('|').toStdString(), leftBefore.join('|').toStdString());
    };

    for (const Writer& w : writers) {
        SCOPED_TRACE(std::string(w.caller) + ", the folder is a file");
        ASSERT_TRUE(testsupport::writeFile(folder.file(w.folder), "a file where the folder belongs"));
        check(w, "Not a directory", {});
        EXPECT_EQ(testsupport::readFile(folder.file(w.folder)), "a file where the folder belongs");
        ASSERT_TRUE(QFile::remove(folder.file(w.folder)));
    }

    for (const Writer& w : writers) {
        SCOPED_TRACE(std::string(w.caller) + ", the disk is full");
        testsupport::SmallFileSystem disk(folder.file(w.folder), 64);
        if (!disk.mounted())
            GTEST_SKIP() << disk.Problem().toStdString();
        ASSERT_TRUE(disk.fill("filler"));
        check(w, "No space left on device", { "filler" });
    }

    // The real box, kept for a look with PELM_SCREENSHOT_DIR set. This disk is smaller than the report and
    // empty, so it fills during the report's first write: the system takes what fits without a complaint, and
    // only the rest is refused with the reason.
    testsupport::SmallFileSystem disk(folder.file("PDFArchive"), 16);
    ASSERT_TRUE(disk.mounted()) << disk.Problem().toStdString();
    pelm::setErrorBoxHandler({});
    const ShownBox box = catchMessageBox(
        [&] { reportsWindow().PDFAdvGlassButton->click(); }, QStringLiteral("pdf-not-written-disk-full.png"));
    EXPECT_TRUE(box.text.endsWith(".pdf could not be written.\nNo space left on device")) << box.text.toStdString();
    EXPECT_EQ(QDir(folder.file("PDFArchive")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    EXPECT_TRUE(handedOver.isEmpty()) << handedOver.join('|').toStdString();
}

// The real error box: the text as given (never markup) and selectable, so the path can be copied. In English
// and French; with PELM_SCREENSHOT_DIR set the boxes are kept there for a look.
TEST_F(FileHandOver, TheRefusalIsShownAsSelectablePlainText)
{
    pelm::setErrorBoxHandler({});
    const QString path = folder.path() + "PDFArchive/Main <Site> 2024-03-05 Report 7.pdf";
    for (const char* language : { "en", "fr" }) {
        ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QLatin1String(language)));
        bool answer = true;
        const ShownBox box = catchMessageBox([&] { answer = pelm::openWrittenFile(nullptr, path); },
            QStringLiteral("hand-over-refused-%1.png").arg(QLatin1String(language)));
        EXPECT_FALSE(answer);
        ASSERT_TRUE(box.shown);
        EXPECT_TRUE(box.text.endsWith(":\n" + path)) << box.text.toStdString();
        EXPECT_EQ(box.format, Qt::PlainText);
        EXPECT_TRUE(box.flags.testFlag(Qt::TextSelectableByMouse));
        EXPECT_TRUE(box.flags.testFlag(Qt::TextSelectableByKeyboard));
    }
    EXPECT_EQ(handedOver, QStringList({ path, path }));
}

// The real seam in a child process on a real X display: with no launcher in reach (empty PATH and XDG data
// folders, no desktop named) it answers false; with a launcher it answers true and the launcher gets the file.
TEST(FileHandOverDesktop, TheRealSeamAnswersWhatTheDesktopDid)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.Start(false)) << display.Problem().toStdString();
    testsupport::TempFolder home;
    const QString file = home.file("report.pdf");
    ASSERT_TRUE(testsupport::writeFile(file, "%PDF-1.4\n"));
    ASSERT_TRUE(QDir().mkpath(home.file("bin")));
    const QString launcher = home.file("bin/xdg-open");
    ASSERT_TRUE(
        testsupport::writeFile(launcher, "#!/bin/sh\nprintf '%s' \"$1\" > '" + home.file("launched").toUtf8() + "'\n"));
    QFile::setPermissions(launcher, QFile::permissions(launcher) | QFileDevice::ExeOwner);

    struct Case {
        const char* desktop;
        QString path;
        bool opened;
    };
    for (const Case& c : { Case { "no launcher", QString(), false }, Case { "xdg-open", home.file("bin"), true } }) {
        SCOPED_TRACE(c.desktop);
        QFile::remove(home.file("launched"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                 "GNOME_DESKTOP_SESSION_ID", "BROWSER", "WAYLAND_DISPLAY" })
            env.remove(QLatin1String(name));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display.Name());
        env.insert("PATH", c.path);
        env.insert("XDG_DATA_DIRS", "");
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.file("share"));
        env.insert("XDG_CONFIG_HOME", home.file("config"));
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QCoreApplication::applicationDirPath() + "/pelm-open-url-probe", { file });
        ASSERT_TRUE(probe.waitForFinished(30000));
        const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
        const QString diagnostics = QString::fromLocal8Bit(probe.readAllStandardError());
        EXPECT_EQ(output, c.opened ? "opened" : "refused") << diagnostics.toStdString();
        EXPECT_EQ(probe.exitCode(), c.opened ? 0 : 1);
        if (c.opened) {
            // The launcher is started, not waited for.
            EXPECT_TRUE(testsupport::waitFor([&] { return QFileInfo::exists(home.file("launched")); }, 10000));
            EXPECT_EQ(QUrl(QString::fromUtf8(testsupport::readFile(home.file("launched")))).toLocalFile(), file);
        } else {
            EXPECT_TRUE(diagnostics.contains("Unable to detect a launcher")) << diagnostics.toStdString();
        }
    }
}

// The real hand-over of a written file through a stand-in xdg-open on PATH, in a child process. A launcher
// that finds no program for the kind (it exits 3 or 4, as xdg-open does on a minimal desktop) brings the
// message naming the whole path, after the hand-over has returned. One that stays open (xdg-open waiting for
// the viewer it started) brings none: the event loop runs on meanwhile, and the launcher outlives the program.
TEST(FileHandOverDesktop, TheLaunchersRefusalIsHeardWithoutWaitingForIt)
{
    testsupport::TempFolder home;
    const QString file = home.file("Main Site 2024-03-05 Report 7.pdf");
    ASSERT_TRUE(testsupport::writeFile(file, "%PDF-1.4\n"));
    ASSERT_TRUE(QDir().mkpath(home.file("bin")));
    const QByteArray launched = home.file("launched").toUtf8();
    const QByteArray pidFile = home.file("pid").toUtf8();

    struct Case {
        const char* launcher;
        QByteArray script;
        bool message;
    };
    const Case cases[] = {
        { "no method available (3)", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n", true },
        { "the action failed (4)", "exit 4\n", true },
        { "the viewer stays open",
            "echo $$ > '" + pidFile + ".part' && mv '" + pidFile + ".part' '" + pidFile + "'\nexec sleep 120\n",
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launcher);
        QFile::remove(home.file("launched"));
        QFile::remove(home.file("pid"));
        const QString launcher = home.file("bin/xdg-open");
        ASSERT_TRUE(
            testsupport::writeFile(launcher, "#!/bin/sh\nprintf '%s' \"$1\" > '" + launched + "'\n" + c.script));
        QFile::setPermissions(launcher, QFile::permissions(launcher) | QFileDevice::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PATH", home.file("bin") + ":/usr/bin:/bin");
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(
            QCoreApplication::applicationDirPath() + "/pelm-open-url-probe", { "--written", file, home.file("pid") });
        ASSERT_TRUE(probe.waitForFinished(90000));
        const QStringList said
            = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString diagnostics = QString::fromLocal8Bit(probe.readAllStandardError());
        ASSERT_FALSE(said.isEmpty()) << diagnostics.toStdString();
        EXPECT_EQ(said[0].toStdString(), "returned");
        if (c.message) {
            EXPECT_EQ(said.mid(1).join('|').toStdString(),
                ("message:" + refusalText(file).replace('\n', "\\n")).toStdString())
                << diagnostics.toStdString();
            EXPECT_EQ(probe.exitCode(), 1);
        } else {
            EXPECT_EQ(said.mid(1).join('|').toStdString(), "quiet after 25 turns") << diagnostics.toStdString();
            EXPECT_EQ(probe.exitCode(), 0);
            const pid_t viewer = pid_t(testsupport::readFile(home.file("pid")).trimmed().toLong());
            ASSERT_GT(viewer, 0);
            // Still running after the program ended; the test stops it.
            EXPECT_EQ(::kill(viewer, 0), 0);
            ::kill(viewer, SIGKILL);
        }
        EXPECT_EQ(testsupport::readFile(home.file("launched")), QUrl::fromLocalFile(file).toEncoded());
    }
}
