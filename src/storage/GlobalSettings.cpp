#include "storage/GlobalSettings.h"

#include "core/Configuration.h"
#include "core/NameTables.h"
#include "platform/Paths.h"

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

QString readDataPath(const QString& configurationFolder)
{
    const QString program = programFolder();
    QString path;
    {
        Configuration settings(ApplicationType::Global, configurationFolderOrProgram(configurationFolder));
        path = settings.ReadString(File, QStringLiteral("Path"), program);
    }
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
