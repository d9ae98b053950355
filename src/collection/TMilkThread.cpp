#include "collection/TMilkThread.h"

#include "collection/BC11Class.h"
#include "core/NameTables.h"
#include "platform/Clock.h"
#include "platform/ComInit.h"
#include "platform/EventPump.h"
#include "platform/OpenUploads.h"
#include "platform/Paths.h"
#include "storagefactory/StorageFactory.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <exception>

namespace {

constexpr int ImportSource = 701;
constexpr int ImportCode = 1092;

void sleepMs(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

// How long the uploads of the found files may still need: the settle time less the age of the newest file.
// A file that the FTP server is still receiving, or whose time lies ahead of the clock, gets the whole
// settle time; files all written longer ago than that need none. A file that grows while it is read is
// caught later all the same: it is not archived or deleted once it differs from what was read.
int settleNeededMs(const QStringList& files, int settleMs)
{
    if (settleMs <= 0)
        return 0;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    qint64 needed = 0;
    for (const QString& file : files) {
        if (pelm::OpenUploads::contains(file))
            return settleMs;
        const QFileInfo info(file);
        if (!info.exists())
            continue;
        const qint64 age = nowMs - info.lastModified().toMSecsSinceEpoch();
        if (age < 0)
            return settleMs;
        needed = std::max<qint64>(needed, settleMs - age);
    }
    return int(needed);
}

// The folders that may hold count files: where the FTP server stored uploads (its root first) and the folder
// of every registered counter, each once however it is written. A count file waits wherever the server put
// it, also in a root it served before the operator chose another, or in a folder the counters were scanned
// from.
QStringList countFoldersOf(const QStringList& uploadFolders, const BC11ItemList& directions)
{
    QStringList folders;
    QStringList seen;
    const auto add = [&](const QString& folder) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return;
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (seen.contains(canonical))
            return;
        seen.append(canonical);
        folders.append(pelm::includeTrailingDelimiter(folder));
    };
    for (const QString& folder : uploadFolders)
        add(pelm::toLocalPath(folder));
    for (const auto& direction : directions) {
        if (!direction->FileName.isEmpty())
            add(pelm::folderOf(pelm::toLocalPath(direction->FileName)));
    }
    return folders;
}

} // namespace

TMilkThread::TMilkThread(int kind, int option, QObject* progressBar, bool post, qint64 value, TMilkWaits waits,
    EventHandler onEvent, QStringList uploadFolders)
    : Kind(kind)
    , Option(option)
    , Post(post)
    , Value(value)
    , m_progressBar(progressBar)
    , m_waits(waits)
    , m_uploadFolders(std::move(uploadFolders))
    , m_onEvent(std::move(onEvent))
{
    m_hasHandler = bool(m_onEvent);
    m_hasProgressBar = progressBar != nullptr;
    QString ignored;
    Storage = StorageFactory::CreateFromSettings(
        pelm::programFolder(), ApplicationType::PelmView, StorageFactory::NoStorage, HandlerKind, ignored);
    start();
}

TMilkThread::~TMilkThread()
{
    // The pass may be blocked in a call onto the GUI thread: on that thread keep its events running.
    if (pelm::isGuiThread()) {
        while (!wait(50))
            pelm::processMessages();
    } else {
        wait();
    }
}

void TMilkThread::SetOnEvent(EventHandler handler)
{
    m_onEvent = std::move(handler);
    m_hasHandler = bool(m_onEvent);
}

bool TMilkThread::WaitPumping(int timeoutMs)
{
    return pelm::waitPumping([this] { return isFinished(); }, timeoutMs, 20);
}

void TMilkThread::run()
{
    m_threadId = QThread::currentThreadId();
    Execute();
}

void TMilkThread::Execute()
{
    PassResult = false;
    pelm::ComScope com;
    try {
        if (Kind == DizuruzKind)
            PassResult = LoadDizuruzFiles();
    } catch (const std::exception&) {
        // The pass ends; its engine was freed on the way out.
    }
}

bool TMilkThread::LoadDizuruzFiles()
{
    BC11Class engine;
    if (engine.Directions.empty())
        return false;
    engine.BatchPass = true;

    const QStringList folders = countFoldersOf(m_uploadFolders, engine.Directions);
    QStringList files;
    QString errorText;

    QElapsedTimer searching;
    searching.start();
    while (!m_stopRequested) {
        for (const QString& folder : folders)
            engine.FindFiles(
                files, folder, QStringLiteral("*"), QStringLiteral("*"), pelm::DateTime(1.0), pelm::today(), errorText);
        if (!files.isEmpty())
            break;
        sleepMs(m_waits.StepMs);
        if (searching.elapsed() >= m_waits.SearchMs)
            break;
    }

    bool result = files.isEmpty();
    if (!files.isEmpty()) {
        // Uploads in progress get time to end; the list is not searched again.
        const int settleMs = settleNeededMs(files, m_waits.SettleMs);
        QElapsedTimer settling;
        settling.start();
        while (!m_stopRequested && settling.elapsed() < settleMs)
            sleepMs(std::min<int>(m_waits.StepMs, int(settleMs - settling.elapsed())));
    }
    // Stopped before any file was read: every count file stays where it is for the next pass.
    if (m_stopRequested)
        return false;

    const int total = int(files.size());
    ShowProgress(0, total);
    for (auto& direction : engine.Directions)
        direction->ClearCounts();
    for (const QString& file : files)
        engine.ParseFile(file, errorText);
    // New counters are in the settings file before any of their counts is stored.
    engine.SaveRegistrations();
    for (auto& direction : engine.Directions) {
        if (direction->PendingCounts.empty())
            continue;
        engine.ProcessDevice(*direction, true, 100, errorText);
        direction->ClearCounts();
        result = true;
    }
    // The counts of every queued file are in the store and on the disk: the files go into their archives.
    engine.ArchiveQueuedFiles(errorText);
    ShowProgress(total, total);

    if (m_hasHandler)
        PostEvent(1, ImportSource, ImportCode,
            QStringLiteral("Dizuruz load count: ") + QString::number(total) + QStringLiteral("| "),
            QStringLiteral("0"));
    return result;
}

void TMilkThread::ShowProgress(int position, int total)
{
    if (m_hasProgressBar) {
        // The guarded pointer is read on the GUI thread, where the bar lives and may be destroyed.
        pelm::runOnGuiThreadBlocking([this, position, total] {
            if (m_progressBar) {
                m_progressBar->setProperty("maximum", total);
                m_progressBar->setProperty("value", position);
            }
        });
    }
    if (m_hasHandler)
        PostEvent(0, ImportSource, ImportCode,
            QString::number(position) + QStringLiteral("|/%i") + QString::number(total), QStringLiteral("0"));
}

void TMilkThread::PostEvent(int level, int source, int code, const QString& message, const QString& clientText)
{
    m_pendingEvent.Level = level;
    m_pendingEvent.Source = source;
    m_pendingEvent.Code = code;
    m_pendingEvent.Message = message;
    m_pendingEvent.ClientText = clientText;
    pelm::runOnGuiThreadBlocking([this] { DoEvent(); });
}

void TMilkThread::DoEvent()
{
    if (m_onEvent)
        m_onEvent(*this, m_threadId, m_pendingEvent);
}
