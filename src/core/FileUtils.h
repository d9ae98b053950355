#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

// Small file, version and text helpers shared by the file store, the collection code and the windows.
// None keeps state and none throws.
//
// Version numbers: Linux executables carry no version resource. The program's own executable (the file
// this process runs from, however it is named or linked) answers the version the build was made with;
// every other file answers "no version".

// The version of a file of the program folder as "major.minor.release.build"; empty when it has none.
QString GetApplicationVersion(const QString& fileName);

// The version of any file as "major.minor.release.build"; empty exactly when GetFileVersionNumbers fails.
QString GetFileVersionText(const QString& path);

// The four version numbers of a file. Answers false, leaving the numbers alone, when the file has none.
bool GetFileVersionNumbers(const QString& path, quint16& major, quint16& minor, quint16& release, quint16& build);

// Appends the full paths of the files of folder that match mask (letter case ignored) to list, then sorts
// the whole list ignoring letter case. Hidden entries (dot-files) and special files are left out. With
// descend set, a sub-folder is listed too when its own name matches the mask.
void ListFilesRecursive(const QString& folder, const QString& mask, bool descend, QStringList& list);

// Copies source over destination and gives the copy the source's last-write time. The copy is written to
// a temporary file beside the destination and renamed over it, so a failure leaves the old destination
// as it was. The copy is no more open than its source: it takes the source's permissions, or owner read
// and write only when ownerOnly is set (copies of files that hold secrets). False when a file cannot be
// opened, read or written.
bool CopyFileKeepDate(const QString& source, const QString& destination, bool ownerOnly = false);

// True when the file cannot be taken for reading now: it is missing, unreadable or not a plain file,
// this program's FTP server is still writing it, or another process holds an exclusive lock on it
// (flock or fcntl).
bool IsFileInUse(const QString& path);

// The number of non-overlapping occurrences of part in text, scanning from the left; 0 for an empty part.
int CountOccurrences(const QString& text, const QString& part);

// True for four whole numbers of 0 or more separated by dots. Dots, line breaks and quote characters
// all split the text and empty pieces are dropped; there is no upper limit on a number.
bool IsIPAddress(const QString& text);
// The four numbers IsIPAddress reads, in order; false, leaving numbers alone, when the text does not pass.
bool ReadIPAddressNumbers(const QString& text, std::array<int, 4>& numbers);

// The size of a file in bytes; 0 when it cannot be read (and for a folder).
quint64 GetFileSize64(const QString& path);
