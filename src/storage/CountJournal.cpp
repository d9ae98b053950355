#include "storage/CountJournal.h"

#include "platform/SaveFileCommit.h"
#include "storage/DeferredFileSync.h"
#include "storage/FileHandler.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record: magic, payload length, CRC-32 of the payload, payload. A record cut short or damaged ends the
// segment's replay: only the last record of a segment can be cut short (by a kill during its append), and
// that record was never answered as stored.
constexpr char RecordMagic[4] = { 'P', 'C', 'J', '1' };
constexpr quint32 MaxPayload = 64u * 1024 * 1024;
// A segment is written full of zeros ahead of its records, and records are then written over the zeros: a
// record's sync then carries its data alone, where growing the file would sync its size as well, and a
// replay stops at the first zeros. The zeros go down a step at a time, synced with the record that needs
// them, so that a new segment does not make its first message wait for the whole segment's zeros.
constexpr qint64 SegmentCapacity = 8 * 1024 * 1024;
constexpr qint64 SegmentStep = 1024 * 1024;
const QString SegmentSuffix = QStringLiteral(".pelmjournal");

std::atomic<int64_t>& compactionDelayMs()
{
    static std::atomic<int64_t> delay { 3000 };
    return delay;
}

quint32 crc32Of(const char* data, size_t size)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void putU32(char* at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xFF);
}

quint32 getU32(const char* at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    return value;
}

QByteArray encodeDays(const std::vector<JournalDay>& days)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(days.size());
    for (const JournalDay& day : days) {
        const JournalDevice& d = day.device;
        out << day.dayPath << d.siteId << d.siteName << d.deviceId << d.deviceName << d.linkId << d.primaryZoneId
            << d.secondaryZoneId << qint32(d.deviceType) << d.serial << quint32(day.counts.size());
        for (const JournalCount& c : day.counts)
            out << c.start << c.end << qint32(c.in) << qint32(c.out) << c.status << c.inserted;
    }
    return payload;
}

bool decodeDays(const QByteArray& payload, std::vector<JournalDay>& days)
{
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 dayCount = 0;
    in >> dayCount;
    for (quint32 i = 0; i < dayCount && in.status() == QDataStream::Ok; ++i) {
        JournalDay day;
        JournalDevice& d = day.device;
        qint32 type = 0;
        quint32 countCount = 0;
        in >> day.dayPath >> d.siteId >> d.siteName >> d.deviceId >> d.deviceName >> d.linkId >> d.primaryZoneId
            >> d.secondaryZoneId >> type >> d.serial >> countCount;
        d.deviceType = type;
        for (quint32 k = 0; k < countCount && in.status() == QDataStream::Ok; ++k) {
            JournalCount c;
            qint32 ins = 0, outs = 0;
            in >> c.start >> c.end >> ins >> outs >> c.status >> c.inserted;
            c.in = ins;
            c.out = outs;
            day.counts.push_back(std::move(c));
        }
        days.push_back(std::move(day));
    }
    return in.status() == QDataStream::Ok;
}

bool writeZeros(int fd, qint64 offset, qint64 size)
{
    static const QByteArray zeros(SegmentStep, '\0');
    for (qint64 done = 0; done < size;) {
        const ssize_t n
            = ::pwrite(fd, zeros.constData(), size_t(std::min<qint64>(zeros.size(), size - done)), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Separates the texts of several failures in one error text.
void appendError(QString& errorText, const QString& text)
{
    if (!errorText.isEmpty())
        errorText += QStringLiteral("; ");
    errorText += text;
}

// The zeros a segment holding `end` bytes needs: whole steps.
qint64 capacityFor(qint64 end) { return (end + SegmentStep - 1) / SegmentStep * SegmentStep; }

QString archivePathOf(const QString& dayPath)
{
    // As MonthlyArchive::archivePathFor, without pulling the zip code into the journal: the day's two digits
    // dropped from the name, ".zip" for ".xml".
    const qsizetype slash = dayPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = dayPath.left(slash + 1);
    const QString name = dayPath.mid(slash + 1);
    QString joined = folder + name.left(6) + name.mid(8, 100);
    const qsizetype dot = joined.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        joined.truncate(dot);
    return joined + QStringLiteral(".zip");
}

void addDays(std::map<QString, std::vector<JournalDay>>& pending, std::vector<JournalDay> days)
{
    for (JournalDay& day : days) {
        const QString archive = archivePathOf(day.dayPath);
        pending[archive].push_back(std::move(day));
    }
}

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

std::map<QString, std::shared_ptr<CountJournal>>& registry()
{
    static std::map<QString, std::shared_ptr<CountJournal>> journals;
    return journals;
}

} // namespace

std::shared_ptr<CountJournal> CountJournal::of(const QString& dataPath)
{
    // Writing archives and taking in messages allocate and free a few hundred kilobytes at a time. With the
    // heap given back to the system after each of them, every one paid fresh page faults again; the program
    // keeps what it has used instead.
    static std::once_flag heap;
    std::call_once(heap, [] {
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    });
    std::lock_guard guard(registryMutex());
    auto& journal = registry()[dataPath];
    if (!journal) {
        journal.reset(new CountJournal(dataPath));
        journal->replay();
    }
    return journal;
}

std::vector<std::shared_ptr<CountJournal>> CountJournal::opened()
{
    std::lock_guard guard(registryMutex());
    std::vector<std::shared_ptr<CountJournal>> all;
    for (const auto& [path, journal] : registry())
        all.push_back(journal);
    return all;
}

void CountJournal::forgetAll()
{
    std::lock_guard guard(registryMutex());
    registry().clear();
}

void CountJournal::setCompactionDelay(std::chrono::milliseconds delay) { compactionDelayMs() = delay.count(); }

CountJournal::CountJournal(const QString& dataPath)
    : m_folder(dataPath + QStringLiteral("CountJournal/"))
{
}

CountJournal::~CountJournal()
{
    {
        std::lock_guard guard(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    closeSegment();
}

void CountJournal::replay()
{
    const QDir dir(m_folder);
    if (!dir.exists())
        return;
    // Segment names are their numbers, zero-padded: name order is write order.
    const QStringList names = dir.entryList({ QStringLiteral("*") + SegmentSuffix }, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = m_folder + name;
        bool numbered = false;
        const qint64 number = name.left(name.size() - SegmentSuffix.size()).toLongLong(&numbered);
        if (numbered && number >= m_nextSegment)
            m_nextSegment = number + 1;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue; // never deleted unread: it stays for the next start
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            continue;
        qsizetype at = 0;
        while (at + 12 <= bytes.size()) {
            const char* head = bytes.constData() + at;
            if (std::memcmp(head, RecordMagic, 4) != 0)
                break;
            const quint32 size = getU32(head + 4);
            if (size > MaxPayload || at + 12 + qsizetype(size) > bytes.size())
                break;
            const char* payload = head + 12;
            if (crc32Of(payload, size) != getU32(head + 8))
                break;
            std::vector<JournalDay> days;
            if (!decodeDays(QByteArray::fromRawData(payload, qsizetype(size)), days))
                break;
            addDays(m_pending, std::move(days));
            at += 12 + qsizetype(size);
        }
        m_closedSegments << path;
    }
    if (!m_pending.empty())
        m_firstWaiting = std::chrono::steady_clock::now();
}

bool CountJournal::openSegment(qint64 needed, QString& errorText)
{
    if (m_fd >= 0 && m_segmentSize + needed <= m_segmentCapacity)
        return true;
    if (m_fd >= 0 && m_segmentSize + needed <= SegmentCapacity) {
        // The next step of zeros; the record's sync takes them to the disk with it. Zeros written only in
        // part end a replay where the records end anyway.
        const qint64 capacity = std::min(SegmentCapacity, capacityFor(m_segmentSize + needed));
        if (writeZeros(m_fd, m_segmentCapacity, capacity - m_segmentCapacity)) {
            m_segmentCapacity = capacity;
            return true;
        }
    }
    closeSegment();
    if (!QDir().mkpath(m_folder)) {
        errorText = QStringLiteral("Cannot create the folder %1").arg(m_folder);
        return false;
    }
    m_segmentPath = m_folder + QStringLiteral("%1").arg(m_nextSegment, 12, 10, QLatin1Char('0')) + SegmentSuffix;
    ++m_nextSegment;
    const QByteArray path = QFile::encodeName(m_segmentPath);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        errorText = QStringLiteral("Cannot create the journal %1: %2")
                        .arg(m_segmentPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const qint64 capacity = capacityFor(needed);
    // The zeros and the new name must be on the disk before any record in the file is answered as stored.
    const bool ok = writeZeros(fd, 0, capacity) && ::fdatasync(fd) == 0 && pelm::syncFolder(m_folder);
    if (!ok) {
        errorText = QStringLiteral("Cannot make the journal %1: %2")
                        .arg(m_segmentPath, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        ::unlink(path.constData());
        return false;
    }
    m_fd = fd;
    m_segmentSize = 0;
    m_segmentCapacity = capacity;
    return true;
}

void CountJournal::closeSegment()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    m_closedSegments << m_segmentPath;
}

bool CountJournal::append(std::vector<JournalDay> days, QString& errorText)
{
    const QByteArray payload = encodeDays(days);
    QByteArray record(12, Qt::Uninitialized);
    std::memcpy(record.data(), RecordMagic, 4);
    putU32(record.data() + 4, quint32(payload.size()));
    putU32(record.data() + 8, crc32Of(payload.constData(), size_t(payload.size())));
    record += payload;

    std::unique_lock guard(m_mutex);
    if (!openSegment(record.size(), errorText))
        return false;
    bool written = true;
    for (qsizetype done = 0; written && done < record.size();) {
        const ssize_t n = ::pwrite(m_fd, record.constData() + done, size_t(record.size() - done), m_segmentSize + done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? n : 0;
    }
    if (!written || ::fdatasync(m_fd) != 0) {
        errorText = QStringLiteral("Cannot write the journal %1: %2")
                        .arg(m_segmentPath, QString::fromLocal8Bit(std::strerror(errno)));
        // The next record goes where this one began. Should this one have reached the disk whole after all,
        // a replay brings its counts in: the sender, told it failed, sends them again, and they merge.
        return false;
    }
    m_segmentSize += record.size();
    // The background compaction learns of the first counts to wait; with counts waiting already it sleeps
    // until their time anyway, and waking it for every message would cost a switch to it and back.
    const bool first = m_pending.empty();
    if (first)
        m_firstWaiting = std::chrono::steady_clock::now();
    addDays(m_pending, std::move(days));
    guard.unlock();
    if (first)
        m_wake.notify_all();
    return true;
}

std::vector<JournalDay> CountJournal::pendingOf(const QString& archivePath) const
{
    std::lock_guard guard(m_mutex);
    std::vector<JournalDay> days;
    for (const Pending* pending : { &m_compacting, &m_pending }) {
        const auto found = pending->find(archivePath);
        if (found != pending->end())
            days.insert(days.end(), found->second.begin(), found->second.end());
    }
    return days;
}

bool CountJournal::hasPending() const
{
    std::lock_guard guard(m_mutex);
    return !m_pending.empty() || !m_compacting.empty();
}

bool CountJournal::compact(const ArchiveWriter& writer, QString& errorText)
{
    std::lock_guard compacting(m_compactMutex);
    QStringList sealed;
    {
        std::lock_guard guard(m_mutex);
        if (m_pending.empty() && m_closedSegments.isEmpty())
            return true;
        // New records go to a new segment; the closed ones hold only what this compaction takes.
        closeSegment();
        m_compacting.swap(m_pending);
        sealed = m_closedSegments;
    }
    bool allWritten = true;
    Pending failed;
    std::mutex failedMutex;
    const auto writeOne
        = [&](const ArchiveWriter& write, const QString& archivePath, const std::vector<JournalDay>& days) {
              QString reason;
              bool written = false;
              try {
                  written = write(archivePath, days, reason);
              } catch (const std::exception& e) {
                  reason = QString::fromLocal8Bit(e.what());
              }
              if (written)
                  return;
              std::lock_guard guard(failedMutex);
              allWritten = false;
              appendError(errorText, reason);
              failed[archivePath] = days;
          };
    WriterFactory factory;
    {
        std::lock_guard guard(m_mutex);
        factory = m_factory;
    }
    // Each archive is written and synced on its own; many of them are written side by side, each worker
    // with a store of its own, so that their syncs overlap: a worker for every four archives, up to the
    // processor count and at most eight.
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>({ 8, processors, m_compacting.size() / 4 });
    if (factory && workers > 1) {
        std::vector<const Pending::value_type*> archives;
        for (const auto& entry : m_compacting)
            archives.push_back(&entry);
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> threads;
        for (size_t w = 0; w < workers; ++w) {
            threads.emplace_back([&] {
                ArchiveWriter own;
                try {
                    own = factory();
                } catch (const std::exception&) {
                    return; // the others, or this thread after them, take its archives
                }
                for (size_t i = next++; i < archives.size(); i = next++)
                    writeOne(own, archives[i]->first, archives[i]->second);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (size_t i = next; i < archives.size(); ++i)
            writeOne(writer, archives[i]->first, archives[i]->second);
    } else {
        for (const auto& [archivePath, days] : m_compacting)
            writeOne(writer, archivePath, days);
    }
    // An archive's new name lasts only with its folder: the folders are synced before the records go, or a
    // power cut could take back a renamed archive whose counts the journal no longer holds (file systems
    // that do not keep metadata changes in order).
    if (allWritten) {
        QStringList folders;
        for (const auto& entry : m_compacting)
            folders << entry.first.left(entry.first.lastIndexOf(QLatin1Char('/')) + 1);
        if (!pelm::DeferredFileSync::syncFolders(folders)) {
            allWritten = false;
            appendError(errorText, QStringLiteral("an archive folder could not be synced to the disk"));
        }
    }
    // The client files written with these counts (new clients, their devices) reach the disk before the
    // records that brought them go.
    if (allWritten && !pelm::DeferredFileSync::syncMarked()) {
        allWritten = false;
        appendError(errorText, QStringLiteral("a client file could not be synced to the disk"));
    }
    {
        std::lock_guard guard(m_mutex);
        m_compacting.clear();
        // Counts that could not reach their archive wait in front of those that came since.
        for (auto& [archivePath, days] : failed) {
            auto& waiting = m_pending[archivePath];
            waiting.insert(waiting.begin(), std::make_move_iterator(days.begin()), std::make_move_iterator(days.end()));
        }
        if (!m_pending.empty())
            m_firstWaiting = std::chrono::steady_clock::now();
        if (!allWritten) {
            m_retryAfter = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            return false;
        }
        // Every count of the closed segments is in a synced archive now.
        for (const QString& path : sealed) {
            ::unlink(QFile::encodeName(path).constData());
            m_closedSegments.removeAll(path);
        }
    }
    pelm::syncFolder(m_folder);
    return true;
}

void CountJournal::attach(const WriterFactory& factory)
{
    // A store the program never frees (or frees after its application object) would leave the counts of
    // the last seconds to the next start's replay: the application's end brings them into the archives.
    static std::once_flag atExit;
    if (QCoreApplication::instance())
        std::call_once(atExit, [] { qAddPostRoutine(&CountJournal::compactAllAtExit); });
    std::lock_guard guard(m_mutex);
    if (m_users++ > 0)
        return;
    m_factory = factory;
    m_stop = false;
    m_thread = std::thread([this] { backgroundLoop(); });
}

void CountJournal::compactAllAtExit()
{
    for (const auto& journal : opened()) {
        WriterFactory factory;
        {
            std::lock_guard guard(journal->m_mutex);
            journal->m_stop = true;
            factory = journal->m_factory;
        }
        journal->m_wake.notify_all();
        if (journal->m_thread.joinable())
            journal->m_thread.join();
        if (factory && journal->hasPending()) {
            QString ignored;
            journal->compact(factory(), ignored);
        }
    }
    QString ignored;
    FileHandler::FlushHeldClientValues(ignored);
}

void CountJournal::detach(const ArchiveWriter& writer)
{
    {
        std::lock_guard guard(m_mutex);
        if (m_users == 0 || --m_users > 0)
            return;
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    QString ignored;
    compact(writer, ignored);
}

void CountJournal::backgroundLoop()
{
    ArchiveWriter writer;
    std::unique_lock guard(m_mutex);
    while (!m_stop) {
        if (m_pending.empty() && m_closedSegments.isEmpty()) {
            m_wake.wait(guard);
            continue;
        }
        const auto delay = std::chrono::milliseconds(compactionDelayMs().load());
        const auto due = std::max(m_firstWaiting + delay, m_retryAfter);
        if (std::chrono::steady_clock::now() < due) {
            m_wake.wait_until(guard, due);
            continue;
        }
        guard.unlock();
        if (!writer)
            writer = m_factory();
        // The client values held since are written with the counts, and synced with them.
        QString ignored;
        FileHandler::FlushHeldClientValues(ignored, false);
        compact(writer, ignored);
        pelm::DeferredFileSync::syncMarked();
        guard.lock();
    }
}
