// Client registry files: one XML file per client under "Clients" of the data path.
#include "storage/FileHandler.h"

#include "core/Configuration.h"
#include "core/DateHelpers.h"
#include "core/XmlText.h"
#include "platform/ComInit.h"
#include "platform/ConvertError.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "storage/AtomicFileWriter.h"
#include "storage/ClientFileLocks.h"
#include "storage/ClientRecordCache.h"
#include "storage/DeferredClientValues.h"
#include "storage/DeferredFileSync.h"
#include "storage/FileSignature.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <pugixml.hpp>

namespace {

// Root element name that ClientFileBytes writes and parseClientFile requires; a well-formed
// document with any other root is refused.
const char* const RootName = "Brindlecot:PelmClient";
// One mask for both directions, so a date written by dateText reads back through readDate to the
// same value, down to whole seconds.
const QString DateMask = QStringLiteral("YYYYMMDDHHNNSS");

QString textOf(const pugi::xml_node& node) { return QString::fromUtf8(node.text().get()); }

// A date text that does not form a date leaves the field as it was.
void readDate(const QString& text, double& field)
{
    try {
        double value = field;
        // The conversion works on a copy, and the field is assigned only when it reports success,
        // so a failed or throwing conversion never leaves a partial value behind.
        if (StringToDateTimeByMask(text, DateMask, value))
            field = value;
    } catch (const pelm::ConvertError&) {
    }
}

QString dateText(double value) { return pelm::DateTime(value).format(DateMask); }

// The element is always appended, even for an empty value, so every field is present in the file;
// an empty value gives an element with no text, which reads back as an empty string.
void appendValue(pugi::xml_node parent, const char* name, const QString& value, bool withEncryption)
{
    pugi::xml_node node = parent.append_child(name);
    // Encryption "0" marks the text as plain, which parseClientFile takes as needing no decoding;
    // device children pass false because their Device element carries the attribute instead.
    if (withEncryption)
        node.append_attribute("Encryption") = "0";
    if (!value.isEmpty())
        node.text().set(pelm::xmlSafeText(value).toUtf8().constData());
}

// The record held by the bytes of a client file, written over the record's fields; false when the bytes
// are no client file.
bool parseClientFile(const QByteArray& bytes, PhysicalDeviceClientFileClass& record)
{
    // Both refusals return before any field is touched, so the caller's record stays as it was.
    pugi::xml_document document;
    if (!document.load_buffer(bytes.constData(), size_t(bytes.size())))
        return false;
    const pugi::xml_node root = document.document_element();
    // A well-formed file of another kind is not a client file.
    if (QString::fromUtf8(root.name()) != QLatin1String(RootName))
        return false;

    // Set before reading, so a file with no usable creation date leaves 1.0 rather than the
    // caller's value, and a parsed record is never taken for fresh by isFreshRecord, which needs
    // 0.0.
    record.CreatedDateTime = 1.0;
    // A missing element leaves its field unchanged; an Encryption attribute other than "0" sends
    // the text through Configuration::DecodeValue first, and no attribute at all means the text is
    // used as it stands.
    auto value = [&root](const char* name, auto&& store) {
        const pugi::xml_node node = root.child(name);
        if (!node)
            return;
        QString text = textOf(node);
        const pugi::xml_attribute encryption = node.attribute("Encryption");
        if (encryption && QString::fromUtf8(encryption.value()) != QLatin1String("0"))
            text = Configuration::DecodeValue(text);
        store(text);
    };
    // Each factory returns a setter bound to one field; number stores 0 for text that does not
    // parse, and date keeps the field on failure.
    auto text = [](QString& field) { return [&field](const QString& t) { field = t; }; };
    auto number = [](int& field) { return [&field](const QString& t) { field = pelm::parseIntOr(t, 0); }; };
    auto date = [](double& field) { return [&field](const QString& t) { readDate(t, field); }; };

    value("Brindlecot:CreatedDateTime", date(record.CreatedDateTime));
    value("Brindlecot:UpdatedDateTime", date(record.UpdatedDateTime));
    value("Brindlecot:Identity", text(record.Identity));
    value("Brindlecot:Version", text(record.Version));
    value("Brindlecot:Serial", text(record.Serial));
    value("Brindlecot:Endpoint", text(record.Endpoint));
    value("Brindlecot:ClientType", number(record.ClientType));
    value("Brindlecot:TotalDuration", number(record.TotalDuration));
    value("Brindlecot:TotalBytes", number(record.TotalBytes));
    value("Brindlecot:ConnectionCount", number(record.ConnectionCount));
    value("Brindlecot:LastDataStamp", date(record.LastDataStamp));
    value("Brindlecot:Details", text(record.Details));
    value("Brindlecot:ConfigurationString", text(record.ConfigurationString));

    // Devices are replaced, not merged: the caller's list is cleared, and a file without a Devices
    // element gives an empty list.
    record.ClearDevices();
    const pugi::xml_node devices = root.child("Brindlecot:Devices");
    for (pugi::xml_node element = devices.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element || std::string_view(element.name()) != "Brindlecot:Device")
            continue;
        FileDeviceClass device;
        // Device children ignore any Encryption attribute, matching ClientFileBytes, which never
        // scrambles them; a missing child leaves the field as FileDeviceClass sets it.
        auto child = [&element](const char* name, auto&& store) {
            const pugi::xml_node node = element.child(name);
            if (node)
                store(textOf(node));
        };
        child("Brindlecot:SiteID", [&](const QString& t) { device.SiteID = t; });
        child("Brindlecot:SiteName", [&](const QString& t) { device.SiteName = t; });
        child("Brindlecot:DeviceID", [&](const QString& t) { device.DeviceID = t; });
        child("Brindlecot:DeviceName", [&](const QString& t) { device.DeviceName = t; });
        child("Brindlecot:LinkID", [&](const QString& t) { device.LinkID = t; });
        child("Brindlecot:PrimaryZone", [&](const QString& t) { device.PrimaryZone = t; });
        child("Brindlecot:SecondaryZone", [&](const QString& t) { device.SecondaryZone = t; });
        child("Brindlecot:LastCountDt", [&](const QString& t) { readDate(t, device.LastCountDt); });
        child("Brindlecot:LastIn", [&](const QString& t) { device.LastIn = pelm::parseIntOr(t, 0); });
        child("Brindlecot:LastOut", [&](const QString& t) { device.LastOut = pelm::parseIntOr(t, 0); });
        // Text that does not parse gives 1 for InColumn and 2 for OutColumn, not 0 as for the
        // counts.
        child("Brindlecot:InColumn", [&](const QString& t) { device.InColumn = pelm::parseIntOr(t, 1); });
        child("Brindlecot:OutColumn", [&](const QString& t) { device.OutColumn = pelm::parseIntOr(t, 2); });
        record.Devices.push_back(device);
    }
    return true;
}

// True only when every stored field is zero, empty or false; ReadClientFile consults the record
// cache only for such a record, since a parse layers the file over whatever the record already
// held.
bool isFreshRecord(const PhysicalDeviceClientFileClass& record)
{
    return record.CreatedDateTime == 0.0 && record.UpdatedDateTime == 0.0 && record.Identity.isEmpty()
        && record.Version.isEmpty() && record.Serial.isEmpty() && record.Endpoint.isEmpty() && record.ClientType == 0
        && record.TotalDuration == 0 && record.TotalBytes == 0 && record.ConnectionCount == 0
        && record.LastDataStamp == 0.0 && record.Details.isEmpty() && record.ConfigurationString.isEmpty()
        && record.Devices.empty() && !record.Blacklisted;
}

}

// Colons become underscores, so "ab:cd" gives "Clients/ab_cd.pelmclient"; m_dataPath is joined
// without a separator, so it must already end with one.
QString FileHandler::ClientFilePath(const QString& clientId) const
{
    QString name = clientId;
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    return m_dataPath + QStringLiteral("Clients/") + name + QStringLiteral(".pelmclient");
}

// Client files keep scrambled values in the same form as the settings files.
QString FileHandler::DecodeValue(const QString& text) { return Configuration::DecodeValue(text); }

QString FileHandler::EncodeValue(const QString& text) { return Configuration::EncodeValue(text); }

bool FileHandler::ReadClientFile(const QString& clientId, PhysicalDeviceClientFileClass& record)
{
    return ReadClientFile(clientId, record, true);
}

// Passing false for refreshPath skips RefreshDataPath, for callers such as LoadClients that have
// just refreshed it.
bool FileHandler::ReadClientFile(const QString& clientId, PhysicalDeviceClientFileClass& record, bool refreshPath)
{
    if (clientId.isEmpty())
        return false;
    try {
        QString refused;
        if (!CheckPathId(clientId, QStringLiteral("client"), refused))
            return false;
        if (refreshPath)
            RefreshDataPath();
        const QString path = ClientFilePath(clientId);
        // The signature is taken before the read so that the check after parsing can tell whether
        // the file changed while it was being read.
        const pelm::FileSignature signature = pelm::FileSignature::of(path);
        if (!signature.exists) {
            // The folder is there for the clients to come (a file that exists has its folder already).
            QDir().mkpath(m_dataPath + QStringLiteral("Clients"));
            return false;
        }
        // A file left unchanged since it was last read gives the record read then. Fields a file lacks keep
        // what the caller's record held, so only a caller's fresh record can take the kept one.
        const bool fresh = isFreshRecord(record);
        if (fresh && pelm::ClientRecordCache::find(path, signature, record)) {
            // The cache holds only what the file contained, so held values are laid over the
            // cached copy on every hit.
            pelm::DeferredClientValues::overlay(path, record);
            return true;
        }
        // Taken before the open, so the time recorded with the cache entry is never later than the
        // read itself.
        const int64_t readAt = pelm::FileSignature::nowNs();
        QFile file(path);
        pelm::ComScope com;
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        file.close();
        // A failed parse leaves the record untouched, since parseClientFile refuses before writing
        // any field.
        if (!parseClientFile(bytes, record))
            return false;
        // Kept only when the signature is unchanged after the read, so the cached record matches
        // the file it is filed under.
        if (fresh && pelm::FileSignature::of(path) == signature)
            pelm::ClientRecordCache::keep(path, signature, readAt, record);
        // Applied after caching, so held values never enter the cache and can be forgotten once
        // they are written.
        pelm::DeferredClientValues::overlay(path, record);
        return true;
    } catch (...) {
        return false;
    }
}

// Output depends only on the record, which lets UpdateClientFile compare the bytes before and
// after a change; Blacklisted is never written.
QByteArray FileHandler::ClientFileBytes(const PhysicalDeviceClientFileClass& record)
{
    // Declaration, root and namespace exactly as the settings files have them.
    pugi::xml_document document;
    pugi::xml_node root = Configuration::StartDocument(document, RootName);

    appendValue(root, "Brindlecot:CreatedDateTime", dateText(record.CreatedDateTime), true);
    appendValue(root, "Brindlecot:UpdatedDateTime", dateText(record.UpdatedDateTime), true);
    appendValue(root, "Brindlecot:Identity", record.Identity, true);
    appendValue(root, "Brindlecot:Version", record.Version, true);
    appendValue(root, "Brindlecot:Serial", record.Serial, true);
    appendValue(root, "Brindlecot:Endpoint", record.Endpoint, true);
    appendValue(root, "Brindlecot:ClientType", QString::number(record.ClientType), true);
    appendValue(root, "Brindlecot:TotalDuration", QString::number(record.TotalDuration), true);
    appendValue(root, "Brindlecot:TotalBytes", QString::number(record.TotalBytes), true);
    appendValue(root, "Brindlecot:ConnectionCount", QString::number(record.ConnectionCount), true);
    appendValue(root, "Brindlecot:LastDataStamp", dateText(record.LastDataStamp), true);
    appendValue(root, "Brindlecot:Details", record.Details, true);
    appendValue(root, "Brindlecot:ConfigurationString", record.ConfigurationString, true);

    // No Devices element is written for an empty list; parseClientFile reads a missing one as an
    // empty list.
    if (!record.Devices.empty()) {
        pugi::xml_node devices = root.append_child("Brindlecot:Devices");
        for (const FileDeviceClass& device : record.Devices) {
            pugi::xml_node element = devices.append_child("Brindlecot:Device");
            element.append_attribute("Encryption") = "0";
            appendValue(element, "Brindlecot:SiteID", device.SiteID, false);
            appendValue(element, "Brindlecot:SiteName", device.SiteName, false);
            appendValue(element, "Brindlecot:DeviceID", device.DeviceID, false);
            appendValue(element, "Brindlecot:DeviceName", device.DeviceName, false);
            appendValue(element, "Brindlecot:LinkID", device.LinkID, false);
            appendValue(element, "Brindlecot:PrimaryZone", device.PrimaryZone, false);
            appendValue(element, "Brindlecot:SecondaryZone", device.SecondaryZone, false);
            appendValue(element, "Brindlecot:LastCountDt", dateText(device.LastCountDt), false);
            appendValue(element, "Brindlecot:LastIn", QString::number(device.LastIn), false);
            appendValue(element, "Brindlecot:LastOut", QString::number(device.LastOut), false);
            appendValue(element, "Brindlecot:InColumn", QString::number(device.InColumn), false);
            appendValue(element, "Brindlecot:OutColumn", QString::number(device.OutColumn), false);
        }
    }
    return Configuration::FormatDocument(document);
}

bool FileHandler::WriteClientFile(const PhysicalDeviceClientFileClass& record, QString& errorText)
{
    return WriteClientFile(record, errorText, true);
}

// With synced false the file is written without a disk sync and marked for DeferredFileSync to
// sync later.
bool FileHandler::WriteClientFile(const PhysicalDeviceClientFileClass& record, QString& errorText, bool synced)
{
    pelm::ComScope com;
    // An empty identity fails without adding to errorText.
    if (record.Identity.isEmpty())
        return false;
    try {
        if (!CheckPathId(record.Identity, QStringLiteral("client"), errorText))
            return false;
        RefreshDataPath();
        const QString folder = m_dataPath + QStringLiteral("Clients");
        if (!QDir().mkpath(folder)) {
            errorText += QStringLiteral(" WriteClientFile exception: Cannot create folder ") + folder;
            return false;
        }

        QString reason;
        // A client file can carry a configuration text with credentials of the device: owner only.
        const QByteArray bytes = ClientFileBytes(record);
        const QString path = ClientFilePath(record.Identity);
        // The owner-only flag sits in different positions in the two writer calls.
        const bool written = synced ? pelm::AtomicFileWriter::write(path, bytes, true, reason)
                                    : pelm::AtomicFileWriter::writeUnsynced(path, bytes, reason, true);
        if (!written) {
            errorText += QStringLiteral(" WriteClientFile exception: ") + reason;
            return false;
        }
        if (!synced)
            pelm::DeferredFileSync::mark(path);
        // Every writer read the record with the held values in it, so they are in the file now.
        pelm::DeferredClientValues::forget(path);
        return true;
    } catch (const std::exception& e) {
        errorText += QStringLiteral(" WriteClientFile exception: ") + QString::fromUtf8(e.what());
        return false;
    }
}

// Each held file is locked, read again, given its held values, rewritten unsynced and released
// before the next file; a file that fails stays held for a later flush, and any failure makes the
// result false.
bool FileHandler::FlushHeldClientValues(QString& errorText, bool sync)
{
    bool allWritten = true;
    // Every file is written first and all are synced together at the end: their disk flushes overlap.
    QStringList written;
    for (const QString& path : pelm::DeferredClientValues::heldPaths()) {
        try {
            // The lock lasts for one iteration only, so no two file locks are held at once.
            QMutexLocker lock(&pelm::ClientFileLocks::lockFor(path));
            // Written meanwhile by another flush or another writer of the file.
            if (!pelm::DeferredClientValues::isHeld(path))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                // A client file deleted since: its values have nowhere to go.
                if (!file.exists())
                    pelm::DeferredClientValues::forget(path);
                // A file that exists but cannot be opened keeps its values held and does not make
                // the result false.
                continue;
            }
            const QByteArray bytes = file.readAll();
            file.close();
            // Starts from an empty record, so what is written is only the file's fields plus the
            // held values.
            PhysicalDeviceClientFileClass record;
            if (!parseClientFile(bytes, record)) {
                // Held until the file can be read again; an unreadable file is never rewritten.
                allWritten = false;
                continue;
            }
            pelm::DeferredClientValues::overlay(path, record);
            QString reason;
            if (!pelm::AtomicFileWriter::writeUnsynced(path, ClientFileBytes(record), reason, true)) {
                errorText += QStringLiteral(" WriteClientFile exception: ") + reason;
                allWritten = false;
                continue;
            }
            // Forgotten only after a successful write, so a failed write leaves the values held.
            pelm::DeferredClientValues::forget(path);
            written << path;
        } catch (const std::exception& e) {
            errorText += QStringLiteral(" WriteClientFile exception: ") + QString::fromUtf8(e.what());
            allWritten = false;
        }
    }
    // When sync is false, each written file is only marked; when true, all are synced in one call,
    // and a sync failure makes the result false even though the values were already forgotten.
    if (!sync) {
        for (const QString& path : written)
            pelm::DeferredFileSync::mark(path);
    } else if (!pelm::DeferredFileSync::syncNow(written)) {
        errorText += QStringLiteral(" WriteClientFile exception: a client file could not be synced to the disk");
        allWritten = false;
    }
    return allWritten;
}

// Appends to whatever the list already holds and returns its total size, including earlier
// entries; names are read in case-insensitive order, and an exception keeps the clients loaded so
// far.
int FileHandler::LoadClients(PhysicalDeviceClientFileList& clients)
{
    try {
        RefreshDataPath();
        const QDir folder(m_dataPath + QStringLiteral("Clients"));
        const QStringList names = folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QString& name : names) {
            if (pelm::isHiddenName(name) || !pelm::matchesMask(name, QStringLiteral("*.pelmclient")))
                continue;
            PhysicalDeviceClientFileClass record;
            // The identity is the file name up to its first dot; the path was refreshed above, so
            // the read passes false.
            if (ReadClientFile(name.left(name.indexOf(QLatin1Char('.'))), record, false))
                clients.push_back(std::move(record));
        }
    } catch (...) {
    }
    return int(clients.size());
}
