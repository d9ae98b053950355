// The Live page's tick of the live reports window on the file store, on each of its two paths, for a site
// of 50 counters among 200 registered clients (150 more at other sites, one counter each).
//
// Real-time path: the 50 site counters hold real-time totals of today, so a tick reads them and shows
// them. Fallback path: no counter holds totals of today (their files are removed before each tick, untimed),
// so the tick asks the store, finds nothing of today, and computes the day's occupancy from today's stored
// counts (96 quarter hours of each of the 50 counters). Each path runs 5 rounds of 20 ticks; the figure is
// the median tick of each round, reported as the median of the rounds with the spread of the rounds. The
// target is that of the real-time totals: a tick within 20 ms. The fallback's two parts are timed apart as
// well: the store's answer for counters without totals of today (it starts each counter's totals of the day,
// one synced file write per counter) and the day's occupancy from the stored counts.
//
// Usage: live_tick_bench [folder]   (the program folder is made in a temporary folder inside it; default:
// the system's temporary folder)
#include "StoreBenchSupport.h"
#include "core/PelmXMLMessage.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "reporting/TReportingLiveForm.h"
#include "storage/FileHandler.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace storebench;

constexpr int SiteCounters = 50;
constexpr int Clients = 200;
constexpr int Quarters = 96;
constexpr int Rounds = 5;
constexpr int TicksPerRound = 20;
constexpr double TargetMs = 20.0;

const QString Site = QStringLiteral("SITE");

QString siteOf(int counter) { return counter < SiteCounters ? Site : QStringLiteral("OTHER%1").arg(counter / 10); }

bool registerClient(FileHandler& store, int counter)
{
    bool authorised = false, blacklisted = false;
    QString error;
    const bool ok = store.RegisterMessageClient(13, QStringLiteral("1.0"), clientIdOf(counter),
        QStringLiteral("SER%1").arg(counter), QStringLiteral("127.0.0.1"), QString(), 0, 0, false, 0, authorised,
        blacklisted, error);
    FileDeviceClass device;
    device.SiteID = siteOf(counter);
    device.DeviceID = deviceOf(counter);
    device.DeviceName = QStringLiteral("Door");
    device.SiteName = counter < SiteCounters ? QStringLiteral("Bench Site") : QStringLiteral("Other");
    device.PrimaryZone = QStringLiteral("Z1");
    device.SecondaryZone = QStringLiteral("X");
    return store.SetDevices(clientIdOf(counter), { device }) && ok;
}

bool storeToday(FileHandler& store, int counter, double today)
{
    PelmXMLMessage message;
    message.SetHeader(clientIdOf(counter), QStringLiteral("1.0"), QStringLiteral("SER%1").arg(counter), 13,
        QStringLiteral("127.0.0.1"), QString());
    message.AddDevice(Site, QStringLiteral("Bench Site"), deviceOf(counter), QStringLiteral("Door"), QString(),
        QStringLiteral("Z1"), QStringLiteral("X"), 13, QStringLiteral("SER%1").arg(counter));
    for (int q = 0; q < Quarters; ++q) {
        const int in = (counter * 7 + q) % 40;
        message.AddCount(
            Site, deviceOf(counter), today + q / 96.0, today + (q + 1) / 96.0, in, in / 2, QStringLiteral("0"), 0, 0);
    }
    int result = 0;
    QString error;
    return store.ProcessXMLMessage(clientIdOf(counter), message, result, error);
}

struct Figures {
    double median = 0, low = 0, high = 0;
};

template <typename Prepare, typename Step> Figures timeTicks(TReportingLiveForm&, Prepare prepare, Step step);

// Median tick of each round; the figures are the median, lowest and highest of the rounds.
template <typename Prepare> Figures timeTicks(TReportingLiveForm& window, Prepare prepare)
{
    return timeTicks(window, prepare, [&window] {
        const auto start = Clock::now();
        window.LiveTabTimerTimer();
        return seconds(Clock::now() - start) * 1000.0;
    });
}

// The same over any timed step that answers its milliseconds.
template <typename Prepare, typename Step> Figures timeTicks(TReportingLiveForm&, Prepare prepare, Step step)
{
    std::vector<double> roundMedians;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<double> ticks;
        for (int i = 0; i < TicksPerRound; ++i) {
            prepare();
            ticks.push_back(step());
        }
        std::sort(ticks.begin(), ticks.end());
        roundMedians.push_back(ticks[ticks.size() / 2]);
    }
    std::sort(roundMedians.begin(), roundMedians.end());
    return { roundMedians[roundMedians.size() / 2], roundMedians.front(), roundMedians.back() };
}

void print(const char* path, const Figures& f, const QString& visitors, const QString& occupancy)
{
    std::printf("%-10s tick: median %.2f ms (rounds %.2f .. %.2f ms), target %.0f ms: %s   [visitors %s, "
                "occupancy %s]\n",
        path, f.median, f.low, f.high, TargetMs, f.median <= TargetMs ? "met" : "MISSED", qPrintable(visitors),
        qPrintable(occupancy));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir temp(base + QStringLiteral("/live-tick-bench-XXXXXX"));
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString folder = pelm::includeTrailingDelimiter(temp.path());
    const QString data = folder + QStringLiteral("DataStore/");
    QDir().mkpath(data);
    if (!writeGlobalSettings(folder, data)) {
        std::fprintf(stderr, "cannot write the settings\n");
        return 1;
    }
    pelm::setProgramFolder(folder);

    const double today = pelm::today().value();
    int failures = 0;
    {
        FileHandler store(folder, 0, 14);
        for (int counter = 0; counter < Clients; ++counter)
            failures += registerClient(store, counter) ? 0 : 1;
        for (int counter = 0; counter < SiteCounters; ++counter)
            failures += storeToday(store, counter, today) ? 0 : 1;
    }
    if (failures) {
        std::fprintf(stderr, "%d clients could not be set up\n", failures);
        return 1;
    }
    std::printf("Live tick: site of %d counters among %d clients, %d quarter hours of today each\n", SiteCounters,
        Clients, Quarters);

    TReportingLiveForm window;
    QString error;
    if (!window.OpenReporting(3, QStringLiteral("CTLA"), error)) {
        std::fprintf(stderr, "the window did not open: %s\n", qPrintable(error));
        return 1;
    }
    window.LiveTabTimer->stop();

    // Fallback: before each tick no counter has totals of today.
    const QString realTime = data + QStringLiteral("RealTime");
    const Figures fallback = timeTicks(window, [&] { QDir(realTime).removeRecursively(); });
    print("fallback", fallback, window.LiveVisitorsCountLabel->text(), window.LiveOccValueLabel->text());

    // The fallback's two parts: the store's real-time answer for counters without totals of today (it starts
    // their totals of the day), and the day's occupancy from the stored counts.
    {
        FileHandler store(folder, 0, 3);
        const Figures restart = timeTicks(
            window, [] {},
            [&] {
                QDir(realTime).removeRecursively();
                const auto start = Clock::now();
                int in = 0, out = 0, occupancy = 0, counters = 0, countersToday = 0;
                double latest = 0;
                QString name;
                store.GetRealTimeCounts(QStringLiteral("S"), QString(), Site, QString(), QString(), in, out, occupancy,
                    latest, counters, countersToday, name);
                return seconds(Clock::now() - start) * 1000.0;
            });
        print("  restart", restart, QString(), QString());
        const Figures day = timeTicks(
            window, [] {},
            [&] {
                int32_t occupancy = 0, maximum = 0, in = 0, out = 0;
                double timeOfMaximum = 0, latest = 0;
                QString errorText;
                const auto start = Clock::now();
                window.ComputeDayOccupancy(
                    Site, 0, today, occupancy, maximum, timeOfMaximum, in, out, latest, errorText);
                return seconds(Clock::now() - start) * 1000.0;
            });
        print("  day", day, QString(), QString());
    }

    // Real time: every site counter holds totals of today.
    {
        FileHandler store(folder, 0, 14);
        for (int counter = 0; counter < SiteCounters; ++counter)
            store.AddRealTimeCounts(Site, deviceOf(counter), 100 + counter, 60 + counter, pelm::now());
    }
    const Figures realtime = timeTicks(window, [] {});
    print("real-time", realtime, window.LiveVisitorsCountLabel->text(), window.LiveOccValueLabel->text());

    pelm::setProgramFolder(QString());
    // A missed target is a figure to read, not a failed run: the other benchmarks still run after this one.
    return 0;
}
