#pragma once

#include <QString>

namespace pelm {

// The keys of the global settings file "PelmGlobal.xml" that the stores read, each through its own
// settings object opened and released within the call. An empty folder means the program folder.

// The folder whose "PelmGlobal.xml" is read: the given folder, or the program folder when it is empty.
QString configurationFolderOrProgram(const QString& folder);

// General/MinimumLogLevel, 1 when missing or not a number.
int readMinimumLogLevel(const QString& configurationFolder);

// File/Path with a trailing delimiter; the program folder when missing or empty. A stored "\" path is
// understood.
QString readDataPath(const QString& configurationFolder);

// File/StoreDataMessages, off when missing.
bool readStoreDataMessages(const QString& configurationFolder);

// General/Handler with the owner's default for a missing or unreadable key.
int readStorageHandler(const QString& configurationFolder, int defaultValue);

// One key of section Database ("ConnectionString", "MirrorConnectionString"), empty when missing.
QString readDatabaseSetting(const QString& configurationFolder, const QString& key);

// One key of section PelmSettings of the store's own settings file, read and written by full path.
QString readStoreSetting(const QString& settingsPath, const QString& name);
// Answers true when the settings object reports no failure after the write.
bool writeStoreSetting(const QString& settingsPath, const QString& name, const QString& value);

} // namespace pelm
