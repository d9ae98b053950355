#pragma once

#include "collection/BC11ItemClass.h"
#include "collection/IPScheduleClass.h"
#include "platform/DateTime.h"
#include "storage/IDataHandler.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

// A pair of texts that no operation of the engine fills; kept for the engines' shared shape.
class UnzippedItemsClass {
public:
    QString First;
    QString Second;
};

// The import engine of Dizuruz count files. It holds the registered counter directions of "PelmPull.xml",
// finds the count files of a folder, parses them into pending count records per direction, registers
// counters it has not seen before, hands the pending records to the storage and archives the count files.
// Every user makes an engine of its own and uses it on the thread that made it. No operation throws.
//
// Count files: "C_" site "_" device "_" yyyymmdd "_" last part ".txt"; each line one counting interval:
// site, device, serial, date, time, a code text, then the count columns.
//
// No count is lost: a count file leaves its folder only after every count taken from it, for every
// direction of its counter, was stored and the file was added to its archive. A file whose last line has no
// line break yet gives its complete lines at once and stays in its folder with that open line, which is
// taken once the file has settled (CountFileLines); the store keeps one count per interval, so the lines
// read again from the file, or from the counter's next upload of it, are never counted twice.
class BC11Class {
public:
    // Loads the directions, then makes the storage from General/Handler of "PelmGlobal.xml".
    BC11Class();
    // The same with a storage of the caller's choice (the directions are loaded first all the same).
    BC11Class(std::unique_ptr<IDataHandler> storage, int handlerKind);
    ~BC11Class();

    BC11Class(const BC11Class&) = delete;
    BC11Class& operator=(const BC11Class&) = delete;

    void ClearDevices();
    // Reloads the directions from the settings file and their addresses from the uploader list.
    void LoadDevices();

    // Appends the full paths of the folder's count files that pass the name rule, with a date from
    // startDay to endDay, to the list; answers the list's count afterwards.
    int FindFiles(QStringList& list, const QString& folder, const QString& site, const QString& device,
        pelm::DateTime startDay, pelm::DateTime endDay, QString& errorText);
    // Parses one count file into pending records; true when at least one line was a count line. A file
    // still being written (or missing) is left alone.
    bool ParseFile(const QString& path, QString& errorText);
    bool ReadFile(const QString& path, QString& errorText) { return ParseFile(path, errorText); }
    // Parses every ".txt" file of a folder; answers the number with count lines.
    int ScanDirectory(const QString& folder, bool stopAtFirst);
    // Writes one direction to the settings file (update when stored, else add); failures are swallowed.
    void SaveDevice(BC11ItemClass& direction);
    // True when the time lies in every schedule entry that applies on its day.
    static bool InIPSchedule(const std::vector<IPScheduleClass>& entries, pelm::DateTime time);

    // Sends the direction's pending records (unless its schedule holds them back and force is off), then
    // archives its count file. False only when nothing could be stored.
    bool ProcessDevice(BC11ItemClass& direction, bool force, int recordsPerMessage, QString& errorText);
    // Stores the pending records as messages of up to recordsPerMessage counts; true when at least one
    // message was stored or there was nothing to store. The source files are archived and deleted only
    // when every message was stored.
    bool SendCounts(BC11ItemClass& direction, int recordsPerMessage, QString& errorText);
    // Adds the files of the folder that match the mask to the archive; true when the zip worker succeeded.
    bool ArchiveFile(const QString& archivePath, const QString& folder, const QString& mask, QString& errorText);

    // One import pass over many files (the import thread turns it on): counters that the count files
    // register are written to the settings file together by SaveRegistrations, and a count file whose
    // counts are all stored is not archived at once but queued for ArchiveQueuedFiles, which adds every
    // queued file of one archive in one rewrite of it.
    bool BatchPass = false;
    // Writes the counters registered since the last call to the settings file in one save. Must run before
    // their counts are stored; SaveDevice of such a counter runs it first.
    void SaveRegistrations();
    // Archives the queued files, one rewrite per archive, and deletes each from its folder once its archive
    // is on the disk. A file is archived with the bytes it holds then and is only deleted when it is still
    // the file whose counts this engine read and stored: one that was written to again since, is being
    // uploaded, or was never read by this engine stays for the next pass (whose counts merge with those
    // already stored, never adding to them). A file whose open last line still waits is not archived: its
    // complete lines are remembered as stored for as long as the file stays as it was read. Answers the
    // number of files archived and deleted.
    int ArchiveQueuedFiles(QString& errorText);

    // The rules of the count files, open to tests and to the dialogs.
    // Splits a text at the separator: blanks at the start of a field are skipped, an empty field yields
    // nothing, and a quoted stretch (quotes kept) does not split.
    static QStringList SplitFields(const QString& text, QChar separator);
    // The name rule (name without folder). A date that does not exist puts the reason into errorText.
    static bool PassesNameRule(const QString& fileName, const QString& site, const QString& device,
        pelm::DateTime startDay, pelm::DateTime endDay, QString& errorText);
    // Date and time fields of a count line; false when they do not form a valid interval start.
    static bool ParseLineStart(const QString& dateField, const QString& timeField, pelm::DateTime& start);
    // "BC11Archive/" beside the count file, named by the file's name without its last 13 characters.
    static QString ArchivePathFor(const QString& countFilePath);
    // The address of the first line of the uploader list whose site and device fields are exactly these.
    static QString AddressFromUploaderList(
        const QStringList& sortedLines, const QString& siteId, const QString& deviceId);

    BC11ItemList Directions;
    std::unique_ptr<IDataHandler> Storage;
    int HandlerKind = 0;
    QString SessionID;
    std::vector<UnzippedItemsClass> UnzippedItems;

private:
    void writeEvent(int level, int subCode, const QString& message);
    bool sendCounts(BC11ItemClass& direction, int recordsPerMessage, QString& errorText, bool& allStored);
    // Archives and deletes one count file once no direction of this engine still waits to store counts
    // from it; a file that a failed direction read is kept.
    void archiveCountFile(const BC11ItemClass& direction, const QString& path, QString& errorText, bool reportFailure);
    void markDirectionFailed(const BC11ItemClass& direction);
    FileDeviceList deviceListOf(const BC11ItemClass& direction) const;
    // The starts of a direction's pending records, for the duplicate test of each line, and the inputs its
    // end times were last set from.
    struct PendingIndex {
        QSet<qint64> starts;
        size_t count = 0;
        qint64 lastStart = 0;
        bool finished = false;
        int finishedDefaultSecs = 0;
        // The start of a file's open last line that follows the records, while they number openFollowsCount.
        double openStart = 0;
        size_t openFollowsCount = 0;
    };
    PendingIndex& pendingIndexOf(const BC11ItemClass& direction);
    static qint64 startKey(double start);
    // Sets the end times of the directions the file touched and of any whose records changed otherwise.
    void finishIntervals(const QSet<const BC11ItemClass*>& touched);

    // A file as it was when its counts were read: which file, its size and its times.
    struct ReadSignature {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const ReadSignature&) const = default;
    };
    static bool signatureOf(int fd, ReadSignature& signature);
    static bool signatureOf(const QString& path, ReadSignature& signature);
    // Removes an imported file unless an upload writes it or it is no longer the file that was read (read, when
    // given); true when it was removed.
    static bool removeIfAsRead(const QString& path, const ReadSignature* read);
    // Files with an open last line whose complete lines are in the store, as they were read, for every
    // engine of the process: an import pass that finds such a file unchanged has nothing to store from it.
    static QHash<QString, ReadSignature>& storedOpenLineFiles();
    static bool openLineFileStored(const QString& path, const ReadSignature& signature);
    static void rememberOpenLineFileStored(const QString& path, const ReadSignature& signature);
    static void forgetOpenLineFile(const QString& path);
    void rememberStoredOpenLineFiles();
    // The count files read by this engine, as they were read.
    QHash<QString, ReadSignature> m_readFiles;
    // Counters registered by count files and not yet written to the settings file.
    std::vector<BC11ItemClass*> m_unsavedRegistrations;
    // archive path -> queued count files (path -> whether a failure is reported as an event)
    std::map<QString, std::map<QString, bool>> m_archiveQueue;

    // Files whose counts some direction failed to store during this engine's life: they stay in place.
    QSet<QString> m_keptFiles;
    // Files read with their last line still open: they stay in place until that line is taken.
    QSet<QString> m_openLineFiles;
    // Of those, the files whose complete lines every direction has stored.
    QSet<QString> m_openLineStored;
    // Directions whose counts were all stored during this engine's life.
    QSet<const BC11ItemClass*> m_storedDirections;
    std::unordered_map<const BC11ItemClass*, PendingIndex> m_pendingIndex;
};
