/*
 * Turns a sensor's JSON count event into one increment of a counter direction's real-time totals.
 * ProcessMessage bounds the payload, reads each member through memberText and timePart, derives
 * the counting line with CountingLine, then either counts at once against ClientFiles (file mode)
 * or posts a job to the DatabaseWorkQueue (database mode). That job loads the counters through
 * RefreshFromDatabase if they are missing, finds the device with FindAuthorisedDevice, shifts the
 * receive time into the device's zone and calls the store. The job's results reach the making
 * thread through answerOnMakingThread, which queues them onto m_answers. Reloads also go through
 * the queue via PostReload: Refresh blocks on a condition variable for the result, while
 * BeginRefresh returns at once and reports through OnRefreshed. Once FinishDatabaseWork sets
 * m_finishing, answers are no longer queued to the making thread, and failed stores are counted
 * for the exit instead.
 */
#include "collection/OptexAioMqttHandlerClass.h"

#include "collection/BC11Class.h"
#include "collection/DatabaseWorkQueue.h"
#include "core/InternationalTimeController.h"
#include "core/NameTables.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "sitemodel/DBConfigurationClass.h"
#include "sqlstore/DatabaseHandler.h"
#include "storage/FileHandler.h"
#include "storage/GlobalSettings.h"
#include "storage/IDataHandler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QObject>
#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// A member's value as text: a JSON string without its double quotes, a number as written. Any other kind
// of value is not something a sensor sends; the answer is then empty and why says so.
std::optional<QString> memberText(const QJsonObject& event, const QString& name, QString& why)
{
    const QJsonValue value = event.value(name);
    QString text;
    switch (value.type()) {
    // A missing member is not a refusal: it comes back as empty text. For example, an event
    // without "inside" gets an empty inside, and CountingLine then answers 0.
    case QJsonValue::Undefined:
        return QString();
    case QJsonValue::String:
        text = value.toString();
        // Every double quote is removed, inner ones too: the text "A"B becomes AB.
        text.remove(QLatin1Char('"'));
        break;
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers below 1e15 are written without a fraction, so 1234.0 becomes "1234" and
        // fits qint64. Any other number keeps 15 significant digits, so 1.5 stays "1.5".
        if (std::trunc(number) == number && std::fabs(number) < 1e15)
            text = QString::number(qint64(number));
        else
            text = QString::number(number, 'g', 15);
        break;
    }
    // Booleans, null, arrays and objects all land here.
    default:
        why = QStringLiteral("Count event refused: member \"%1\" is neither a text nor a number").arg(name);
        return std::nullopt;
    }
    // The length is checked on the text after quotes are removed or the number is formatted, not
    // on the raw JSON.
    if (text.size() > OptexAioMqttHandlerClass::MaxMemberLength) {
        why = QStringLiteral("Count event refused: member \"%1\" is longer than %2 characters")
                  .arg(name)
                  .arg(OptexAioMqttHandlerClass::MaxMemberLength);
        return std::nullopt;
    }
    return text;
}

// A part of the time text as a decimal whole number; an empty or non-digit part is not one.
std::optional<int> timePart(const QString& time, int position, int length, QString& why)
{
    // Positions are 1-based, hence the -1. A part that runs past the end of the text comes back
    // shorter or empty.
    const QString part = time.mid(position - 1, length);
    // Only ASCII digits pass, so a sign or a space fails and toInt below cannot fail. A part
    // shorter than length, such as a lone "7" at the end of a cut text, still passes.
    bool digits = !part.isEmpty();
    for (const QChar c : part)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits) {
        why = QStringLiteral("'%1' is not a valid integer value").arg(part);
        return std::nullopt;
    }
    return part.toInt();
}

// One table row: the set of area-type letters it applies to, an unordered pair of zone letters,
// and the IN line number. OUT is always the next number.
struct LinePair {
    const char* areaTypes;
    char first;
    char second;
    int inLine;
};

} // namespace

// The site model is built in every mode. The answer object and the work queue exist only in
// database mode, and every unguarded use of m_work is reached only from database-mode paths.
OptexAioMqttHandlerClass::OptexAioMqttHandlerClass(int mode, IDataHandler* storage)
    : Mode(mode)
    , Storage(storage)
    , SiteModel(std::make_unique<DBConfigurationClass>(pelm::programFolder()))
{
    if (Mode == DatabaseMode) {
        // Made on the constructing thread, so functors queued to it run in that thread's event
        // loop.
        m_answers = std::make_unique<QObject>();
        m_work = std::make_unique<DatabaseWorkQueue>(MaxWaitingEvents);
    }
}

OptexAioMqttHandlerClass::~OptexAioMqttHandlerClass()
{
    // The worker uses the site model, the lists and the store: it ends before they go.
    StopDatabaseWork();
    ClearAuthorisedDevices();
    ClearClientFiles();
}

// Answers 0 when there is no worker, as in file mode.
int OptexAioMqttHandlerClass::StopDatabaseWork() { return m_work ? m_work->Stop() : 0; }

OptexAioMqttHandlerClass::DatabaseWorkEnd OptexAioMqttHandlerClass::FinishDatabaseWork(
    int answerMs, int totalMs, int graceMs)
{
    DatabaseWorkEnd end;
    if (!m_work)
        return end;
    // Set before Finish, so jobs that complete during Finish count their failures here instead of
    // queuing answers nobody will serve.
    m_finishing = true;
    const DatabaseWorkQueue::Finished finished
        = m_work->Finish(answerMs, totalMs, graceMs, [this] { CancelDatabaseCalls(); });
    // Only the Failed outcomes reported during finishing are added. Refused events are not counted
    // here.
    end.notStored = finished.dropped + m_failedWhileFinishing.load();
    end.leftBehind = finished.leftBehind;
    return end;
}

void OptexAioMqttHandlerClass::CancelDatabaseCalls()
{
    // Both connections allow a cancel from another thread; a call that is not running is not touched.
    SiteModel->Connection.cancel();
    // Only a database store has connections to cancel. For any other store, only the site model's
    // call is cancelled.
    if (auto* database = dynamic_cast<DatabaseHandler*>(Storage)) {
        database->MainConnection.cancel();
        database->MirrorConnection.cancel();
    }
}

bool OptexAioMqttHandlerClass::WaitDatabaseIdle(int timeoutMs) { return !m_work || m_work->WaitIdle(timeoutMs); }

void OptexAioMqttHandlerClass::SetMaxWaitingEvents(int count)
{
    if (m_work)
        m_work->SetBound(count);
}

void OptexAioMqttHandlerClass::SetRetryPauses(int firstMs, int longestMs)
{
    if (m_work)
        m_work->SetRetryPauses(firstMs, longestMs);
}

void OptexAioMqttHandlerClass::Notice(const QString& text)
{
    // Notices produced during the exit are dropped.
    if (m_finishing)
        return;
    answerOnMakingThread([this, text] {
        if (OnNotice)
            OnNotice(this, text);
    });
}

void OptexAioMqttHandlerClass::ReportStored(CountOutcome outcome, const QString& text)
{
    // Refused and Failed both reach OnStored as not stored; the text tells them apart.
    const bool stored = outcome == CountOutcome::Stored;
    // At the exit nobody serves the making thread's events any more: the exit counts what the store did not take.
    if (m_finishing) {
        if (outcome == CountOutcome::Failed)
            ++m_failedWhileFinishing;
        return;
    }
    answerOnMakingThread([this, stored, text] {
        if (OnStored)
            OnStored(this, stored, text);
    });
}

void OptexAioMqttHandlerClass::answerOnMakingThread(std::function<void()> answer)
{
    // Queued to an object of the making thread: an answer still on its way when the handler goes is dropped with
    // that object.
    QMetaObject::invokeMethod(m_answers.get(), std::move(answer), Qt::QueuedConnection);
}

void OptexAioMqttHandlerClass::ClearAuthorisedDevices()
{
    // Null entries are skipped; every remaining client has its devices cleared before the list
    // itself is emptied.
    for (auto& client : AuthorisedDevices) {
        if (client)
            client->ClearDevices();
    }
    AuthorisedDevices.clear();
}

void OptexAioMqttHandlerClass::ClearClientFiles()
{
    for (PhysicalDeviceClientFileClass& record : ClientFiles)
        record.ClearDevices();
    ClientFiles.clear();
}

bool OptexAioMqttHandlerClass::Refresh(QString& errorText)
{
    ClearClientFiles();
    // In database mode the list belongs to the worker, so RefreshFromDatabase clears it there;
    // ClientFiles is cleared here in every mode.
    if (Mode == DatabaseMode)
        return RefreshOnWorker(errorText);
    ClearAuthorisedDevices();
    if (Mode == FileMode && Storage)
        return Storage->LoadClients(ClientFiles) > 0;
    // Modes other than file and database always answer false, leaving errorText untouched.
    return false;
}

bool OptexAioMqttHandlerClass::PostReload(
    const QString& errorText, std::function<void(bool loaded, const QString& text)> done)
{
    // The given errorText is copied into the job and is the starting text passed to
    // RefreshFromDatabase.
    return m_work->PostAlways([this, errorText, done = std::move(done)] {
        QString text = errorText;
        const bool loaded = RefreshFromDatabase(text);
        done(loaded, text);
    });
}

void OptexAioMqttHandlerClass::BeginRefresh()
{
    ClearClientFiles();
    if (Mode != DatabaseMode)
        return;
    // This callback runs on the worker. It checks m_finishing there, because during the exit
    // nothing serves the making thread.
    const bool posted = PostReload(QString(), [this](bool loaded, const QString& text) {
        if (m_finishing)
            return;
        answerOnMakingThread([this, loaded, text] {
            if (OnRefreshed)
                OnRefreshed(this, loaded, text);
        });
    });
    // A post refused by a stopped queue is reported at once, on the calling thread, inside this
    // call.
    if (!posted && OnRefreshed)
        OnRefreshed(this, false, QStringLiteral("Failed to setup DBConfigurationClass. The program is ending."));
}

bool OptexAioMqttHandlerClass::RefreshOnWorker(QString& errorText)
{
    // Shared between this thread and the worker's callback, so the state lives as long as either
    // side still uses it.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable doneChanged;
        bool done = false;
        bool loaded = false;
        QString text;
    };
    auto outcome = std::make_shared<Outcome>();
    const bool posted = PostReload(errorText, [outcome](bool loaded, const QString& text) {
        std::lock_guard lock(outcome->mutex);
        outcome->loaded = loaded;
        outcome->text = text;
        outcome->done = true;
        outcome->doneChanged.notify_all();
    });
    if (!posted) {
        errorText = QStringLiteral("Failed to setup DBConfigurationClass. The program is ending.");
        return false;
    }
    // A plain wait: no event is served meanwhile, so nothing can reload or stop the handler under it. The reload
    // ends within its time-outs.
    std::unique_lock lock(outcome->mutex);
    // The predicate covers both a spurious wake and a callback that finished before the wait
    // began.
    outcome->doneChanged.wait(lock, [&] { return outcome->done; });
    errorText = outcome->text;
    return outcome->loaded;
}

bool OptexAioMqttHandlerClass::RefreshFromDatabase(QString& errorText)
{
    ClearAuthorisedDevices();
    // A list that failed to load counts nothing: until a load succeeds, each event reads it again before it is
    // counted (EnsureCountersLoaded).
    m_countersMissing = true;
    QString connectionString;
    // readDatabaseSetting may throw; an empty connection string then makes Load fail.
    try {
        connectionString = pelm::readDatabaseSetting(pelm::programFolder(), QStringLiteral("ConnectionString"));
    } catch (...) {
        // An unreadable settings file names no database; the load below then fails and says so.
    }
    if (!SiteModel->Load(connectionString, false, 0, errorText)) {
        errorText = QStringLiteral("Failed to setup DBConfigurationClass. ") + errorText;
        return false;
    }
    // The read's text on success is its answer code ("0 "), which is no reason: the caller shows any text it gets.
    QString readText = errorText;
    // Any nonzero answer counts as failure, and the read's own text becomes the reason.
    if (SiteModel->ReadPhysicalDevicesAuthorisation(AuthorisedDevices, readText) != 0) {
        errorText = QStringLiteral("Failed to ReadPhysicalDevicesAuthorisation. ") + readText;
        return false;
    }
    FilterAuthorisedDevices(AuthorisedDevices);
    // Cleared only after filtering, so a failed load keeps events waiting through
    // EnsureCountersLoaded.
    m_countersMissing = false;
    return true;
}

void OptexAioMqttHandlerClass::FilterAuthorisedDevices(DBPhysicalDevicesAuthorisedList& clients)
{
    try {
        // Only the registered directions are wanted: no store is built for them.
        BC11Class directions(nullptr, 0);
        for (auto& client : clients) {
            if (!client)
                continue;
            // Clients of other types become null here and are all removed by the single erase
            // below.
            if (client->ClientType != ClientType::OptexAIO) {
                client.reset();
                continue;
            }
            for (auto& device : client->Devices) {
                // Ids are compared upper-cased. The first direction with matching ids gives the
                // columns, and a device with no match keeps the columns it had.
                const QString siteId = pelm::upperFull(device->SiteID);
                const QString deviceId = pelm::upperFull(device->DeviceID);
                for (const auto& direction : directions.Directions) {
                    if (pelm::upperFull(direction->PelmSiteID) == siteId
                        && pelm::upperFull(direction->PelmDeviceID) == deviceId) {
                        device->InColumn = direction->BC11InCol;
                        device->OutColumn = direction->BC11OutCol;
                        break;
                    }
                }
            }
        }
    } catch (const std::exception&) {
        // What was filtered stays; the rest is removed below all the same.
    }
    // Removes the clients reset above and any null entries the read put in; this runs even after
    // an exception.
    clients.erase(std::remove(clients.begin(), clients.end(), nullptr), clients.end());
}

bool OptexAioMqttHandlerClass::FindAuthorisedDevice(
    const QString& serial, int line, int& deviceKey, int& zoneIndex, double& dayResetTime, QString& errorText) const
{
    bool notAuthorised = false;
    for (const auto& client : AuthorisedDevices) {
        // Serials are compared exactly, so case matters.
        if (client->ClientSerialNumber != serial)
            continue;
        // An unauthorised client with the serial is passed over and the search goes on. The first
        // authorised one ends it at the break below, whether or not it owns the line.
        if (!client->ClientAuthorised) {
            notAuthorised = true;
            continue;
        }
        for (const auto& device : client->Devices) {
            if (device->InColumn != line && device->OutColumn != line)
                continue;
            deviceKey = device->DeviceKey;
            bool isNumber = false;
            // A time zone like "5" gives index 5; an empty or non-numeric zone gives -1, which
            // keeps local time.
            const int index = device->Timezone.toInt(&isNumber, 10);
            zoneIndex = isNumber ? index : -1;
            dayResetTime = device->DayTotalResetTime;
            return true;
        }
        break;
    }
    // The "not authorised" text is chosen whenever an unauthorised client with the serial was
    // passed, even when an authorised client was found later without the line.
    if (notAuthorised)
        errorText = QStringLiteral("Device not authorised. ") + serial;
    else
        errorText = QStringLiteral("Could not find a device with serial number ") + serial + QStringLiteral(" from ")
            + QString::number(AuthorisedDevices.size()) + QStringLiteral(" counters.");
    return false;
}

bool OptexAioMqttHandlerClass::QueueDatabaseCount(const QString& serial, int line, int in, int out, QString& errorText)
{
    // The device's time is the time the event came, whenever the worker gets to it. The zone service is made
    // here, on the making thread; the worker only reads it.
    const pelm::InternationalTimeController* zones
        = pelm::InternationalTimeController::GetInstance(pelm::programFolder());
    // Both receive times are taken now and captured by the job, so an event retried after an
    // outage still counts at the time it arrived.
    const pelm::DateTime receivedLocal = pelm::now();
    const pelm::DateTime receivedUtc = zones->NowUtc();
    // Returning TryAgain keeps the job queued for a retry; Done (including refusals and failures)
    // ends it.
    const bool posted = m_work->PostRetrying([this, serial, line, in, out, receivedLocal, receivedUtc, zones] {
        if (!EnsureCountersLoaded())
            return DatabaseWorkQueue::JobResult::TryAgain;
        QString text;
        const CountOutcome outcome
            = CountInDatabaseMode(serial, line, in, out, receivedLocal, receivedUtc, zones, text);
        if (outcome == CountOutcome::NotReached) {
            // The flag makes the notices fire once per outage. The first NotReached sets it, and
            // the first reachable outcome afterwards clears it and logs how many events are still
            // waiting.
            if (!m_databaseAway) {
                m_databaseAway = true;
                Notice(
                    QStringLiteral("The database cannot be reached: count events wait and are tried again. ") + text);
            }
            return DatabaseWorkQueue::JobResult::TryAgain;
        }
        if (m_databaseAway) {
            m_databaseAway = false;
            Notice(
                QStringLiteral("The database answers again: %1 count event(s) waited for it.").arg(m_work->Waiting()));
        }
        ReportStored(outcome, text);
        return DatabaseWorkQueue::JobResult::Done;
    });
    if (!posted) {
        // A post is refused either because the queue is stopped or because the number of waiting
        // events has reached its bound.
        errorText = m_work->Stopped()
            ? QStringLiteral("Count event refused: the program is ending")
            : QStringLiteral("Count event refused: %1 count events already wait for the database").arg(m_work->Bound());
        return false;
    }
    return true;
}

bool OptexAioMqttHandlerClass::EnsureCountersLoaded()
{
    if (!m_countersMissing)
        return true;
    QString text;
    if (!RefreshFromDatabase(text))
        return false;
    // Called only after the database has answered with a full load.
    m_work->NoteAnswer();
    Notice(QStringLiteral("The counters of the count events are loaded: %1 counter(s).").arg(AuthorisedDevices.size()));
    return true;
}

OptexAioMqttHandlerClass::CountOutcome OptexAioMqttHandlerClass::CountInDatabaseMode(const QString& serial, int line,
    int in, int out, const pelm::DateTime& receivedLocal, const pelm::DateTime& receivedUtc,
    const pelm::InternationalTimeController* zones, QString& errorText)
{
    int deviceKey = 0;
    int zoneIndex = -1;
    double resetTimeOfDay = 0.0;
    if (!FindAuthorisedDevice(serial, line, deviceKey, zoneIndex, resetTimeOfDay, errorText))
        return CountOutcome::Refused;
    if (!Storage) {
        errorText = QStringLiteral("Count event refused: no store to count in");
        return CountOutcome::Refused;
    }
    // Reached, for example, by direction "in": CountingLine upper-cases it and may find a line,
    // but in and out are both 0 here, so the event is refused.
    if (in != 1 && out != 1) {
        errorText = QStringLiteral("Count event refused: the direction is neither IN nor OUT");
        return CountOutcome::Refused;
    }
    // The device's day starts again at its reset time of day, in its own zone when it has one.
    pelm::DateTime updateTime = receivedLocal;
    if (zoneIndex >= 0)
        updateTime = zones->ZoneTime(zoneIndex, receivedLocal, receivedUtc);
    // The reset moment is the update day's date part plus only the time part of the reset value.
    // For example, date part D with a reset time part of 0.25 gives D + 0.25, whatever date the
    // stored reset value carries.
    const double dayResetTime = updateTime.datePart().value() + pelm::DateTime(resetTimeOfDay).timePart().value();
    auto* database = dynamic_cast<DatabaseHandler*>(Storage);
    // A store other than a database gets one plain call; it cannot answer NotReached, so the event
    // is never retried.
    if (!database) {
        return Storage->IncrementRealTimeCounts(deviceKey, in, out, updateTime.value(), dayResetTime, errorText)
            ? CountOutcome::Stored
            : CountOutcome::Failed;
    }
    // The link is made sure of first, so that a failure there (no connection could be opened) is told apart from
    // a failed call, which may have counted the event on the server and is never made again.
    if (!database->EnsureConnected(errorText))
        return CountOutcome::NotReached;
    // Called only after the connection has been confirmed.
    m_work->NoteAnswer();
    return database->IncrementRealTimeCountsConnected(deviceKey, in, out, updateTime.value(), dayResetTime, errorText)
        ? CountOutcome::Stored
        : CountOutcome::Failed;
}

int OptexAioMqttHandlerClass::CountingLine(
    const QString& areaType, const QString& inside, const QString& outside, const QString& direction)
{
    const QString area = pelm::upperAscii(areaType);
    const QString in = pelm::upperAscii(inside);
    const QString out = pelm::upperAscii(outside);
    const QString dir = pelm::upperAscii(direction);
    // Each of the three values must be exactly one character; empty or longer values give 0.
    if (area.size() != 1 || in.size() != 1 || out.size() != 1)
        return 0;
    int offset = 0;
    if (dir == QLatin1String("IN"))
        offset = 0;
    else if (dir == QLatin1String("OUT"))
        offset = 1;
    else
        return 0;

    const char areaLetter = area.at(0).toLatin1();
    if (areaLetter != 0 && std::strchr("NID", areaLetter))
        return 1 + offset;

    // Worked case: area "s", inside "l", outside "a", direction "out" are upper-cased to S, L, A,
    // OUT, giving offset 1. The row S with A and L matches in reverse order, so the answer is 3 +
    // 1 = 4.
    static constexpr std::array<LinePair, 10> pairs { {
        { "ERL", 'B', 'L', 1 },
        { "ERL", 'B', 'R', 3 },
        { "ERL", 'L', 'R', 5 },
        { "S", 'A', 'B', 1 },
        { "S", 'A', 'L', 3 },
        { "S", 'B', 'L', 5 },
        { "T", 'A', 'B', 1 },
        { "T", 'A', 'L', 3 },
        { "T", 'A', 'R', 5 },
        { "T", 'L', 'R', 7 },
    } };
    // toLatin1 yields 0 for a character outside Latin-1, and such a character is refused below.
    const char a = in.at(0).toLatin1();
    const char b = out.at(0).toLatin1();
    if (areaLetter == 0 || a == 0 || b == 0)
        return 0;
    for (const LinePair& pair : pairs) {
        if (!std::strchr(pair.areaTypes, areaLetter))
            continue;
        if ((a == pair.first && b == pair.second) || (a == pair.second && b == pair.first))
            return pair.inLine + offset;
    }
    return 0;
}

bool OptexAioMqttHandlerClass::ProcessMessage(const QString& payload, QString& errorText)
{
    try {
        // The bound is in UTF-16 characters, checked before the UTF-8 conversion and before
        // parsing.
        if (payload.size() > MaxPayloadLength) {
            errorText = QStringLiteral("Count event refused: %1 characters, more than %2")
                            .arg(payload.size())
                            .arg(MaxPayloadLength);
            return false;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &parseError);
        // Arrays and scalar documents are refused along with malformed text.
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            errorText = QStringLiteral("Count event refused: not a JSON object");
            return false;
        }
        const QJsonObject event = document.object();

        QString why;
        const auto serial = memberText(event, QStringLiteral("serialid"), why);
        // The time is read only when the serial was read, so why keeps the first failure.
        const auto time = serial ? memberText(event, QStringLiteral("time"), why) : std::nullopt;
        if (!serial || !time) {
            errorText = why;
            return false;
        }

        // The time is read as YYYY-MM-DDTHH:MM:SS by position; the separator characters are never
        // checked. Each part is read only if the one before it succeeded, so why names the first
        // bad part.
        const auto year = timePart(*time, 1, 4, why);
        const auto month = year ? timePart(*time, 6, 2, why) : std::nullopt;
        const auto day = month ? timePart(*time, 9, 2, why) : std::nullopt;
        const auto hour = day ? timePart(*time, 12, 2, why) : std::nullopt;
        const auto minute = hour ? timePart(*time, 15, 2, why) : std::nullopt;
        const auto second = minute ? timePart(*time, 18, 2, why) : std::nullopt;
        if (!second) {
            errorText = QStringLiteral("Error processing message ") + payload + QLatin1Char(' ') + why;
            return false;
        }
        // A year of 2000 or earlier is refused before any encoding is attempted.
        if (*year <= 2000) {
            errorText = QStringLiteral("Date has not been set on the Dizuruz");
            return false;
        }
        pelm::DateTime eventTime;
        // The encoding refuses impossible values, such as month 13 or hour 25, that the digit
        // check lets through.
        if (!pelm::DateTime::tryEncodeDateTime(*year, *month, *day, *hour, *minute, *second, 0, eventTime)) {
            errorText = QStringLiteral("Error processing message ") + payload
                + QStringLiteral(" Invalid argument to date encode");
            return false;
        }

        std::array<QString, 6> texts;
        const std::array<const char*, 6> names
            = { "direction", "inside", "outside", "areatype", "productid", "manufacturer" };
        for (size_t i = 0; i < names.size(); ++i) {
            const auto text = memberText(event, QString::fromLatin1(names[i]), why);
            if (!text) {
                errorText = why;
                return false;
            }
            texts[i] = *text;
        }
        // The bindings follow the order of names above.
        const auto& [direction, inside, outside, areaType, productId, manufacturer] = texts;
        if (direction.isEmpty()) {
            errorText = QStringLiteral("Count event refused: no direction");
            return false;
        }

        // OnCounting sees the event before counting starts, even if the count is refused
        // afterwards.
        if (OnCounting) {
            OnCounting(this,
                *serial + QLatin1Char(',') + eventTime.format(QStringLiteral("yyyymmddhhnnss")) + QLatin1Char(',')
                    + direction + QLatin1Char(',') + inside + QLatin1Char(',') + outside + QLatin1Char(',') + areaType
                    + QLatin1Char(',') + productId + QLatin1Char(',') + manufacturer);
        }

        const int line = CountingLine(areaType, inside, outside, direction);
        // Unlike the counting line, the fallback direction is taken only as the sensor spells it.
        const int in = direction == QLatin1String("IN") ? 1 : 0;
        const int out = direction == QLatin1String("OUT") ? 1 : 0;

        // Other modes answer false with errorText untouched.
        if (Mode == DatabaseMode)
            return QueueDatabaseCount(*serial, line, in, out, errorText);
        if (Mode == FileMode)
            return CountInFileMode(*serial, line, in, out, errorText);
        return false;
    } catch (const std::exception& error) {
        errorText = QStringLiteral("Error processing message ") + payload + QLatin1Char(' ')
            + QString::fromLocal8Bit(error.what());
    } catch (...) {
        errorText = QStringLiteral("Error processing message ") + payload;
    }
    return false;
}

bool OptexAioMqttHandlerClass::CountInFileMode(const QString& serial, int line, int in, int out, QString& errorText)
{
    // The registry is loaded on first use. Its error text may then be overwritten by the lookup
    // below.
    if (ClientFiles.empty())
        Refresh(errorText);
    const PhysicalDeviceClientFileClass* client = FindClientFile(serial, errorText);
    if (!client)
        return false;
    if (client->Blacklisted) {
        errorText = QStringLiteral("Device blacklisted. ") + serial;
        return false;
    }

    const FileDeviceClass* device = nullptr;
    if (line >= 1) {
        for (const FileDeviceClass& candidate : client->Devices) {
            if (candidate.InColumn == line) {
                device = &candidate;
                in = 1;
                out = 0;
                break;
            }
            if (candidate.OutColumn == line) {
                device = &candidate;
                in = 0;
                out = 1;
                break;
            }
        }
    }
    if (!device)
        device = &client->Devices.front();
    if (!Storage)
        return false;

    // The ids name the totals file; the registry holds what sensors sent.
    if (!FileHandler::IsSafePathId(device->SiteID) || !FileHandler::IsSafePathId(device->DeviceID)) {
        errorText = QStringLiteral("Count event refused: site id \"%1\" or device id \"%2\" cannot name a file")
                        .arg(device->SiteID, device->DeviceID);
        return false;
    }
    // File mode stamps the count with the time of writing, not the event's own time.
    return WriteToFileStore(device->SiteID, device->DeviceID, in, out, pelm::now().value(), errorText);
}

const PhysicalDeviceClientFileClass* OptexAioMqttHandlerClass::FindClientFile(
    const QString& serial, QString& errorText) const
{
    for (const PhysicalDeviceClientFileClass& record : ClientFiles) {
        if (record.Serial == serial && !record.Devices.empty())
            return &record;
    }
    errorText = QStringLiteral("Could not find a device with serial number ") + serial + QStringLiteral(" from ")
        + QString::number(ClientFiles.size()) + QStringLiteral(" counters.");
    return nullptr;
}

bool OptexAioMqttHandlerClass::WriteToFileStore(
    const QString& siteId, const QString& deviceId, int in, int out, double updateTime, QString& errorText)
{
    bool written = false;
    // A recorder set through SetRealTimeWriter takes precedence. Otherwise only a file store is
    // written to; any other store writes nothing and the event is reported as failed.
    if (m_realTimeWriter) {
        written = m_realTimeWriter(siteId, deviceId, in, out, updateTime);
    } else if (auto* fileStore = dynamic_cast<FileHandler*>(Storage)) {
        written = fileStore->AddRealTimeCounts(siteId, deviceId, in, out, updateTime, 0.0);
    }
    if (!written)
        errorText = QStringLiteral("Failed to write the real-time totals of ") + siteId + QLatin1Char('-') + deviceId;
    return written;
}
