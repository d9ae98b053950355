#pragma once

#include "CollectTestSupport.h"
#include "collection/BC11ItemClass.h"
#include "storage/FileHandler.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace importtest {

// Adds a registered direction to "PelmPull.xml" of the current program folder.
void addDirection(const QString& site, const QString& device, int inColumn, int outColumn, const QString& fileName,
    const QString& pelmDeviceId = QString(), int defaultInterval = 900);
// The directions the settings file holds now.
BC11ItemList readDirections();
// Writes "PelmGlobal.xml" into the program folder: General/Handler and File/Path to the data folder.
void writeGlobal(const QString& programFolder, int handler, const QString& dataFolder);
// A count line: site, device, serial, date, time, code, then the columns.
QString countLine(const QString& site, const QString& device, const QString& date, const QString& time,
    const QList<int>& columns, const QString& serial = QStringLiteral("ABC123"));
// The entry names of a zip archive; empty when it cannot be read.
QStringList zipEntries(const QString& archivePath);

// A store that records what the engine hands it; the answers are the test's. Built on the file store so
// that only the operations the engine uses need an answer here.
class FakeStore : public FileHandler {
public:
    explicit FakeStore(const QString& folder);

    struct Event {
        int code;
        int level;
        int subCode;
        QString message;
        QString source;
    };
    struct Registration {
        int clientType;
        QString clientId;
        QString serial;
        QString details;
        bool registerOnly;
    };

    bool RegisterMessageClient(int clientType, const QString& version, const QString& clientId, const QString& serial,
        const QString& endPoint, const QString& details, int connectionDuration, int connectionBytes, bool registerOnly,
        double creationTime, bool& authorised, bool& blacklisted, QString& errorText) override;
    bool SetDevices(const QString& clientId, const FileDeviceList& devices) override;
    bool ProcessXMLMessage(
        const QString& clientId, PelmXMLMessage& message, int& processResult, QString& errorText) override;
    bool SetLastDataStamp(const QString& clientId, double timeStamp) override;
    bool AddEventLogEntry(int code, int level, int subCode, const QString& message, const QString& source) override;

    // Answers of the store: registration, and per message (by number from 0) stored flag and status.
    bool registers = true;
    bool authorises = true;
    std::function<bool(int messageNumber, int& status, QString& errorText)> store = [](int, int& status, QString&) {
        status = 2;
        return true;
    };

    std::vector<Registration> registrations;
    std::vector<FileDeviceList> deviceLists;
    // Counts per message, and the messages' XML.
    std::vector<int> messageCounts;
    std::vector<QString> messageIds;
    std::vector<Event> events;
    std::vector<std::pair<QString, double>> lastDataStamps;
};

} // namespace importtest
