// The FTP server as users meet it: the whole `pelmview` process, started from a program folder of its own
// with its timers and count-file import running as usual, against vsftpd in the same run. Parallel curl
// clients, each one counter uploading its count files of about 2 KB over one connection, plain and with
// AUTH TLS + PROT P. Each figure is the median of the rounds with the spread (lowest to highest); the
// order of the two servers alternates from round to round. Also counts the uploads that took a second or
// more (a client waiting on its own poll time-out), and the machine's load average at the start.
//
// Targets: files per second at least 1.0 x vsftpd's, plain and with TLS, in every round.
//
// Usage: program_ftp_bench [clients] [files per client] [rounds]   (defaults 20, 25, 3)

#include "FtpBenchSupport.h"
#include "ProgramBenchSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Client c is counter BSITEcc/D01; its files carry lines of the count-file format, about 2 KB each.
QStringList makeCounterFiles(const QString& folder, int clients, int perClient, int round)
{
    QStringList files;
    for (int j = 0; j < perClient; ++j) {
        for (int c = 0; c < clients; ++c) {
            const QString site = QStringLiteral("BSITE%1").arg(c, 2, 10, QLatin1Char('0'));
            const QString name
                = QStringLiteral("C_%1_D01_20231124_%2%3.txt").arg(site).arg(round).arg(j, 5, 10, QLatin1Char('0'));
            QByteArray body;
            for (int line = 0; body.size() < 2000; ++line)
                body += site.toLatin1() + ",D01,SN" + QByteArray::number(c) + ",2023-11-24,"
                    + QByteArray::number(line / 4 % 24).rightJustified(2, '0') + ":"
                    + QByteArray::number(line % 4 * 15).rightJustified(2, '0') + ",g,5,3\r\n";
            const QString path = QDir(folder).filePath(name);
            ftpbench::writeText(path, body);
            files << path;
        }
    }
    // upload() deals file i to client i % clients: every client keeps to its own counter.
    return files;
}

int slowUploads(const std::vector<double>& seconds)
{
    return int(std::count_if(seconds.begin(), seconds.end(), [](double s) { return s >= 0.9; }));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int clients = args.size() > 1 && args.at(1).toInt() > 0 ? args.at(1).toInt() : 20;
    const int perClient = args.size() > 2 && args.at(2).toInt() > 0 ? args.at(2).toInt() : 25;
    const int rounds = args.size() > 3 && args.at(3).toInt() > 0 ? args.at(3).toInt() : 3;
    const int fileCount = clients * perClient;

    QTemporaryDir base;
    const QString basePath = base.path() + QLatin1Char('/');
    programbench::Program program;
    if (!program.layOut(basePath + QStringLiteral("program/"))
        || !program.writeSettings(
            programbench::freePort(), programbench::freePort(), basePath + QStringLiteral("data/"))) {
        std::fprintf(stderr, "cannot lay out the program folder\n");
        return 1;
    }
    if (!program.start()) {
        std::fprintf(stderr, "the program did not start; see %sprogram-output.txt\n", qPrintable(program.folder()));
        return 1;
    }
    if (qEnvironmentVariableIsSet("PELM_BENCH_SERVE")) {
        // For looking at one client by hand: the program stays up for the given seconds.
        std::printf("program in %s, FTP port %d, MQTT port %d\n", qPrintable(program.folder()), program.ftpPort,
            program.mqttPort);
        std::fflush(stdout);
        QThread::sleep(qEnvironmentVariableIntValue("PELM_BENCH_SERVE"));
        return program.stop();
    }
    ftpbench::Vsftpd vsftpd;
    if (!vsftpd.start(base.path(), ftpbench::freePort(), program.folder() + QStringLiteral("PelmCert.pem"),
            program.folder() + QStringLiteral("PelmKey.pem"))) {
        std::fprintf(stderr, "vsftpd did not start\n");
        return 1;
    }

    std::printf("program_ftp_bench: the pelmview process vs vsftpd, %d clients x %d files of about 2 KB, %d rounds, "
                "load average %.2f\n",
        clients, perClient, rounds, programbench::loadAverage());
    bool allOk = true;
    for (const bool tls : { false, true }) {
        std::vector<double> ours, theirs, ratios;
        int oursSlow = 0;
        int theirsSlow = 0;
        int roundsMet = 0;
        for (int round = 0; round < rounds; ++round) {
            const QString source = basePath + QStringLiteral("source%1%2/").arg(tls).arg(round);
            QDir().mkpath(source);
            const QStringList files = makeCounterFiles(source, clients, perClient, round);
            double ourSeconds = 0;
            double vsSeconds = 0;
            std::vector<double> ourTransfers, vsTransfers;
            // Alternate which server goes first, so neither always meets a warmer or a busier machine.
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursNow = (turn == 0) == (round % 2 == 0);
                if (oursNow)
                    ourSeconds = ftpbench::upload(files, clients, program.ftpPort, programbench::Program::kUser,
                        programbench::Program::kPassword, tls, QString(), &ourTransfers);
                else
                    vsSeconds = ftpbench::upload(files, clients, vsftpd.port, QStringLiteral("anonymous"), QString(),
                        tls, QStringLiteral("up/"), &vsTransfers);
            }
            ftpbench::clear(vsftpd.uploadFolder);
            if (qEnvironmentVariableIsSet("PELM_BENCH_VERBOSE")) {
                for (const auto* list : { &ourTransfers, &vsTransfers }) {
                    std::printf("%s:", list == &ourTransfers ? "ours" : "vsftpd");
                    for (const double t : *list)
                        std::printf(" %.3f", t);
                    std::printf("\n");
                }
            }
            if (ourSeconds <= 0 || vsSeconds <= 0) {
                std::printf("%-6s round %d failed (ours %.2f s, vsftpd %.2f s)\n", tls ? "tls" : "plain", round + 1,
                    ourSeconds, vsSeconds);
                allOk = false;
                continue;
            }
            ours.push_back(fileCount / ourSeconds);
            theirs.push_back(fileCount / vsSeconds);
            ratios.push_back(ours.back() / theirs.back());
            roundsMet += ratios.back() >= 1.0;
            oursSlow += slowUploads(ourTransfers);
            theirsSlow += slowUploads(vsTransfers);
            std::printf("%-6s round %d: ours %7.1f files/s, vsftpd %7.1f files/s, ratio %.2f\n", tls ? "tls" : "plain",
                round + 1, ours.back(), theirs.back(), ratios.back());
        }
        const auto o = programbench::summarise(ours);
        const auto v = programbench::summarise(theirs);
        const auto r = programbench::summarise(ratios);
        std::printf("%-6s median: ours %.1f files/s (%.1f-%.1f), vsftpd %.1f files/s (%.1f-%.1f), ratio %.2f "
                    "(%.2f-%.2f), target >= 1.0 in every round: %s (%d of %zu); uploads of 1 s or more: ours %d, "
                    "vsftpd %d\n",
            tls ? "tls" : "plain", o.median, o.low, o.high, v.median, v.low, v.high, r.median, r.low, r.high,
            roundsMet == int(ratios.size()) && !ratios.empty() ? "met" : "MISSED", roundsMet, ratios.size(), oursSlow,
            theirsSlow);
    }
    if (program.stop() != 0) {
        std::printf("the program did not end cleanly\n");
        allOk = false;
    }
    return allOk ? 0 : 1;
}
