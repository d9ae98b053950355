#pragma once

#include "storage/IDataHandler.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

// One event of the import pass, with the fields of the FTP server's events.
struct TMilkEvent {
    QString ClientText = QStringLiteral("0");
    QString Message;
    int Code = 1092;
    int Source = 701;
    int Level = 0; // 1 the pass's summary, 0 progress
};

// The waits of a pass: searching for count files until they appear, then letting uploads in progress
// end (only as long as the newest file found is younger than the settle time). The program keeps the
// defaults; tests run them at zero.
struct TMilkWaits {
    int SearchMs = 5000;
    int SettleMs = 5000;
    int StepMs = 100;
};

// One import pass over the Dizuruz count files on a thread of its own: wait until the uploads in the count
// folder have settled, parse every count file with an engine of its own, hand each direction's records to
// the storage and archive the count files. Created running; its owner frees it.
//
// Its events and its progress reach the GUI thread through blocking calls, so the GUI thread must keep
// processing events while it waits for the pass: wait with WaitPumping (never a plain wait). The
// destructor does the same when it runs on the GUI thread.
class TMilkThread final : public QThread {
public:
    using EventHandler = std::function<void(TMilkThread& sender, Qt::HANDLE threadId, const TMilkEvent& event)>;

    static constexpr int DizuruzKind = 30;

    // The progress bar (a QProgressBar or any object with "maximum" and "value") is not owned. The
    // option, the post flag and the value are kept without effect. The pass starts at once.
    // A handler given here sees every event of the pass. The pass looks for count files in the upload folders
    // (where the FTP server stored them) and in the folders of every registered counter.
    TMilkThread(int kind, int option, QObject* progressBar, bool post, qint64 value, TMilkWaits waits = TMilkWaits(),
        EventHandler onEvent = {}, QStringList uploadFolders = {});
    ~TMilkThread() override;

    // The handler of the pass's events, set and called on the GUI thread; an empty handler stops them.
    void SetOnEvent(EventHandler handler);
    // Waits for the pass while processing the GUI thread's events; true when it has ended.
    bool WaitPumping(int timeoutMs);
    // Asks the pass to end at its next safe point: while it still waits for uploads to settle it ends
    // within one wait step, before it has read a file, and leaves every count file for a later pass. A
    // pass that has begun to parse goes on to its end, so no count is ever half stored.
    void RequestStop() { m_stopRequested = true; }
    bool StopRequested() const { return m_stopRequested.load(); }

    int Kind;
    int Option;
    bool Post;
    qint64 Value;
    std::unique_ptr<IDataHandler> Storage;
    int HandlerKind = 0;
    std::atomic<bool> PassResult { false };

    // The import pass for kind 30; true when counts were handed on or nothing waited.
    bool LoadDizuruzFiles();

protected:
    void run() override;

private:
    void Execute();
    void ShowProgress(int position, int total);
    void PostEvent(int level, int source, int code, const QString& message, const QString& clientText);
    void DoEvent();

    QPointer<QObject> m_progressBar;
    bool m_hasProgressBar = false;
    TMilkWaits m_waits;
    QStringList m_uploadFolders;
    EventHandler m_onEvent;
    std::atomic<bool> m_hasHandler { false };
    std::atomic<bool> m_stopRequested { false };
    Qt::HANDLE m_threadId = nullptr;
    TMilkEvent m_pendingEvent;
};
