// Ingest of quarter-hour counts: the file store against SQLite on the same counts, in one run.
//
// 50 counters x 30 days x 96 quarter hours = 144,000 counts, sent as one data message per counter and day.
// The file store takes each message through the import sequence (RegisterMessageClient, SetDevices,
// ProcessXMLMessage, SetLastDataStamp); SQLite takes the same message's counts into one table keyed by
// device and start, with the same merge (the larger in and the larger out win; a start stored with
// another end is kept as it is) as an upsert, one transaction per message, WAL, synchronous NORMAL.
//
// Printed: counts per second of both and their ratio, the part of the file store's time spent in
// ProcessXMLMessage, and the time of the last day against the first (growth within a month). SQLite
// with synchronous FULL runs as well: like the file store, it syncs every commit, whereas with NORMAL a
// commit reaches the disk only at the next checkpoint. The file store answers once a message's counts are
// synced into its journal; bringing the journal into the monthly archives at the end is counted in its
// time (archives brought up to date in the background meanwhile run on their own thread).
// PELM_BENCH_COMPACTION_MS sets the background delay (default: the program's).
//
// Usage: ingest_bench [folder]   (the data folders are made in a temporary folder inside it; default:
// the system's temporary folder, so both stores run on the same file system)
#include "StoreBenchSupport.h"
#include "core/DeviceAccessors.h"
#include "core/PelmXMLMessage.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace storebench;

constexpr int Counters = 50;
constexpr int Days = 30;
constexpr int Quarters = 96;

QString siteOf(int counter) { return QStringLiteral("SITE%1").arg(counter / 10); }

// The message the import engine builds for one counter and day.
std::unique_ptr<PelmXMLMessage> buildMessage(int counter, int day)
{
    auto m = std::make_unique<PelmXMLMessage>();
    m->SetHeader(clientIdOf(counter), QStringLiteral("1.0"), QStringLiteral("SER%1").arg(counter), 13,
        QStringLiteral("127.0.0.1"), QString());
    m->AddDevice(siteOf(counter), QStringLiteral("Site"), deviceOf(counter), QStringLiteral("Door"), QString(),
        QString(), QString(), 13, QStringLiteral("SER%1").arg(counter));
    const double start = dayStart(day);
    for (int q = 0; q < Quarters; ++q) {
        const int in = (counter * 7 + day * 3 + q) % 40;
        m->AddCount(siteOf(counter), deviceOf(counter), start + q / 96.0, start + (q + 1) / 96.0, in, in / 2,
            QStringLiteral("0"), 0, 0);
    }
    return m;
}

struct Figures {
    double total = 0; // seconds over all messages
    double store = 0; // of which in ProcessXMLMessage (file store) or the transaction (SQLite)
    double firstDay = 0;
    double lastDay = 0;
    double compaction = 0; // the final compaction, counted in total
    int failures = 0;
};

Figures runFileStore(const QString& root)
{
    Figures f;
    const QString config = root + QStringLiteral("conf/");
    const QString data = root + QStringLiteral("data/");
    QDir().mkpath(config);
    QDir().mkpath(data);
    if (!writeGlobalSettings(config, data)) {
        f.failures = -1;
        return f;
    }
    if (qEnvironmentVariableIsSet("PELM_BENCH_COMPACTION_MS"))
        CountJournal::setCompactionDelay(
            std::chrono::milliseconds(qEnvironmentVariableIntValue("PELM_BENCH_COMPACTION_MS")));
    FileHandler store(config, 0, 14);
    for (int day = 0; day < Days; ++day) {
        Clock::duration dayTime {};
        for (int counter = 0; counter < Counters; ++counter) {
            auto message = buildMessage(counter, day);
            FileDeviceClass device;
            device.SiteID = siteOf(counter);
            device.DeviceID = deviceOf(counter);
            device.DeviceName = QStringLiteral("Door");
            device.SiteName = QStringLiteral("Site");

            const auto begin = Clock::now();
            bool authorised = false, blacklisted = false;
            QString error;
            bool ok = store.RegisterMessageClient(13, QStringLiteral("1.0"), clientIdOf(counter),
                QStringLiteral("SER%1").arg(counter), QStringLiteral("127.0.0.1"), QString(), 0, 0, false, 0,
                authorised, blacklisted, error);
            ok = store.SetDevices(clientIdOf(counter), { device }) && ok;
            int result = 0;
            const auto storeBegin = Clock::now();
            ok = store.ProcessXMLMessage(clientIdOf(counter), *message, result, error) && ok;
            const auto storeEnd = Clock::now();
            ok = store.SetLastDataStamp(clientIdOf(counter), dayStart(day + 1)) && ok;
            const auto end = Clock::now();

            f.store += seconds(storeEnd - storeBegin);
            dayTime += end - begin;
            if (!ok)
                ++f.failures;
        }
        f.total += seconds(dayTime);
        if (day == 0)
            f.firstDay = seconds(dayTime);
        if (day == Days - 1)
            f.lastDay = seconds(dayTime);
    }
    // The store answers once the counts are journaled; bringing the last of them into the archives (and
    // the held client values into their files) is part of its cost.
    const auto begin = Clock::now();
    QString error;
    if (!store.CompactStoredCounts(error))
        ++f.failures;
    f.compaction = seconds(Clock::now() - begin);
    f.total += f.compaction;
    return f;
}

bool exec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", message ? message : "error");
        sqlite3_free(message);
        return false;
    }
    return true;
}

Figures runSqlite(const QString& root, const char* fileName, const char* synchronous)
{
    Figures f;
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(root + QString::fromLatin1(fileName));
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK) {
        f.failures = -1;
        sqlite3_close(db);
        return f;
    }
    sqlite3_stmt* upsert = nullptr;
    const bool ready = exec(db, "PRAGMA journal_mode=WAL") && exec(db, synchronous)
        && exec(db,
            "CREATE TABLE counts (device TEXT NOT NULL, start REAL NOT NULL, finish REAL NOT NULL, "
            "num_in INTEGER NOT NULL, num_out INTEGER NOT NULL, status TEXT, output INTEGER NOT NULL, "
            "inserted REAL NOT NULL, PRIMARY KEY (device, start))")
        && sqlite3_prepare_v2(db,
               "INSERT INTO counts VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7) ON CONFLICT (device, start) DO UPDATE "
               "SET num_in = max(num_in, excluded.num_in), num_out = max(num_out, excluded.num_out) "
               "WHERE finish = excluded.finish",
               -1, &upsert, nullptr)
            == SQLITE_OK;
    if (!ready) {
        f.failures = -1;
        sqlite3_finalize(upsert);
        sqlite3_close(db);
        return f;
    }
    for (int day = 0; day < Days; ++day) {
        Clock::duration dayTime {};
        for (int counter = 0; counter < Counters; ++counter) {
            auto message = buildMessage(counter, day);
            const auto begin = Clock::now();
            bool ok = true;
            try {
                // The same reading of the message as the file store does.
                DeviceCountList counts;
                GetMessageCounts(*message, 0, counts);
                const QByteArray device
                    = (GetMessageSiteID(*message, 0) + QLatin1Char('/') + GetMessageDeviceID(*message, 0)).toUtf8();
                const double inserted = pelm::DateTime::fromQDateTime(QDateTime::currentDateTime()).value();
                ok = exec(db, "BEGIN");
                for (const DeviceCountItemClass& c : counts) {
                    if (!ok)
                        break;
                    const QByteArray status = c.Status.toUtf8();
                    sqlite3_bind_text(upsert, 1, device.constData(), int(device.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_double(upsert, 2, c.StartTime);
                    sqlite3_bind_double(upsert, 3, c.EndTime);
                    sqlite3_bind_int(upsert, 4, c.In);
                    sqlite3_bind_int(upsert, 5, c.Out);
                    sqlite3_bind_text(upsert, 6, status.constData(), int(status.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_double(upsert, 7, inserted);
                    ok = sqlite3_step(upsert) == SQLITE_DONE;
                    sqlite3_reset(upsert);
                }
                ok = exec(db, ok ? "COMMIT" : "ROLLBACK") && ok;
            } catch (const std::exception&) {
                ok = false;
            }
            const auto end = Clock::now();
            dayTime += end - begin;
            if (!ok)
                ++f.failures;
        }
        f.total += seconds(dayTime);
        if (day == 0)
            f.firstDay = seconds(dayTime);
        if (day == Days - 1)
            f.lastDay = seconds(dayTime);
    }
    f.store = f.total;
    sqlite3_finalize(upsert);
    sqlite3_close(db);
    return f;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir dir(pelm::joinPath(base, QStringLiteral("pelm-ingest-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString root = pelm::includeTrailingDelimiter(dir.path());
    // The store's own settings file lives in the program folder; keep it inside the run's folder.
    pelm::setProgramFolder(root);

    constexpr double totalCounts = double(Counters) * Days * Quarters;
    std::printf("ingest: %d counters x %d days x %d quarter hours = %.0f counts, one message per counter and day\n",
        Counters, Days, Quarters, totalCounts);
    std::printf("folder: %s\n\n", qPrintable(root));

    const Figures file = runFileStore(root);
    const Figures sql = runSqlite(root, "counts.db", "PRAGMA synchronous=NORMAL");
    // For reference: SQLite syncing every commit, as the file store syncs every day it saves.
    const Figures full = runSqlite(root, "counts-full.db", "PRAGMA synchronous=FULL");
    if (file.failures < 0 || sql.failures < 0 || full.failures < 0) {
        std::fprintf(stderr, "setup failed\n");
        return 1;
    }

    const double fileRate = totalCounts / file.total;
    const double sqlRate = totalCounts / sql.total;
    std::printf("%-44s %12s %10s %12s %12s %9s\n", "", "counts/s", "seconds", "first day s", "last day s", "failures");
    std::printf("%-44s %12.0f %10.3f %12.4f %12.4f %9d\n", "file store, whole import sequence", fileRate, file.total,
        file.firstDay, file.lastDay, file.failures);
    std::printf("%-44s %12.0f %10.3f\n", "  of which ProcessXMLMessage", totalCounts / file.store, file.store);
    std::printf("%-44s %12s %10.3f\n", "  of which the final compaction", "", file.compaction);
    std::printf("%-44s %12.0f %10.3f %12.4f %12.4f %9d\n", "SQLite (WAL, synchronous NORMAL, upsert)", sqlRate,
        sql.total, sql.firstDay, sql.lastDay, sql.failures);
    std::printf("%-44s %12.0f %10.3f %12.4f %12.4f %9d\n", "SQLite (WAL, synchronous FULL), reference",
        totalCounts / full.total, full.total, full.firstDay, full.lastDay, full.failures);
    std::printf("\nratio file store / SQLite (counts per second): %.2f (ProcessXMLMessage alone: %.2f)\n",
        fileRate / sqlRate, (totalCounts / file.store) / sqlRate);
    std::printf("ratio file store / SQLite synchronous FULL: %.2f\n", fileRate / (totalCounts / full.total));
    std::printf("growth within the month (last day / first day): file store %.2f, SQLite %.2f\n",
        file.lastDay / file.firstDay, sql.lastDay / sql.firstDay);
    return file.failures == 0 && sql.failures == 0 && full.failures == 0 ? 0 : 2;
}
