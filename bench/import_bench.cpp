// Count-file import: a generated corpus of counters x daily files x quarter-hour lines imported in one
// pass with the settle waits at zero, in a fresh program folder for each round. Prints lines per second
// of each round with their median and spread, the time of each archive add against the archive's size,
// and checks that the stored counts equal the corpus and no count file is left.
//
// import_bench [counters] [days] [lines per file] [rounds]   (defaults 200 7 96 5)

#include "collection/BC11Class.h"
#include "collection/TMilkThread.h"
#include "core/DeviceCountItemClass.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Opens the file for writing only, so any earlier content is replaced. A failed open writes
// nothing and reports nothing, so a missing corpus file only shows up later as fewer matched
// counts.
void writeText(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

int valueOf(int counter, int day, int line, int column) { return (counter * 7 + day * 13 + line * 3 + column) % 50; }

// Result of one round: the import's seconds, the lines written, how many stored counts equal the
// corpus, and the count files still in ftp/ afterwards.
struct Round {
    double seconds = 0;
    qint64 lines = 0;
    qint64 matched = 0;
    int left = 0;
};

// Each round builds its own program folder in a temporary directory that is removed when the
// function returns, so rounds never share a store. The program folder setting keeps naming it
// until main sets another.
Round runRound(int counters, int days, int linesPerFile)
{
    Round round;
    QTemporaryDir root;
    const QString program = root.path() + QStringLiteral("/");
    const QString ftp = program + QStringLiteral("ftp/");
    const QString data = program + QStringLiteral("data/");
    QDir().mkpath(ftp);
    QDir().mkpath(data);
    pelm::setProgramFolder(program);
    // The global settings point the file store's data path at data/, with encryption off.
    writeText(program + QStringLiteral("PelmGlobal.xml"),
        QStringLiteral(
            "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
            "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
            "<Brindlecot:General><Brindlecot:Handler Encryption=\"0\">1</Brindlecot:Handler></Brindlecot:General>\n"
            "<Brindlecot:File><Brindlecot:Path Encryption=\"0\">%1</Brindlecot:Path></Brindlecot:File>\n"
            "</Brindlecot:PelmConfig>\n")
            .arg(data)
            .toUtf8());

    // One registered direction points at the count folder; every other counter registers itself.
    {
        BC11ItemClass first;
        first.FileName = ftp + QStringLiteral("C_SITE000_DEV000_20231101_000000.txt");
        first.BC11SiteID = QStringLiteral("SITE000");
        first.BC11DeviceID = QStringLiteral("DEV000");
        first.PelmSiteID = first.BC11SiteID;
        first.PelmDeviceID = first.BC11DeviceID;
        BC11Class engine(nullptr, 0);
        engine.SaveDevice(first);
    }

    const pelm::DateTime firstDay = pelm::DateTime::encodeDate(2023, 11, 20);
    // Ids are zero-padded to three digits, so counter 7 becomes SITE007/DEV007. The check below
    // formats them the same way and must stay in step.
    for (int c = 0; c < counters; ++c) {
        const QString site = QStringLiteral("SITE%1").arg(c, 3, 10, QLatin1Char('0'));
        const QString device = QStringLiteral("DEV%1").arg(c, 3, 10, QLatin1Char('0'));
        for (int d = 0; d < days; ++d) {
            const pelm::DateTime day = firstDay.addDays(d);
            QByteArray text;
            for (int l = 0; l < linesPerFile; ++l) {
                // Line l starts 15 × l minutes into its day, so 96 lines fill exactly one day.
                const pelm::DateTime start = day.addMinutes(15.0 * l);
                text += (site + QLatin1Char(',') + device + QStringLiteral(",SER,")
                    + start.format(QStringLiteral("yyyy-mm-dd,hh:nn")) + QStringLiteral(",g,")
                    + QString::number(valueOf(c, d, l, 1)) + QLatin1Char(',') + QString::number(valueOf(c, d, l, 2))
                    + QStringLiteral("\r\n"))
                            .toLatin1();
                // Every line written is counted here; both the rate and the match check are
                // measured against this figure.
                ++round.lines;
            }
            writeText(
                ftp + QStringLiteral("C_%1_%2_%3_235959.txt").arg(site, device, day.format(QStringLiteral("yyyymmdd"))),
                text);
        }
    }

    QElapsedTimer timer;
    timer.start();
    {
        // The inner scope makes the pass's destruction part of the timed span. WaitPumping is
        // bounded at one day (24 × 3600 × 1000 ms).
        TMilkThread pass(TMilkThread::DizuruzKind, 0, nullptr, true, 0, TMilkWaits { 0, 0, 1 });
        pass.WaitPumping(24 * 3600 * 1000);
    }
    round.seconds = double(timer.nsecsElapsed()) / 1e9;

    // Check every stored count against the corpus.
    FileHandler store(program, 0, 14);
    for (int c = 0; c < counters; ++c) {
        DeviceCountList counts;
        store.GetDeviceCounts(QStringLiteral("SITE%1").arg(c, 3, 10, QLatin1Char('0')),
            QStringLiteral("DEV%1").arg(c, 3, 10, QLatin1Char('0')), firstDay, firstDay.addDays(days), counts);
        for (const auto& count : counts) {
            // Converts the start time back to a day and quarter hour. A count starting one day and
            // 30 minutes after the first day gives ms = 86,400,000 + 1,800,000, so d = 1 and l =
            // 2.
            const int64_t ms = pelm::toMilliseconds(pelm::DateTime(count.StartTime)) - pelm::toMilliseconds(firstDay);
            const int d = int(ms / pelm::DateTime::MSecsPerDay);
            const int l = int((ms % pelm::DateTime::MSecsPerDay) / (15 * 60 * 1000));
            // A count is matched only if both in and out equal the corpus, so matched equals lines
            // only when every line was stored with both values.
            if (count.In == valueOf(c, d, l, 1) && count.Out == valueOf(c, d, l, 2))
                ++round.matched;
        }
    }
    // Count files still in ftp/ after the pass; main requires zero in every round.
    round.left = int(QDir(ftp).entryList({ QStringLiteral("*.txt") }, QDir::Files).size());
    return round;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi turns non-numeric text into 0; only the rounds argument is raised to at least 1.
    const int counters = argc > 1 ? std::atoi(argv[1]) : 200;
    const int days = argc > 2 ? std::atoi(argv[2]) : 7;
    const int linesPerFile = argc > 3 ? std::atoi(argv[3]) : 96;
    const int rounds = std::max(1, argc > 4 ? std::atoi(argv[4]) : 5);

    // A manual clock keeps "now" fixed and the same in every round; with the default day count it
    // lies after the generated days. It is cleared before main returns, because the clock is a
    // local object.
    pelm::ManualClock clock(pelm::DateTime::encodeDateTime(2023, 12, 1, 9, 0));
    pelm::setClock(&clock);

    bool allStored = true;
    std::vector<double> rates;
    for (int r = 0; r < rounds; ++r) {
        const Round round = runRound(counters, days, linesPerFile);
        const double rate = double(round.lines) / round.seconds;
        rates.push_back(rate);
        std::printf("import pass %d: %lld lines in %d files, %.2f s, %.0f lines/s; stored counts equal to the corpus: "
                    "%lld of %lld; count files left: %d\n",
            r + 1, static_cast<long long>(round.lines), counters * days, round.seconds, rate,
            static_cast<long long>(round.matched), static_cast<long long>(round.lines), round.left);
        // A single round with fewer matched counts than lines, or with files left, makes the exit
        // code 1.
        allStored = allStored && round.matched == round.lines && round.left == 0;
    }
    std::sort(rates.begin(), rates.end());
    // An odd number of rates takes the middle one, and an even number averages the two middle
    // ones. Five rounds take rates[2]; four take (rates[1] + rates[2]) / 2.
    const double median
        = rates.size() % 2 ? rates[rates.size() / 2] : (rates[rates.size() / 2 - 1] + rates[rates.size() / 2]) / 2;
    std::printf("import median: %.0f lines/s over %d rounds (spread %.0f to %.0f)\n", median, rounds, rates.front(),
        rates.back());

    // A new program folder for the archive part, apart from the rounds' folders, which are already
    // removed.
    const QTemporaryDir root;
    const QString program = root.path() + QStringLiteral("/");
    pelm::setProgramFolder(program);

    // Archive adds against the archive's size: one archive grows file by file.
    BC11Class engine(nullptr, 0);
    const QString archive = program + QStringLiteral("grow/BC11Archive/C_GROW_DEV_202311.zip");
    QDir().mkpath(program + QStringLiteral("grow"));
    std::printf("archive add: entries, archive bytes, ms per add\n");
    for (int i = 0; i < 400; ++i) {
        // The index is zero-padded to four digits, so index 7 becomes 0007 and all 400 names
        // differ.
        const QString name = QStringLiteral("C_GROW_DEV_202311%1_000000.txt").arg(i, 4, 10, QLatin1Char('0'));
        QByteArray text;
        for (int l = 0; l < linesPerFile; ++l)
            text += QStringLiteral("GROW,DEV,SER,2023-11-20,%1:%2,g,%3,%4\r\n")
                        .arg(l / 4, 2, 10, QLatin1Char('0'))
                        .arg((l % 4) * 15, 2, 10, QLatin1Char('0'))
                        .arg(i)
                        .arg(l)
                        .toLatin1();
        writeText(program + QStringLiteral("grow/") + name, text);
        QElapsedTimer add;
        add.start();
        QString error;
        // Every call adds to the same zip, so the archive grows by one entry per add and later
        // adds work on a larger file.
        engine.ArchiveFile(archive, program + QStringLiteral("grow/"), name, error);
        const double ms = double(add.nsecsElapsed()) / 1e6;
        // Only every 50th add is printed, eight rows for 400 files. Each row shows the archive's
        // size after that add and that add's own time.
        if ((i + 1) % 50 == 0)
            std::printf("  %d, %lld, %.2f\n", i + 1, static_cast<long long>(QFileInfo(archive).size()), ms);
    }
    pelm::setClock(nullptr);
    return allStored ? 0 : 1;
}
