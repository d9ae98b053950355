#pragma once

#include "storage/IDataHandler.h"

#include <QString>
#include <memory>

// Builds an owner's storage back-end from General/Handler of "PelmGlobal.xml". The owner reads the value
// once, keeps it for its whole life and holds the object it got (or none) until it is destroyed.
class StorageFactory {
public:
    static constexpr int NoStorage = 0;
    static constexpr int FileStore = 1;
    static constexpr int SqlServerStore = 2;

    // General/Handler of the global settings file in the folder (the program folder when empty); the
    // owner's default when the key is missing or not a number (0 for most owners, 1 for the live
    // reports window and the data collection dialog).
    static int ReadHandler(const QString& configurationFolder, int defaultValue);

    // The back-end for a handler value, built with owner value 0 and the owner's application type:
    // 1 the file store; 2 the SQL Server store (its connections open on first use); any other value: no
    // storage.
    static std::unique_ptr<IDataHandler> Create(
        int handler, const QString& configurationFolder, int applicationType, QString& errorText);

    // ReadHandler followed by Create; the value read goes to handler.
    static std::unique_ptr<IDataHandler> CreateFromSettings(
        const QString& configurationFolder, int applicationType, int defaultHandler, int& handler, QString& errorText);
};
