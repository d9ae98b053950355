#pragma once

#include "collection/ZipArchive.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

// Runs one zip archive command on a thread of its own while its caller waits: command 1 adds the files
// of a folder that match a mask to an archive, command 2 lists and extracts the matching entries of an
// archive into a folder. The thread starts in the constructor. The caller reads ResultCode, ErrorText,
// FileCount and FileList only after the thread has finished (WaitUntilFinished), and frees the object.
//
// A mask naming an existing file (command 1) or an entry (command 2) is taken literally; otherwise "*" and
// "?" are wildcards, letter case ignored. Extraction keeps every entry inside the target folder: an entry
// whose name climbs out with ".." or is an absolute path fails the whole command before anything is
// written, and no entry is written through a link that leads out of the folder. Entries are written as
// plain files. A missing or unreadable archive fails extraction; an add that matches no file succeeds
// (an archive left without entries is not written).
class TZipThread final : public QThread {
public:
    TZipThread(int command, const QString& archivePath, const QString& folder, const QString& fileMask,
        QObject* parent = nullptr);
    // Waits for the command to end, as freeing a running thread must.
    ~TZipThread() override;

    // The caller's wait: a plain wait of the calling thread, without processing window messages, until
    // the command has ended, so that the result read afterwards is final. The worker needs nothing from
    // the waiting thread, so the wait may run on the GUI thread too.
    void WaitUntilFinished();

    int Command;
    QString ArchivePath;
    QString Folder;
    QString FileMask;
    int ResultCode = 0;
    int FileCount = 0;
    QString ErrorText;
    QStringList FileList;

protected:
    void run() override;

private:
    void Execute();
    bool ZipFiles(const QString& archivePath, const QString& folder, const QString& fileMask);
    void UnzipFiles(const QString& archivePath, const QString& folder, const QString& fileMask);
    void failWith(const QString& text);

    std::unique_ptr<ZipArchive> Archiver;
};
