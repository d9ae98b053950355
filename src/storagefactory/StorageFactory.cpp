/*
 * Turns the stored handler setting into a storage back-end: ReadHandler reads the value and falls
 * back to the caller's default on any exception, and Create maps it to a file or SQL Server
 * handler, reporting a construction failure through errorText instead of throwing.
 */
#include "storagefactory/StorageFactory.h"

#include "sqlstore/DatabaseHandler.h"
#include "storage/FileHandler.h"
#include "storage/GlobalSettings.h"

int StorageFactory::ReadHandler(const QString& configurationFolder, int defaultValue)
{
    try {
        return pelm::readStorageHandler(configurationFolder, defaultValue);
    } catch (...) {
        return defaultValue;
    }
}

std::unique_ptr<IDataHandler> StorageFactory::Create(
    int handler, const QString& configurationFolder, int applicationType, QString& errorText)
{
    try {
        switch (handler) {
        case FileStore:
            return std::make_unique<FileHandler>(configurationFolder, 0, applicationType);
        case SqlServerStore:
            return std::make_unique<DatabaseHandler>(configurationFolder, 0, applicationType);
        default:
            return nullptr;
        }
    } catch (const std::exception& e) {
        errorText += QStringLiteral("Storage could not be created: ") + QString::fromUtf8(e.what());
        return nullptr;
    }
}

std::unique_ptr<IDataHandler> StorageFactory::CreateFromSettings(
    const QString& configurationFolder, int applicationType, int defaultHandler, int& handler, QString& errorText)
{
    handler = ReadHandler(configurationFolder, defaultHandler);
    return Create(handler, configurationFolder, applicationType, errorText);
}
