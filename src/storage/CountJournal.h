#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One count as a data message brought it, for one day document.
struct JournalCount {
    double start = 0;
    double end = 0;
    int in = 0;
    int out = 0;
    QString status;
    double inserted = 0;
};

// The Device element a day document gets when it is stored for the first time.
struct JournalDevice {
    QString siteId;
    QString siteName;
    QString deviceId;
    QString deviceName;
    QString linkId;
    QString primaryZoneId;
    QString secondaryZoneId;
    int deviceType = 0;
    QString serial;
};

// The counts of one message for one device and day.
struct JournalDay {
    QString dayPath;
    JournalDevice device;
    std::vector<JournalCount> counts;
};

// The journal of stored counts of one data folder, shared by every store of the process.
//
// A store answers true once the message's counts are in the journal and synced: one append and one disk
// flush per message. The monthly archives, which other programs read, are brought up to date from the
// journal afterwards, all the days of one archive in one rewrite (compaction): in the background a few
// seconds after the counts came, when a store asks for it, and when a store goes away. Until then every
// read adds the journaled counts of its days to what the archives hold.
//
// The journal is a folder of segment files. Compaction closes the segment being written, brings every
// archive up to date, and deletes the closed segments only when every archive was written and synced; an
// archive that cannot be written (a full disk, a damaged archive) keeps its counts in memory and its
// segments on disk, and is tried again later. At start the segments left by the last run are read back
// (replay): counts already in their archives merge into themselves (the larger in and the larger out of
// the same interval), so a replay, or two, never counts anything twice. A record cut short by a kill was
// never answered as stored and is dropped.
class CountJournal {
public:
    // Writes the given days of one archive into it; answers whether the archive was written and synced.
    using ArchiveWriter
        = std::function<bool(const QString& archivePath, const std::vector<JournalDay>& days, QString& errorText)>;
    // Makes a writer for the background compaction (called on the compaction thread, kept there).
    using WriterFactory = std::function<ArchiveWriter()>;

    // The journal of the data folder (with its trailing "/"), replayed when the process first uses it.
    static std::shared_ptr<CountJournal> of(const QString& dataPath);
    // The journals the process has opened.
    static std::vector<std::shared_ptr<CountJournal>> opened();
    // Every opened journal is compacted in the background this long after counts first wait; tests set it.
    static void setCompactionDelay(std::chrono::milliseconds delay);
    // Lets go of every journal with nothing written to the archives, as a new start of the program would
    // find them; for tests of the replay. No store may use a journal at the time.
    static void forgetAll();

    ~CountJournal();
    CountJournal(const CountJournal&) = delete;
    CountJournal& operator=(const CountJournal&) = delete;

    const QString& folder() const { return m_folder; }

    // Appends the days as one record and syncs it; false (nothing kept) when that failed. The days are kept
    // for the compaction and the reads until then.
    bool append(std::vector<JournalDay> days, QString& errorText);
    // The journaled days of the archive not yet in it, oldest first.
    std::vector<JournalDay> pendingOf(const QString& archivePath) const;
    bool hasPending() const;

    // Brings every archive up to date now; false when an archive could not be written (its counts stay in
    // the journal), with the reasons.
    bool compact(const ArchiveWriter& writer, QString& errorText);
    // A store that uses the journal: the first starts the background compaction, which makes its writer
    // with the factory on its own thread. The last to go stops it and compacts with its own writer, so the
    // archives are up to date when the program ends.
    void attach(const WriterFactory& factory);
    void detach(const ArchiveWriter& writer);

private:
    explicit CountJournal(const QString& dataPath);
    static void compactAllAtExit();
    void replay();
    // Makes sure a segment with room for needed bytes is open.
    bool openSegment(qint64 needed, QString& errorText);
    void closeSegment();
    void backgroundLoop();

    // archive path -> its journaled days, oldest first
    using Pending = std::map<QString, std::vector<JournalDay>>;

    QString m_folder;
    mutable std::mutex m_mutex;
    Pending m_pending;
    Pending m_compacting; // taken by a compaction that runs now; still seen by reads
    QStringList m_closedSegments; // segments whose counts are all in m_pending or m_compacting
    qint64 m_nextSegment = 1;
    int m_fd = -1;
    QString m_segmentPath;
    qint64 m_segmentSize = 0; // where the next record goes
    qint64 m_segmentCapacity = 0;
    std::chrono::steady_clock::time_point m_firstWaiting {};
    std::chrono::steady_clock::time_point m_retryAfter {};

    std::mutex m_compactMutex;

    std::condition_variable m_wake;
    bool m_stop = false;
    int m_users = 0;
    WriterFactory m_factory;
    std::thread m_thread;
};
