#pragma once

#include "sitemodel/DBPhysicalDevicesAuthorisedClass.h"
#include "storage/PhysicalDeviceClientFileClass.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class DBConfigurationClass;
class DatabaseWorkQueue;
class QObject;

namespace pelm {
class DateTime;
class InternationalTimeController;
}

class IDataHandler;

// Turns the JSON count events of Dizuruz sensors into real-time totals. The program's own MQTT client
// hands it every count event it receives; the handler finds the counter's direction that owns the
// event's counting line and adds one count in or out to that direction's totals of the day.
//
// Mode 1 (file store): the counters are the client registry files of the store, loaded when the MQTT
// client starts. Mode 2 (SQL Server store): the counters are the authorised Dizuruz clients of the
// database, read through the site model when the MQTT client starts; each count goes to the store's
// real-time totals of the device at the time of the device's zone. Any other mode accepts nothing.
//
// In mode 2 the database is reached from one worker thread of the handler's own, strictly in the order the
// events came: a server that is gone or never answers holds each call for its time-outs, and the thread that
// made the handler (the GUI thread, whose event loop serves the FTP server and the MQTT broker) must not wait
// meanwhile. That thread checks each event and takes its receive time; the worker finds the device and counts.
// The site model, AuthorisedDevices and the store are then touched by the worker only; another thread may read
// AuthorisedDevices only while the worker has nothing to do (after Refresh returns, say). Each event's answer
// comes back to the making thread through OnStored, and the outcome of a reload begun by BeginRefresh through
// OnRefreshed.
//
// An event whose call never reached the database (no connection could be opened) is not dropped: it stays first
// and is tried again after a pause that grows (DatabaseWorkQueue), the events behind it waiting in their order, and
// the log hears once that the database is away and once that it answers again. A call that may have run on the
// server is never made again, so no event is counted twice. A counters' list that could not be read is read again
// the same way, before the next event is counted against it. The making thread never waits for the database with its
// event loop running: a handler re-entered from such a loop could reload or stop what is being waited for.
//
// Payloads are sensor input: their size is bounded, every member read is type-checked and a refused event
// leaves a readable reason in the error text. Nothing here throws.
class OptexAioMqttHandlerClass {
public:
    static constexpr int FileMode = 1;
    static constexpr int DatabaseMode = 2;
    // Sensors send a few hundred bytes per event.
    static constexpr int MaxPayloadLength = 64 * 1024;
    // Longer member values are not what a sensor sends.
    static constexpr int MaxMemberLength = 256;

    // Database mode: how many events may wait for the database at once; past it an event is refused.
    static constexpr int MaxWaitingEvents = 10000;

    using CountingCallback = std::function<void(OptexAioMqttHandlerClass* sender, const QString& text)>;
    // Database mode, on the thread that made the handler: whether an event handed to the worker reached the
    // store, and else why.
    using StoredCallback = std::function<void(OptexAioMqttHandlerClass* sender, bool stored, const QString& text)>;
    // Database mode, on the thread that made the handler: the outcome of a reload begun by BeginRefresh.
    using RefreshedCallback = std::function<void(OptexAioMqttHandlerClass* sender, bool loaded, const QString& text)>;
    // Database mode, on the thread that made the handler: a change of the database's state for the log (away, back,
    // the counters loaded after a failure).
    using NoticeCallback = std::function<void(OptexAioMqttHandlerClass* sender, const QString& text)>;
    // Adds in and out to the real-time totals of a counter direction at the given local time; answers
    // whether they were written.
    using RealTimeWriter
        = std::function<bool(const QString& siteId, const QString& deviceId, int in, int out, double updateTime)>;

    // The storage object stays the caller's; it may be absent.
    OptexAioMqttHandlerClass(int mode, IDataHandler* storage);
    ~OptexAioMqttHandlerClass();

    OptexAioMqttHandlerClass(const OptexAioMqttHandlerClass&) = delete;
    OptexAioMqttHandlerClass& operator=(const OptexAioMqttHandlerClass&) = delete;

    // Reloads the counters of the mode; answers whether at least one was loaded (file mode). In database mode the
    // reload runs on the worker after the events already handed to it and this thread waits for it without serving
    // events: the program's own client begins its reloads with BeginRefresh instead.
    bool Refresh(QString& errorText);
    // Database mode: the reload of the counters goes to the worker behind the events already handed to it, and
    // this returns at once. Events handed over afterwards are counted after it, against the new list, in the order
    // they came. The outcome comes through OnRefreshed.
    void BeginRefresh();
    // Handles one count event; answers true when the increment reached the store (file mode) or was handed to
    // the worker (database mode, whose answer comes through OnStored).
    bool ProcessMessage(const QString& payload, QString& errorText);

    // Database mode: drops the events that wait, waits for the call in progress (it ends within its time-out) and
    // ends the worker. Answers how many events were dropped, not stored. Later events are refused.
    int StopDatabaseWork();

    // At a normal exit, database mode: the events that wait are still stored while the database answers, each
    // call within ExitAnswerWaitMs and all of them within ExitTotalWaitMs. Then the call in progress is cancelled
    // and what waits is dropped. Later events are refused.
    static constexpr int ExitAnswerWaitMs = 3000;
    static constexpr int ExitTotalWaitMs = 60000;
    // How long a cancelled call may take to end before the exit goes on without it.
    static constexpr int ExitCancelGraceMs = 1000;
    struct DatabaseWorkEnd {
        int notStored = 0; // dropped, failed or cut off
        bool leftBehind = false; // a call still waits: the handler and its store must not be freed
    };
    DatabaseWorkEnd FinishDatabaseWork(
        int answerMs = ExitAnswerWaitMs, int totalMs = ExitTotalWaitMs, int graceMs = ExitCancelGraceMs);
    // Database mode: waits at most timeoutMs until the worker has nothing left; answers whether it came.
    bool WaitDatabaseIdle(int timeoutMs);
    // Database mode: how many events may wait at once (MaxWaitingEvents unless changed).
    void SetMaxWaitingEvents(int count);
    // Database mode: the pauses before an event or a list that reached no database is tried again.
    void SetRetryPauses(int firstMs, int longestMs);

    // Counting line 1-8 of an event, 0 when the combination names none. Works on upper-cased values.
    static int CountingLine(
        const QString& areaType, const QString& inside, const QString& outside, const QString& direction);

    // Where the increments go; by default the file store's real-time totals. Tests put a recorder here.
    void SetRealTimeWriter(RealTimeWriter writer) { m_realTimeWriter = std::move(writer); }

    int Mode = 0;
    IDataHandler* Storage = nullptr;
    DBPhysicalDevicesAuthorisedList AuthorisedDevices; // database mode: the Dizuruz clients as last loaded
    PhysicalDeviceClientFileList ClientFiles;
    std::unique_ptr<DBConfigurationClass> SiteModel; // over the program folder, in both modes
    CountingCallback OnCounting;
    StoredCallback OnStored;
    RefreshedCallback OnRefreshed;
    NoticeCallback OnNotice;

    // Keeps the Dizuruz clients of the list and gives their devices the counting lines of the registered
    // counter directions; clients of other types leave the list.
    static void FilterAuthorisedDevices(DBPhysicalDevicesAuthorisedList& clients);
    // The first device, of the first authorised client with the serial, that owns the counting line. The
    // zone index is -1 when the device's time zone is not a whole number.
    bool FindAuthorisedDevice(const QString& serial, int line, int& deviceKey, int& zoneIndex, double& dayResetTime,
        QString& errorText) const;

private:
    void ClearAuthorisedDevices();
    void ClearClientFiles();
    // From the worker: AuthorisedDevices anew from the site model; whether it failed stays in m_countersMissing.
    bool RefreshFromDatabase(QString& errorText);
    bool RefreshOnWorker(QString& errorText);
    // Posts the reload ahead of every later event, starting from the error text given; done runs on the worker with
    // its outcome. False after a stop.
    bool PostReload(const QString& errorText, std::function<void(bool loaded, const QString& text)> done);
    // From the exiting thread: asks the store's and the site model's running calls to stop.
    void CancelDatabaseCalls();
    bool QueueDatabaseCount(const QString& serial, int line, int in, int out, QString& errorText);
    enum class CountOutcome {
        Stored,
        Refused, // the event's own content: no counter of it, no direction
        Failed, // the call may have run on the server: never made again
        NotReached, // nothing reached the database: safe to try again
    };
    CountOutcome CountInDatabaseMode(const QString& serial, int line, int in, int out,
        const pelm::DateTime& receivedLocal, const pelm::DateTime& receivedUtc,
        const pelm::InternationalTimeController* zones, QString& errorText);
    // From the worker, before an event is counted: reads the counters again when the last reload failed; false
    // while they still cannot be read.
    bool EnsureCountersLoaded();
    // From the worker: the event's answer to OnStored on the making thread (NotReached never comes here).
    void ReportStored(CountOutcome outcome, const QString& text);
    // From the worker: a line for the log, on the making thread.
    void Notice(const QString& text);
    // From the worker: runs answer on the making thread.
    void answerOnMakingThread(std::function<void()> answer);
    // The first loaded client file with the serial and at least one device.
    const PhysicalDeviceClientFileClass* FindClientFile(const QString& serial, QString& errorText) const;
    bool CountInFileMode(const QString& serial, int line, int in, int out, QString& errorText);
    bool WriteToFileStore(
        const QString& siteId, const QString& deviceId, int in, int out, double updateTime, QString& errorText);

    RealTimeWriter m_realTimeWriter;
    // Database mode: lives on the making thread and receives the worker's answers; gone before the handler.
    std::unique_ptr<QObject> m_answers;
    std::unique_ptr<DatabaseWorkQueue> m_work;
    // Set while the exit finishes the work: answers then go to the exit's count instead of the making thread.
    std::atomic<bool> m_finishing { false };
    std::atomic<int> m_failedWhileFinishing { 0 };
    // The worker's own: the last reload of the counters failed, so events wait until a reload succeeds.
    bool m_countersMissing = false;
    // The worker's own: an event found no database and waits for it.
    bool m_databaseAway = false;
};
