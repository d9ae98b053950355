#include "storage/GlobalSettings.h"

#include "core/Configuration.h"
#include "core/NameTables.h"
#include "platform/Paths.h"
#include "storage/FileSignature.h"

#include <QHash>
#include <mutex>

namespace pelm {

namespace {
    const QString General = QStringLiteral("General");
    const QString File = QStringLiteral("File");
}

QString configurationFolderOrProgram(const QString& folder) { return folder.isEmpty() ? programFolder() : folder; }

int readMinimumLogLevel(const QString& configurationFolder)
{
    Configuration settings(ApplicationType::Global, configurationFolderOrProgram(configurationFolder));
    return settings.ReadInteger(General, QStringLiteral("MinimumLogLevel"), 1);
}

namespace {

    // File/Path of each global settings file as last read, with the file's signature at that read. Every
    // store operation asks for the data path, so that a change of the setting takes effect at once; parsing
    // the settings file each time made that the largest cost of a report. The copy is used only while the
    // file is unchanged.
    struct StoredDataPath {
        FileSignature signature;
        int64_t readAtNs = 0;
        QString value;
    };

    std::mutex g_dataPathsMutex;
    QHash<QString, StoredDataPath> g_dataPaths;

    // A handful of configuration folders in a process; the bound only keeps a long test run small.
    constexpr qsizetype MaxStoredDataPaths = 64;

    QString readStoredDataPath(const QString& folder)
    {
        const QString settingsPath = Configuration::SettingsFilePath(ApplicationType::Global, folder);
        const FileSignature signature = FileSignature::of(settingsPath);
        {
            std::lock_guard guard(g_dataPathsMutex);
            const auto found = g_dataPaths.constFind(settingsPath);
            if (found != g_dataPaths.constEnd() && found->signature == signature
                && found->signature.isSettled(found->readAtNs))
                return found->value;
        }
        StoredDataPath stored;
        stored.readAtNs = FileSignature::nowNs();
        stored.signature = signature;
        {
            Configuration settings(ApplicationType::Global, folder);
            stored.value = settings.ReadString(File, QStringLiteral("Path"), QString());
        }
        // The file may have changed while it was read: then this copy is not kept as the file's.
        if (FileSignature::of(settingsPath) != signature)
            return stored.value;
        std::lock_guard guard(g_dataPathsMutex);
        if (g_dataPaths.size() >= MaxStoredDataPaths && !g_dataPaths.contains(settingsPath))
            g_dataPaths.clear();
        g_dataPaths.insert(settingsPath, stored);
        return stored.value;
    }

}

QString readDataPath(const QString& configurationFolder)
{
    const QString program = programFolder();
    // A missing or empty setting both mean the program folder, which is not kept in the copy: it can change.
    QString path = readStoredDataPath(configurationFolderOrProgram(configurationFolder));
    if (path.isEmpty())
        path = program;
    return includeTrailingDelimiter(toLocalPath(path));
}

bool readStoreDataMessages(const QString& configurationFolder)
{
    Configuration settings(ApplicationType::Global, configurationFolderOrProgram(configurationFolder));
    return settings.ReadBool(File, QStringLiteral("StoreDataMessages"), false);
}

int readStorageHandler(const QString& configurationFolder, int defaultValue)
{
    Configuration settings(ApplicationType::Global, configurationFolderOrProgram(configurationFolder));
    return settings.ReadInteger(General, QStringLiteral("Handler"), defaultValue);
}

QString readStoreSetting(const QString& settingsPath, const QString& name)
{
    Configuration settings(settingsPath);
    return settings.ReadString(QStringLiteral("PelmSettings"), name, QString());
}

bool writeStoreSetting(const QString& settingsPath, const QString& name, const QString& value)
{
    Configuration settings(settingsPath);
    settings.WriteString(QStringLiteral("PelmSettings"), name, value, false);
    return !settings.Failed();
}

} // namespace pelm
