// Reports of the file store against SQLite on the same counts, in one run; and the live tick.
//
// The counts of the ingest benchmark (50 counters x 30 days x 96 quarter hours = 144,000 counts, March 2024)
// are stored once through the import sequence of the file store, and the same counts go into one SQLite
// table keyed by device and start. All 50 counters are perimeter counters of one site (zones "Z1" and "X",
// so their ins are the site's ins). For the 10-counter site, 40 of them are made internal (zones "Z1" and
// "Z2") through SetDevices; their counts stay where they are and the site's report leaves them out, as the
// SQLite side does through its device table.
//
// Timed: GetReportCounts for the site as day by hour (2024-03-11), week by day (week of Monday 2024-03-11)
// and month by day (March 2024), against the same rows as one GROUP BY in SQLite (joined to the device
// table for the site's perimeter counters). Each is run once to warm up, then the mean of several runs is
// taken. The rows of both are compared cell by cell (ins and outs of every row).
//
// The live tick: 150 more clients are registered (one counter each, at other sites), so 200 clients are
// registered, the 50 site counters get a real-time count of today, and GetRealTimeCounts for the site is
// timed (mean of several ticks).
//
// Usage: report_bench [folder]   (the data folders are made in a temporary folder inside it; default:
// the system's temporary folder)
#include "StoreBenchSupport.h"
#include "core/PelmXMLMessage.h"
#include "core/TemporaryCountClass.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace storebench;

constexpr int Counters = 50;
constexpr int Days = 30;
constexpr int Quarters = 96;
constexpr int Clients = 200;
constexpr int SmallSite = 10;

const QString Site = QStringLiteral("SITE");

QString siteOf(int counter) { return counter < Counters ? Site : QStringLiteral("OTHER%1").arg(counter / 10); }
int inOf(int counter, int day, int q) { return (counter * 7 + day * 3 + q) % 40; }

FileDeviceClass deviceRecord(int counter, bool perimeter)
{
    FileDeviceClass device;
    device.SiteID = siteOf(counter);
    device.DeviceID = deviceOf(counter);
    device.DeviceName = QStringLiteral("Door");
    device.SiteName = QStringLiteral("Site");
    device.PrimaryZone = QStringLiteral("Z1");
    device.SecondaryZone = perimeter ? QStringLiteral("X") : QStringLiteral("Z2");
    return device;
}

// The message the import engine builds for one counter and day.
std::unique_ptr<PelmXMLMessage> buildMessage(int counter, int day)
{
    auto m = std::make_unique<PelmXMLMessage>();
    m->SetHeader(clientIdOf(counter), QStringLiteral("1.0"), QStringLiteral("SER%1").arg(counter), 13,
        QStringLiteral("127.0.0.1"), QString());
    m->AddDevice(siteOf(counter), QStringLiteral("Site"), deviceOf(counter), QStringLiteral("Door"), QString(),
        QStringLiteral("Z1"), QStringLiteral("X"), 13, QStringLiteral("SER%1").arg(counter));
    const double start = dayStart(day);
    for (int q = 0; q < Quarters; ++q) {
        const int in = inOf(counter, day, q);
        m->AddCount(siteOf(counter), deviceOf(counter), start + q / 96.0, start + (q + 1) / 96.0, in, in / 2,
            QStringLiteral("0"), 0, 0);
    }
    return m;
}

bool registerClient(FileHandler& store, int counter, bool perimeter)
{
    bool authorised = false, blacklisted = false;
    QString error;
    bool ok = store.RegisterMessageClient(13, QStringLiteral("1.0"), clientIdOf(counter),
        QStringLiteral("SER%1").arg(counter), QStringLiteral("127.0.0.1"), QString(), 0, 0, false, 0, authorised,
        blacklisted, error);
    return store.SetDevices(clientIdOf(counter), { deviceRecord(counter, perimeter) }) && ok;
}

int storeFileCounts(FileHandler& store)
{
    int failures = 0;
    for (int day = 0; day < Days; ++day) {
        for (int counter = 0; counter < Counters; ++counter) {
            auto message = buildMessage(counter, day);
            bool ok = registerClient(store, counter, true);
            int result = 0;
            QString error;
            ok = store.ProcessXMLMessage(clientIdOf(counter), *message, result, error) && ok;
            ok = store.SetLastDataStamp(clientIdOf(counter), dayStart(day + 1)) && ok;
            if (!ok)
                ++failures;
        }
    }
    return failures;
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

QByteArray sqlDevice(int counter) { return (siteOf(counter) + QLatin1Char('/') + deviceOf(counter)).toUtf8(); }

bool storeSqliteCounts(sqlite3* db)
{
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* device = nullptr;
    bool ok = exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=NORMAL")
        && exec(db,
            "CREATE TABLE counts (device TEXT NOT NULL, start REAL NOT NULL, finish REAL NOT NULL, "
            "num_in INTEGER NOT NULL, num_out INTEGER NOT NULL, status TEXT, output INTEGER NOT NULL, "
            "inserted REAL NOT NULL, PRIMARY KEY (device, start))")
        && exec(db, "CREATE TABLE devices (device TEXT PRIMARY KEY, site TEXT NOT NULL, perimeter INTEGER NOT NULL)")
        && sqlite3_prepare_v2(db, "INSERT INTO counts VALUES (?1, ?2, ?3, ?4, ?5, '0', 0, ?6)", -1, &insert, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db, "INSERT INTO devices VALUES (?1, ?2, 1)", -1, &device, nullptr) == SQLITE_OK
        && exec(db, "BEGIN");
    const double inserted = pelm::DateTime::fromQDateTime(QDateTime::currentDateTime()).value();
    for (int counter = 0; ok && counter < Counters; ++counter) {
        const QByteArray name = sqlDevice(counter);
        const QByteArray site = siteOf(counter).toUtf8();
        sqlite3_bind_text(device, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(device, 2, site.constData(), int(site.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(device) == SQLITE_DONE;
        sqlite3_reset(device);
        for (int day = 0; ok && day < Days; ++day) {
            const double start = dayStart(day);
            for (int q = 0; ok && q < Quarters; ++q) {
                const int in = inOf(counter, day, q);
                sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_double(insert, 2, start + q / 96.0);
                sqlite3_bind_double(insert, 3, start + (q + 1) / 96.0);
                sqlite3_bind_int(insert, 4, in);
                sqlite3_bind_int(insert, 5, in / 2);
                sqlite3_bind_double(insert, 6, inserted);
                ok = sqlite3_step(insert) == SQLITE_DONE;
                sqlite3_reset(insert);
            }
        }
    }
    ok = exec(db, ok ? "COMMIT" : "ROLLBACK") && ok;
    sqlite3_finalize(insert);
    sqlite3_finalize(device);
    return ok;
}

// One report: its period and row kind, and the SQLite bucket of a count (row start as hours or days).
struct ReportKind {
    const char* name;
    double start;
    double end;
    const char* period;
    const char* interval;
    bool hourly;
};

// Row totals keyed by the row's start, in whole hours or days since the date origin.
using RowTotals = std::map<long long, std::pair<long long, long long>>;

long long bucketOf(double time, bool hourly)
{
    // A small margin so that a start a hair below a whole hour or day (from the double sums) falls in it.
    return (long long)std::floor(hourly ? time * 24.0 + 1e-6 : time + 1e-6);
}

bool fileReport(FileHandler& store, const ReportKind& kind, RowTotals& totals)
{
    CountRowList rows;
    QString error;
    const bool ok = store.GetReportCounts(QString(), Site, QString(), QString(), kind.start, kind.end,
        QStringLiteral("S"), QStringLiteral("S"), QString::fromLatin1(kind.period), QString::fromLatin1(kind.interval),
        QStringLiteral("1234567"), 0, 24, 0, 0, 0, 0, rows, error);
    totals.clear();
    for (const auto& row : rows)
        totals[bucketOf(row.StartDateTime, kind.hourly)] = { row.Counts[0][0], row.Counts[0][1] };
    return ok && !rows.empty();
}

bool sqliteReport(sqlite3_stmt* query, const ReportKind& kind, double until, RowTotals& totals)
{
    totals.clear();
    sqlite3_bind_text(query, 1, "SITE", -1, SQLITE_STATIC);
    sqlite3_bind_double(query, 2, kind.start);
    sqlite3_bind_double(query, 3, until);
    sqlite3_bind_int(query, 4, kind.hourly ? 24 : 1);
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW)
        totals[sqlite3_column_int64(query, 0)] = { sqlite3_column_int64(query, 1), sqlite3_column_int64(query, 2) };
    sqlite3_reset(query);
    return rc == SQLITE_DONE && !totals.empty();
}

// The file store's rows include empty rows of the period; SQLite's only rows with counts. Every SQLite
// row must be equal to the file store's, and every other file store row must be empty.
bool sameRows(const RowTotals& file, const RowTotals& sql)
{
    for (const auto& [bucket, values] : file) {
        const auto found = sql.find(bucket);
        const std::pair<long long, long long> expected
            = found == sql.end() ? std::pair<long long, long long> { 0, 0 } : found->second;
        if (values != expected)
            return false;
    }
    for (const auto& [bucket, values] : sql)
        if (!file.count(bucket))
            return false;
    return true;
}

template <typename F> double meanSeconds(int runs, F&& run)
{
    run(); // warm up
    const auto begin = Clock::now();
    for (int i = 0; i < runs; ++i)
        run();
    return seconds(Clock::now() - begin) / runs;
}

struct ReportFigures {
    double file = 0;
    double sql = 0;
    bool ok = false;
    bool same = false;
    size_t rows = 0;
};

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir dir(pelm::joinPath(base, QStringLiteral("pelm-report-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString root = pelm::includeTrailingDelimiter(dir.path());
    // The store's own settings file lives in the program folder; keep it inside the run's folder.
    pelm::setProgramFolder(root);
    const QString config = root + QStringLiteral("conf/");
    const QString data = root + QStringLiteral("data/");
    QDir().mkpath(config);
    QDir().mkpath(data);
    if (!writeGlobalSettings(config, data)) {
        std::fprintf(stderr, "cannot write the settings\n");
        return 1;
    }

    std::printf("reports: %d counters x %d days x %d quarter hours = %d counts stored, one site\n", Counters, Days,
        Quarters, Counters * Days * Quarters);
    std::printf("folder: %s\n", qPrintable(root));

    FileHandler store(config, 0, 14);
    const auto storeBegin = Clock::now();
    int failures = storeFileCounts(store);
    // The reports read the archives as the program keeps them once the journal is brought into them.
    QString compactError;
    if (!store.CompactStoredCounts(compactError))
        ++failures;
    std::printf("stored in the file store in %.1f s (%d failures)\n", seconds(Clock::now() - storeBegin), failures);

    sqlite3* db = nullptr;
    const QByteArray dbPath = QFile::encodeName(root + QStringLiteral("counts.db"));
    sqlite3_stmt* query = nullptr;
    sqlite3_stmt* setPerimeter = nullptr;
    const bool sqlReady = sqlite3_open(dbPath.constData(), &db) == SQLITE_OK && storeSqliteCounts(db)
        && sqlite3_prepare_v2(db,
               "SELECT CAST(c.start * ?4 + 1e-6 AS INTEGER) AS bucket, SUM(c.num_in), SUM(c.num_out) "
               "FROM counts c JOIN devices d ON d.device = c.device "
               "WHERE d.site = ?1 AND d.perimeter = 1 AND c.start >= ?2 AND c.start < ?3 "
               "GROUP BY bucket ORDER BY bucket",
               -1, &query, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db, "UPDATE devices SET perimeter = ?1 WHERE device = ?2", -1, &setPerimeter, nullptr)
            == SQLITE_OK;
    if (failures != 0 || !sqlReady) {
        std::fprintf(stderr, "setup failed\n");
        sqlite3_finalize(query);
        sqlite3_finalize(setPerimeter);
        sqlite3_close(db);
        return 1;
    }

    using pelm::DateTime;
    const double day11 = DateTime::encodeDate(2024, 3, 11).value();
    const ReportKind kinds[] = {
        { "day by hour", day11, day11, "D", "H", true },
        { "week by day", day11, day11 + 7, "W", "D", false },
        { "month by day", dayStart(0), DateTime::encodeDate(2024, 4, 1).value(), "M", "D", false },
    };
    // SQLite takes the counts that start within the rows the file store builds: the day's 24 hours, the
    // week's 7 days, the month's days up to the period end.
    const auto untilOf = [](const ReportKind& k) {
        return k.hourly ? k.end + 1 : (QByteArray(k.period) == "W" ? k.start + 7 : k.end);
    };

    std::map<int, std::vector<ReportFigures>> figures;
    for (const int siteCounters : { SmallSite, Counters }) {
        // The site's perimeter counters: the first siteCounters of the 50.
        bool ok = exec(db, "BEGIN");
        for (int counter = 0; counter < Counters; ++counter) {
            const bool perimeter = counter < siteCounters;
            ok = store.SetDevices(clientIdOf(counter), { deviceRecord(counter, perimeter) }) && ok;
            const QByteArray name = sqlDevice(counter);
            sqlite3_bind_int(setPerimeter, 1, perimeter ? 1 : 0);
            sqlite3_bind_text(setPerimeter, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(setPerimeter) == SQLITE_DONE && ok;
            sqlite3_reset(setPerimeter);
        }
        ok = exec(db, "COMMIT") && ok;
        if (!ok) {
            std::fprintf(stderr, "cannot set the site's counters\n");
            return 1;
        }
        for (const ReportKind& kind : kinds) {
            ReportFigures f;
            RowTotals fileRows, sqlRows;
            const int runs = kind.hourly ? 20 : 5;
            bool fileOk = true, sqlOk = true;
            f.file = meanSeconds(runs, [&] { fileOk = fileReport(store, kind, fileRows) && fileOk; });
            f.sql = meanSeconds(runs, [&] { sqlOk = sqliteReport(query, kind, untilOf(kind), sqlRows) && sqlOk; });
            f.ok = fileOk && sqlOk;
            f.same = sameRows(fileRows, sqlRows);
            f.rows = fileRows.size();
            figures[siteCounters].push_back(f);
        }
    }

    std::printf("\n%-10s %-14s %6s %14s %14s %10s %6s\n", "counters", "report", "rows", "file store ms", "SQLite ms",
        "ratio", "same");
    bool allGood = true;
    for (const auto& [siteCounters, list] : figures) {
        for (size_t i = 0; i < list.size(); ++i) {
            const ReportFigures& f = list[i];
            std::printf("%-10d %-14s %6zu %14.3f %14.3f %10.2f %6s\n", siteCounters, kinds[i].name, f.rows,
                f.file * 1000, f.sql * 1000, f.file / f.sql, f.ok && f.same ? "yes" : "NO");
            allGood = allGood && f.ok && f.same;
        }
    }
    const ReportFigures& month50 = figures[Counters][2];
    std::printf("month by day, %d counters: file store / SQLite = %.2f (target: 1.0 or less) %s\n", Counters,
        month50.file / month50.sql, month50.file / month50.sql <= 1.0 ? "met" : "MISSED");

    // The live tick: 200 registered clients, the site's 50 counters with a count of today.
    int tickFailures = 0;
    for (int counter = Counters; counter < Clients; ++counter)
        if (!registerClient(store, counter, true))
            ++tickFailures;
    const double now = DateTime::fromQDateTime(QDateTime::currentDateTime()).value();
    for (int counter = 0; counter < Counters; ++counter) {
        if (!store.SetDevices(clientIdOf(counter), { deviceRecord(counter, true) })
            || !store.AddRealTimeCounts(Site, deviceOf(counter), 3, 1, now, now))
            ++tickFailures;
    }
    int lastCounters = 0, lastToday = 0, lastIn = 0;
    bool tickOk = true;
    const double tick = meanSeconds(50, [&] {
        int in = 0, out = 0, occupancy = 0, counters = 0, today = 0;
        double latest = 0;
        QString name;
        tickOk = store.GetRealTimeCounts(QStringLiteral("S"), QString(), Site, QString(), QString(), in, out, occupancy,
                     latest, counters, today, name)
            && tickOk;
        lastCounters = counters;
        lastToday = today;
        lastIn = in;
    });
    FileDeviceList all;
    store.GetAllDevices(all);
    std::printf("\nlive tick: GetRealTimeCounts for a site of %d counters among %zu registered devices: %.3f ms "
                "(target: under 20 ms) %s; counters %d, of today %d, ins %d, setup failures %d\n",
        Counters, all.size(), tick * 1000, tick < 0.020 ? "met" : "MISSED", lastCounters, lastToday, lastIn,
        tickFailures);
    allGood = allGood && tickOk && tickFailures == 0 && lastToday == Counters && lastIn == 3 * Counters;

    sqlite3_finalize(query);
    sqlite3_finalize(setPerimeter);
    sqlite3_close(db);
    return allGood ? 0 : 2;
}
