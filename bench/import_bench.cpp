// Count-file import: a generated corpus of counters x daily files x quarter-hour lines imported in one
// pass with the settle waits at zero. Prints lines per second, the time of each archive add against the
// archive's size, and checks that the stored counts equal the corpus.
//
// import_bench [counters] [days] [lines per file]   (defaults 200 7 96)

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
#include <cstdio>

namespace {

void writeText(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

int valueOf(int counter, int day, int line, int column) { return (counter * 7 + day * 13 + line * 3 + column) % 50; }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int counters = argc > 1 ? std::atoi(argv[1]) : 200;
    const int days = argc > 2 ? std::atoi(argv[2]) : 7;
    const int linesPerFile = argc > 3 ? std::atoi(argv[3]) : 96;

    QTemporaryDir root;
    const QString program = root.path() + QStringLiteral("/");
    const QString ftp = program + QStringLiteral("ftp/");
    const QString data = program + QStringLiteral("data/");
    QDir().mkpath(ftp);
    QDir().mkpath(data);
    pelm::setProgramFolder(program);
    writeText(program + QStringLiteral("PelmGlobal.xml"),
        QStringLiteral(
            "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
            "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
            "<Brindlecot:General><Brindlecot:Handler Encryption=\"0\">1</Brindlecot:Handler></Brindlecot:General>\n"
            "<Brindlecot:File><Brindlecot:Path Encryption=\"0\">%1</Brindlecot:Path></Brindlecot:File>\n"
            "</Brindlecot:PelmConfig>\n")
            .arg(data)
            .toUtf8());
    pelm::ManualClock clock(pelm::DateTime::encodeDateTime(2023, 12, 1, 9, 0));
    pelm::setClock(&clock);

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
    qint64 lines = 0;
    for (int c = 0; c < counters; ++c) {
        const QString site = QStringLiteral("SITE%1").arg(c, 3, 10, QLatin1Char('0'));
        const QString device = QStringLiteral("DEV%1").arg(c, 3, 10, QLatin1Char('0'));
        for (int d = 0; d < days; ++d) {
            const pelm::DateTime day = firstDay.addDays(d);
            QByteArray text;
            for (int l = 0; l < linesPerFile; ++l) {
                const pelm::DateTime start = day.addMinutes(15.0 * l);
                text += (site + QLatin1Char(',') + device + QStringLiteral(",SER,")
                    + start.format(QStringLiteral("yyyy-mm-dd,hh:nn")) + QStringLiteral(",g,")
                    + QString::number(valueOf(c, d, l, 1)) + QLatin1Char(',') + QString::number(valueOf(c, d, l, 2))
                    + QStringLiteral("\r\n"))
                            .toLatin1();
                ++lines;
            }
            writeText(
                ftp + QStringLiteral("C_%1_%2_%3_235959.txt").arg(site, device, day.format(QStringLiteral("yyyymmdd"))),
                text);
        }
    }

    QElapsedTimer timer;
    timer.start();
    {
        TMilkThread pass(TMilkThread::DizuruzKind, 0, nullptr, true, 0, TMilkWaits { 0, 0, 1 });
        pass.WaitPumping(24 * 3600 * 1000);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("import pass: %lld lines in %d files, %.2f s, %.0f lines/s\n", static_cast<long long>(lines),
        counters * days, seconds, double(lines) / seconds);

    // Check every stored count against the corpus.
    FileHandler store(program, 0, 14);
    qint64 matched = 0;
    for (int c = 0; c < counters; ++c) {
        DeviceCountList counts;
        store.GetDeviceCounts(QStringLiteral("SITE%1").arg(c, 3, 10, QLatin1Char('0')),
            QStringLiteral("DEV%1").arg(c, 3, 10, QLatin1Char('0')), firstDay, firstDay.addDays(days), counts);
        for (const auto& count : counts) {
            const int64_t ms = pelm::toMilliseconds(pelm::DateTime(count.StartTime)) - pelm::toMilliseconds(firstDay);
            const int d = int(ms / pelm::DateTime::MSecsPerDay);
            const int l = int((ms % pelm::DateTime::MSecsPerDay) / (15 * 60 * 1000));
            if (count.In == valueOf(c, d, l, 1) && count.Out == valueOf(c, d, l, 2))
                ++matched;
        }
    }
    const int left = int(QDir(ftp).entryList({ QStringLiteral("*.txt") }, QDir::Files).size());
    std::printf("stored counts equal to the corpus: %lld of %lld; count files left: %d\n",
        static_cast<long long>(matched), static_cast<long long>(lines), left);

    // Archive adds against the archive's size: one archive grows file by file.
    BC11Class engine(nullptr, 0);
    const QString archive = program + QStringLiteral("grow/BC11Archive/C_GROW_DEV_202311.zip");
    QDir().mkpath(program + QStringLiteral("grow"));
    std::printf("archive add: entries, archive bytes, ms per add\n");
    for (int i = 0; i < 400; ++i) {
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
        engine.ArchiveFile(archive, program + QStringLiteral("grow/"), name, error);
        const double ms = double(add.nsecsElapsed()) / 1e6;
        if ((i + 1) % 50 == 0)
            std::printf("  %d, %lld, %.2f\n", i + 1, static_cast<long long>(QFileInfo(archive).size()), ms);
    }
    pelm::setClock(nullptr);
    return matched == lines && left == 0 ? 0 : 1;
}
