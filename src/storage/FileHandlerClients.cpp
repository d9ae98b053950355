// Client registration and the single-value updates of a registered client.
#include "storage/FileHandler.h"

#include "platform/Clock.h"
#include "platform/TextUtils.h"
#include "storage/ClientFileLocks.h"
#include "storage/DeferredClientValues.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace {

// The totals are 32-bit values in the file; they wrap as the stored format always has.
int addWrapping(int total, int increment) { return int(uint32_t(total) + uint32_t(increment)); }

bool sameUpper(const QString& a, const QString& b) { return pelm::upperFull(a) == pelm::upperFull(b); }

FileDeviceClass* findDevice(PhysicalDeviceClientFileClass& client, const QString& siteId, const QString& deviceId)
{
    for (FileDeviceClass& device : client.Devices) {
        if (sameUpper(device.SiteID, siteId) && sameUpper(device.DeviceID, deviceId))
            return &device;
    }
    return nullptr;
}

}

bool FileHandler::RegisterMessageClient(int clientType, const QString& version, const QString& clientId,
    const QString& serial, const QString& endPoint, const QString& details, int connectionDuration, int connectionBytes,
    bool, double creationTime, bool& authorised, bool&, QString& errorText)
{
    try {
        if (clientId.isEmpty())
            return false;
        if (!CheckPathId(clientId, QStringLiteral("client"), errorText))
            return false;
        RefreshDataPath();
        const QString path = ClientFilePath(clientId);
        QMutexLocker lock(&pelm::ClientFileLocks::lockFor(path));

        PhysicalDeviceClientFileClass record;
        const bool known = ReadClientFile(clientId, record, false);
        if (!known) {
            // An empty file is a write that never reached the disk (the import's client files are synced
            // a moment after they are written): it holds nothing to keep, and the client registers anew.
            const QFileInfo existing(path);
            if (existing.exists() && (!existing.isFile() || existing.size() > 0)) {
                // Rewriting it as a new client would throw away its devices and history.
                const QString reason = QStringLiteral(" RegisterMessageClient error: the client file of \"%1\" "
                                                      "cannot be read; it is kept unchanged")
                                           .arg(clientId);
                errorText += reason;
                WriteStoreEvent(reason.trimmed());
                return false;
            }
            record.CreatedDateTime = creationTime > 1.0 ? creationTime : pelm::now().value();
            record.Identity = clientId;
        }
        // A sender that does not know its serial (a blank one) never replaces the serial already known.
        const QString newSerial
            = serial.trimmed().isEmpty() && !record.Serial.trimmed().isEmpty() ? record.Serial : serial;
        const bool changed = !known || record.Version != version || record.Serial != newSerial
            || record.Endpoint != endPoint || record.ClientType != clientType || record.Details != details;
        record.UpdatedDateTime = pelm::now().value();
        record.Version = version;
        record.Serial = newSerial;
        record.Endpoint = endPoint;
        record.ClientType = clientType;
        record.Details = details;
        record.TotalDuration = addWrapping(record.TotalDuration, connectionDuration);
        record.TotalBytes = addWrapping(record.TotalBytes, connectionBytes);
        record.ConnectionCount = addWrapping(record.ConnectionCount, 1);
        authorised = true;

        if (!changed) {
            // Nothing but the registration time and totals: they are held and written with the next
            // rewrite of the file, not synced to the disk once per message.
            pelm::DeferredClientValues::keepRegistration(path, record);
            return true;
        }
        // A new client, or one whose details changed, comes with a data message: its file is synced with
        // the others of the moment rather than on its own.
        QString writerReason;
        return WriteClientFile(record, writerReason, false);
    } catch (const std::exception& e) {
        errorText += QStringLiteral(" RegisterMessageClient exception: ") + QString::fromUtf8(e.what());
        return false;
    }
}

bool FileHandler::UpdateClientFile(const QString& clientId, const QString& operation,
    const std::function<bool(PhysicalDeviceClientFileClass&)>& change)
{
    try {
        if (clientId.isEmpty())
            return false;
        QString refused;
        if (!CheckPathId(clientId, QStringLiteral("client"), refused))
            return false;
        RefreshDataPath();
        QMutexLocker lock(&pelm::ClientFileLocks::lockFor(ClientFilePath(clientId)));
        PhysicalDeviceClientFileClass record;
        if (!ReadClientFile(clientId, record, false))
            return false;
        const QByteArray before = ClientFileBytes(record);
        if (!change(record))
            return false;
        if (ClientFileBytes(record) == before)
            return true;
        QString writerReason;
        if (WriteClientFile(record, writerReason))
            return true;
        WriteStoreEvent(operation + QStringLiteral(" error: ") + writerReason);
        return false;
    } catch (const std::exception& e) {
        WriteStoreEvent(operation + QStringLiteral(" exception: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool FileHandler::SetLastDataStamp(const QString& clientId, double timeStamp)
{
    try {
        if (clientId.isEmpty())
            return false;
        QString refused;
        if (!CheckPathId(clientId, QStringLiteral("client"), refused))
            return false;
        RefreshDataPath();
        const QString path = ClientFilePath(clientId);
        QMutexLocker lock(&pelm::ClientFileLocks::lockFor(path));
        PhysicalDeviceClientFileClass record;
        if (!ReadClientFile(clientId, record, false))
            return false;
        // The import sets the stamp after every message: it is held and written with the next rewrite.
        if (record.LastDataStamp != timeStamp)
            pelm::DeferredClientValues::keepLastDataStamp(path, timeStamp);
        return true;
    } catch (const std::exception& e) {
        WriteStoreEvent(QStringLiteral("SetLastDataStamp exception: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool FileHandler::GetLastDataStamp(const QString& clientId, double& timeStamp)
{
    timeStamp = pelm::DateTime::UnixEpochDays;
    PhysicalDeviceClientFileClass record;
    if (!ReadClientFile(clientId, record))
        return false;
    timeStamp = record.LastDataStamp;
    return true;
}

bool FileHandler::SetLatestCumulativeRealTimeCounts(
    const QString& clientId, const QString& siteId, const QString& deviceId, double time, int in, int out)
{
    return UpdateClientFile(clientId, QStringLiteral("SetLatestCumulativeRealTimeCounts"), [&](auto& record) {
        FileDeviceClass* device = findDevice(record, siteId, deviceId);
        if (!device)
            return false;
        device->LastCountDt = time;
        device->LastIn = in;
        device->LastOut = out;
        return true;
    });
}

bool FileHandler::GetLatestCumulativeRealTimeCounts(
    const QString& clientId, const QString& siteId, const QString& deviceId, double& time, int& in, int& out)
{
    PhysicalDeviceClientFileClass record;
    if (!ReadClientFile(clientId, record))
        return false;
    if (const FileDeviceClass* device = findDevice(record, siteId, deviceId)) {
        time = device->LastCountDt;
        in = device->LastIn;
        out = device->LastOut;
    }
    return true;
}

bool FileHandler::BlacklistPhysicalDeviceClient(const QString& clientId, bool blacklisted, QString&)
{
    // The client file keeps no blacklisted state: the flag lasts only in the record it was set on.
    return UpdateClientFile(clientId, QStringLiteral("BlacklistPhysicalDeviceClient"), [blacklisted](auto& record) {
        record.Blacklisted = blacklisted;
        return true;
    });
}

bool FileHandler::SetConfigurationString(const QString& clientId, const QString& configuration)
{
    return UpdateClientFile(clientId, QStringLiteral("SetConfigurationString"), [&configuration](auto& record) {
        record.ConfigurationString = configuration;
        return true;
    });
}
