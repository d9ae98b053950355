/*
 * Implements the shared dialog fixture. SetUp makes a temporary program folder the program's
 * folder, copies the defaults file in, writes a global settings file with handler 1 and the data
 * folder as the file path, turns error boxes into a list, makes every modal dialog answer Rejected
 * and loads the language files. TearDown clears these seams. The direction helpers read and write
 * "PelmPull.xml" in the program folder through PelmCollectConfigManagerClass.
 */
#include "CounterDialogsSupport.h"

#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/Paths.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QPixmap>
#include <QWidget>

namespace counterdialogs {

void CounterDialogFixture::SetUp()
{
    // This is set first, so the defaults file, the global file and "PelmPull.xml" below all
    // resolve in this folder.
    pelm::setProgramFolder(program.path());
    QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml"),
        program.file(QStringLiteral("PelmDefaults.xml")));
    // Every value is written with Encryption="0". The file path points at the separate data
    // folder, so the file store stays out of the program folder.
    const QString global
        = QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                         "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
                         "<Brindlecot:General><Brindlecot:Handler Encryption=\"0\">1</Brindlecot:Handler>"
                         "<Brindlecot:MinimumLogLevel Encryption=\"0\">0</Brindlecot:MinimumLogLevel>"
                         "</Brindlecot:General>\n"
                         "<Brindlecot:File><Brindlecot:Path Encryption=\"0\">%1</Brindlecot:Path>"
                         "</Brindlecot:File>\n</Brindlecot:PelmConfig>\n")
              .arg(data.path());
    testsupport::writeFile(program.file(QStringLiteral("PelmGlobal.xml")), global.toUtf8());
    pelm::setErrorBoxHandler([this](QWidget*, const QString& text) { errorBoxes.append(text); });
    // A dialog that a test does not drive is never shown: it answers Cancel.
    pelm::setModalHandler([](QDialog*) { return int(QDialog::Rejected); });
    languages = std::make_unique<LanguageManagerClass>(testsupport::sourceDir() + QStringLiteral("/resources/"));
    shellwin::setLanguageManager(languages.get());
}

void CounterDialogFixture::TearDown()
{
    // The seams are cleared so that the next test starts without this fixture's language manager,
    // handlers or folder.
    shellwin::setLanguageManager(nullptr);
    pelm::setErrorBoxHandler(nullptr);
    pelm::setModalHandler(nullptr);
    pelm::setProgramFolder(QString());
}

void CounterDialogFixture::addDirection(const QString& site, const QString& device, int inColumn, int outColumn,
    const QString& serial, const QString& entrance)
{
    BC11ItemClass item;
    // For example, site "S1", device "D" and in-column 1 give PelmDeviceID "D1", site name "S1
    // name" and entrance "Door 1", with a file under "FTP Server Root/C_S1_D_…".
    item.FileName = program.path() + QStringLiteral("FTP Server Root/C_") + site + QLatin1Char('_') + device
        + QStringLiteral("_20260105_101500.txt");
    item.BC11SiteID = site;
    item.BC11DeviceID = device;
    item.BC11SerialNumber = serial;
    item.BC11InCol = inColumn;
    item.BC11OutCol = outColumn;
    item.PelmSiteID = site;
    item.PelmSiteName = site + QStringLiteral(" name");
    item.PelmDeviceID = device + QString::number(inColumn);
    item.PelmEntranceName = entrance.isEmpty() ? QStringLiteral("Door ") + QString::number(inColumn) : entrance;
    PelmCollectConfigManagerClass manager;
    // Here the test expects false from AddBC11Device. An ASSERT inside a helper returns only from
    // the helper, so the calling test carries on after a failure.
    ASSERT_FALSE(manager.AddBC11Device(item));
}

BC11ItemList CounterDialogFixture::storedDirections() const
{
    BC11ItemList list;
    PelmCollectConfigManagerClass manager;
    // The return value is ignored, and a missing file gives whatever the manager leaves in the
    // list.
    manager.ReadBC11Devices(list);
    return list;
}

QByteArray CounterDialogFixture::pullBytes() const
{
    return testsupport::readFile(program.file(QStringLiteral("PelmPull.xml")));
}

BC11ItemList copies(const BC11ItemList& directions)
{
    BC11ItemList list;
    for (const auto& direction : directions) {
        // Each copy is a new object filled by Assign, so the returned list owns items separate
        // from those it was given.
        auto copy = std::make_unique<BC11ItemClass>();
        BC11ItemClass::Assign(*copy, *direction);
        list.push_back(std::move(copy));
    }
    return list;
}

void keepScreenshot(QWidget* window, const QString& name)
{
    window->ensurePolished();
    // A shown window lays itself out again when its texts change; let that happen as it would on screen.
    QCoreApplication::processEvents();
    const QPixmap picture = window->grab();
    // A null picture fails the test even when no folder is set, so every call checks that the
    // window can be grabbed.
    EXPECT_FALSE(picture.isNull()) << name.toStdString();
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    if (!keep.isEmpty())
        picture.save(keep + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace counterdialogs
