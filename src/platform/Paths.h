#pragma once

#include <QString>

namespace pelm {

// The folder of the executable, with a trailing "/". Tests and the e2e harness may point it elsewhere.
QString programFolder();
void setProgramFolder(const QString& folder);

// The system's temporary folder, with a trailing "/".
QString tempFolder();

// Stored paths from the Windows version use "\"; they are understood here with "/".
QString toLocalPath(const QString& storedPath);
QString includeTrailingDelimiter(const QString& folder);
QString excludeTrailingDelimiter(const QString& folder);
QString joinPath(const QString& folder, const QString& name);
QString fileNameOf(const QString& path);
QString folderOf(const QString& path); // with a trailing "/"

bool isHiddenName(const QString& fileName);

// True when a file name matches a "*"/"?" mask, ignoring letter case.
bool matchesMask(const QString& fileName, const QString& mask);

} // namespace pelm
