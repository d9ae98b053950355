/*
 * The file store's construction, teardown, client list, id checks and store settings. The full
 * constructor refreshes the data path before anything reads under it, then loads and sorts the
 * client list. The archive-writer constructor only sets the data path. The destructor detaches the
 * count journals before flushing held client values, so a journal's last store can bring its
 * counts into the archives first. Settings go to PelmSettings.xml in the program folder, not to
 * the data folder.
 */
#include "storage/FileHandler.h"

#include "platform/Paths.h"
#include "storage/GlobalSettings.h"

#include <QUuid>
#include <algorithm>

namespace {

const int EventClientFile = 142;
const int EventLevelError = 3;
const int SubCodeClientFile = 1066;

QString storeSettingsPath() { return pelm::programFolder() + QStringLiteral("PelmSettings.xml"); }

// An id as it may appear in an event line: control characters shown as "?", long ids shortened.
QString printableId(const QString& id)
{
    const int shown = 64;
    QString text = id.left(shown);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    if (id.size() > shown)
        text += QStringLiteral("...");
    return text;
}

}

// Each store gets its own upper-cased GUID with braces, so events it writes about itself name this
// instance as their source.
FileHandler::FileHandler(const QString& configurationFolder, int ownerValue, int applicationType)
    : IDataHandler(configurationFolder, ownerValue, applicationType)
    , m_instanceId(QUuid::createUuid().toString(QUuid::WithBraces).toUpper())
    , m_configurationFolder(pelm::configurationFolderOrProgram(configurationFolder))
{
    // The data path comes first: LoadClients and every later file operation read under it.
    RefreshDataPath();
    m_storeDataMessages = pelm::readStoreDataMessages(m_configurationFolder);
    LoadClients(m_clients);
    // The sort is stable, so clients with equal CreatedDateTime keep the order LoadClients
    // produced.
    std::stable_sort(m_clients.begin(), m_clients.end(),
        [](const PhysicalDeviceClientFileClass& a, const PhysicalDeviceClientFileClass& b) {
            return CompareClientsByCreated(a, b) < 0;
        });
}

// The owner value is 0, and no settings or clients are read: this store only writes archives.
FileHandler::FileHandler(const QString& configurationFolder, int applicationType, ArchiveWriterOnly)
    : IDataHandler(configurationFolder, 0, applicationType)
    , m_instanceId(QUuid::createUuid().toString(QUuid::WithBraces).toUpper())
    , m_configurationFolder(pelm::configurationFolderOrProgram(configurationFolder))
    , m_archiveWriterOnly(true)
{
    RefreshDataPath();
}

FileHandler::~FileHandler()
{
    // The last store of a data folder brings its journaled counts into the archives; values held for this
    // process's stores reach their files when a store goes away (at the latest at exit). The writers of a
    // compaction go away at its end, all at once: the compaction writes the held values itself.
    DetachJournals();
    // Writer-only stores leave held values to the compaction that made them. Any flush error is
    // dropped here, and the values that failed stay held.
    if (!m_archiveWriterOnly) {
        QString ignored;
        FlushHeldClientValues(ignored);
    }
    ClearClients();
}

void FileHandler::ClearClients() { m_clients.clear(); }

const QString& FileHandler::RefreshDataPath()
{
    m_dataPath = pelm::readDataPath(m_configurationFolder);
    return m_dataPath;
}

// Appends to errorText with no separator, e.g. "Backup error: not available yet" after any text
// already there.
void FileHandler::NotAvailableYet(const QString& operation, QString& errorText)
{
    errorText += operation + QStringLiteral(" error: not available yet");
}

void FileHandler::WriteStoreEvent(const QString& message)
{
    AddEventLogEntry(EventClientFile, EventLevelError, SubCodeClientFile, message, m_instanceId);
}

bool FileHandler::IsSafePathId(const QString& id)
{
    // Any "..", even inside as in "a..b", is refused, not only a whole ".." part.
    if (id.isEmpty() || id == QStringLiteral(".") || id.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : id) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool FileHandler::CheckPathId(
    const QString& id, const QString& idKind, QString& errorText, int eventCode, int eventSubCode)
{
    if (IsSafePathId(id))
        return true;
    // The id is passed through printableId, so a 70-character id shows its first 64 characters and
    // "...", with control characters as "?".
    const QString reason = QStringLiteral("Refused %1 id \"%2\": an id may not be empty or hold \"/\", \"\\\", "
                                          "\"..\" or a control character")
                               .arg(idKind, printableId(id));
    // The reason is appended with no separator to whatever errorText already holds.
    errorText += reason;
    AddEventLogEntry(eventCode, EventLevelError, eventSubCode, reason, m_instanceId);
    return false;
}

int FileHandler::ReloadClients()
{
    ClearClients();
    return LoadClients(m_clients);
}

PhysicalDeviceClientFileList& FileHandler::GetClientList() { return m_clients; }

bool FileHandler::GetSetting(const QString& name, QString& value)
{
    // A failed read leaves value empty, yet the call still answers true.
    try {
        value = pelm::readStoreSetting(storeSettingsPath(), name);
    } catch (...) {
        value.clear();
    }
    return true;
}

bool FileHandler::GetAllSettings(ParameterList& settings, QString&)
{
    // Each call appends these four parameters in this order; settings is not cleared first.
    static const char* const keys[]
        = { "ProcessNewXML", "StoreProcessedXML", "StoreFailedXML", "DefaultAuthorisation" };
    for (const char* key : keys) {
        ParameterClass parameter;
        parameter.Parameter = QString::fromLatin1(key);
        GetSetting(parameter.Parameter, parameter.Value);
        settings.push_back(parameter);
    }
    return true;
}

bool FileHandler::SetSetting(const QString& name, const QString& value, int& errorCode, QString&)
{
    bool written = false;
    try {
        written = pelm::writeStoreSetting(storeSettingsPath(), name, value);
    } catch (...) {
        written = false;
    }
    // A thrown exception counts as not written: errorCode 1 and false.
    errorCode = written ? 0 : 1;
    return errorCode == 0;
}

// Only CreatedDateTime is compared; equal stamps give 0.
int CompareClientsByCreated(const PhysicalDeviceClientFileClass& first, const PhysicalDeviceClientFileClass& second)
{
    if (first.CreatedDateTime < second.CreatedDateTime)
        return -1;
    if (first.CreatedDateTime > second.CreatedDateTime)
        return 1;
    return 0;
}
