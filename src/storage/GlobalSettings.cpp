#include "storage/GlobalSettings.h"

#include "core/Configuration.h"
#include "core/NameTables.h"
#include "platform/Paths.h"
#include "storage/FileSignature.h"
#include "storage/SignatureCache.h"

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

    // File/Path of each global settings file as last read. Every store operation asks for the data path, so
    // that a change of the setting takes effect at once; parsing the settings file each time made that the
    // largest cost of a report. A handful of configuration folders in a process; the bound only keeps a
    // long test run small.
    SignatureCache<QString>& storedDataPaths()
    {
        static SignatureCache<QString> cache(64);
        return cache;
    }

    QString readStoredDataPath(const QString& folder)
    {
        const QString settingsPath = Configuration::SettingsFilePath(ApplicationType::Global, folder);
        const FileSignature signature = FileSignature::of(settingsPath);
        QString value;
        if (storedDataPaths().find(settingsPath, signature, value))
            return value;
        const int64_t readAtNs = FileSignature::nowNs();
        {
            Configuration settings(ApplicationType::Global, folder);
            value = settings.ReadString(File, QStringLiteral("Path"), QString());
        }
        // The file may have changed while it was read: then this copy is not kept as the file's.
        if (FileSignature::of(settingsPath) == signature)
            storedDataPaths().keep(settingsPath, signature, readAtNs, value);
        return value;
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

QString readDatabaseSetting(const QString& configurationFolder, const QString& key)
{
    Configuration settings(ApplicationType::Global, configurationFolderOrProgram(configurationFolder));
    return settings.ReadString(QStringLiteral("Database"), key, QString());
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
