/*
 * Helpers for the import tests: they add a direction to the pull settings and read the directions
 * back, write a global settings XML into the program folder, build comma-separated count lines and
 * list the file names inside a zip archive. FakeStore derives from FileHandler and overrides only
 * the calls the engine makes. Each override appends what it was handed to a public vector in call
 * order, so tests read the results by index. Its answers come from the public registers,
 * authorises and store members, which a test sets before the engine runs.
 */
#include "ImportTestSupport.h"

#include "collection/PelmCollectConfigManagerClass.h"
#include "collection/TZipThread.h"
#include "core/PelmXMLMessage.h"
#include "platform/Paths.h"

#include <QTemporaryDir>

namespace importtest {

// Builds one BC11ItemClass in which the site ID also serves as the Pelm site ID, and an empty
// pelmDeviceId falls back to the device. For example, site "S1", device "D1" and in-column 3 give
// PelmSiteName "S1 name", PelmEntranceName "Door 3" and PelmDeviceID "D1".
void addDirection(const QString& site, const QString& device, int inColumn, int outColumn, const QString& fileName,
    const QString& pelmDeviceId, int defaultInterval)
{
    BC11ItemClass item;
    item.FileName = fileName;
    item.BC11SiteID = site;
    item.BC11DeviceID = device;
    item.BC11InCol = inColumn;
    item.BC11OutCol = outColumn;
    item.PelmSiteID = site;
    item.PelmSiteName = site + QStringLiteral(" name");
    item.PelmDeviceID = pelmDeviceId.isEmpty() ? device : pelmDeviceId;
    item.PelmEntranceName = QStringLiteral("Door ") + QString::number(inColumn);
    item.DefaultDataIntervalSecs = defaultInterval;
    // A fresh manager on each call, so the direction reaches later readers, readDirections among
    // them, only through what AddBC11Device writes.
    PelmCollectConfigManagerClass manager;
    manager.AddBC11Device(item);
}

BC11ItemList readDirections()
{
    BC11ItemList list;
    PelmCollectConfigManagerClass manager;
    manager.ReadBC11Devices(list);
    return list;
}

// The handler fills %1 and dataFolder fills %2 through two arg calls in turn. Each value carries
// Encryption="0", and MinimumLogLevel is always written as 0.
void writeGlobal(const QString& programFolder, int handler, const QString& dataFolder)
{
    const QString xml
        = QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                         "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
                         "<Brindlecot:General><Brindlecot:Handler Encryption=\"0\">%1</Brindlecot:Handler>"
                         "<Brindlecot:MinimumLogLevel Encryption=\"0\">0</Brindlecot:MinimumLogLevel>"
                         "</Brindlecot:General>\n"
                         "<Brindlecot:File><Brindlecot:Path Encryption=\"0\">%2</Brindlecot:Path>"
                         "</Brindlecot:File>\n</Brindlecot:PelmConfig>\n")
              .arg(handler)
              .arg(dataFolder);
    testsupport::writeFile(pelm::joinPath(programFolder, QStringLiteral("PelmGlobal.xml")), xml.toUtf8());
}

// Fields go in the order site, device, serial, date, time and the literal "g", then one field per
// column. For example, countLine("S","D","d","t",{4,5}) gives "S,D,ABC123,d,t,g,4,5". An empty
// column list ends the line at ",g".
QString countLine(const QString& site, const QString& device, const QString& date, const QString& time,
    const QList<int>& columns, const QString& serial)
{
    QString line = site + QLatin1Char(',') + device + QLatin1Char(',') + serial + QLatin1Char(',') + date
        + QLatin1Char(',') + time + QStringLiteral(",g");
    for (int value : columns)
        line += QLatin1Char(',') + QString::number(value);
    return line;
}

// Extracts the archive into a temporary directory that is removed when target goes out of scope.
// It waits for the worker, keeps only the bare file names from FileList and sorts them, so tests
// can compare against a fixed list.
QStringList zipEntries(const QString& archivePath)
{
    QTemporaryDir target;
    TZipThread worker(2, archivePath, target.path() + QLatin1Char('/'), QStringLiteral("*"));
    worker.WaitUntilFinished();
    QStringList names;
    for (const QString& path : worker.FileList)
        names.append(pelm::fileNameOf(path));
    names.sort();
    return names;
}

FakeStore::FakeStore(const QString& folder)
    : FileHandler(folder, 0, 14)
{
}

// The call is recorded before it is answered, so refused registrations appear in registrations
// too. When registers is false, "refused" is appended to errorText and false is returned.
// blacklisted is always set to false.
bool FakeStore::RegisterMessageClient(int clientType, const QString&, const QString& clientId, const QString& serial,
    const QString&, const QString& details, int, int, bool registerOnly, double, bool& authorised, bool& blacklisted,
    QString& errorText)
{
    registrations.push_back({ clientType, clientId, serial, details, registerOnly });
    authorised = authorises;
    blacklisted = false;
    if (!registers)
        errorText += QStringLiteral("refused");
    return registers;
}

bool FakeStore::SetDevices(const QString&, const FileDeviceList& devices)
{
    deviceLists.push_back(devices);
    return true;
}

// Counts every Count child of every Device child of the message's counts node. For example, two
// Devices holding 3 Counts and 1 Count record 4. It then hands the message's number to store,
// whose return value, status and error text become this call's answer. The default store sets
// status 2 and returns true.
bool FakeStore::ProcessXMLMessage(
    const QString& clientId, PelmXMLMessage& message, int& processResult, QString& errorText)
{
    int count = 0;
    for (const pugi::xml_node& device : message.counts().children("Device"))
        for ([[maybe_unused]] const pugi::xml_node& item : device.children("Count"))
            ++count;
    // The number is taken before the push, so it equals the index of this message's entries: 0 for
    // the first message.
    const int number = int(messageCounts.size());
    messageCounts.push_back(count);
    messageIds.push_back(clientId);
    return store(number, processResult, errorText);
}

bool FakeStore::SetLastDataStamp(const QString& clientId, double timeStamp)
{
    lastDataStamps.emplace_back(clientId, timeStamp);
    return true;
}

bool FakeStore::AddEventLogEntry(int code, int level, int subCode, const QString& message, const QString& source)
{
    events.push_back({ code, level, subCode, message, source });
    return true;
}

} // namespace importtest
