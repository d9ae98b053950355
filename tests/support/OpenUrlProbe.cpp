// Hands one file to the desktop through the program's real open-file seams, in a child process with a desktop
// environment of the test's choosing (display, PATH, XDG folders).
//
//   pelm-open-url-probe FILE
//       the bare seam: prints what it answered, "opened" (exit code 0) or "refused" (exit code 1).
//   pelm-open-url-probe --written FILE MARKER
//       a written file handed over as the windows hand theirs over, the error box replaced by a line on
//       standard output. Prints "returned" when the hand-over has returned, then runs the event loop: an
//       error box prints "message:" and its text (line breaks as "\n") and ends the probe (exit code 1). Once
//       the file MARKER exists (the stand-in launcher makes it while it runs), the loop goes on for a number
//       of turns and the probe ends with "quiet after N turns" (exit code 0). After 60 seconds it ends with
//       "timed out" (exit code 3).
#include "ui/ShellPrompter.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace {

// Turns of the event loop, after the launcher showed it runs, before the probe is satisfied that no message
// is coming while it runs.
constexpr int QuietTurns = 25;

int probeWrittenFile(QApplication& app, const QString& file, const QString& marker)
{
    pelm::setErrorBoxHandler([&app](QWidget*, const QString& text) {
        std::printf("message:%s\n", qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n"))));
        std::fflush(stdout);
        app.exit(1);
    });
    pelm::openWrittenFile(nullptr, file);
    std::printf("returned\n");
    std::fflush(stdout);

    int turnsSinceMarker = -1;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        if (turnsSinceMarker < 0 && QFileInfo::exists(marker))
            turnsSinceMarker = 0;
        else if (turnsSinceMarker >= 0 && ++turnsSinceMarker >= QuietTurns) {
            std::printf("quiet after %d turns\n", turnsSinceMarker);
            app.exit(0);
        }
    });
    turns.start(20);
    QTimer::singleShot(60000, &app, [&app] {
        std::printf("timed out\n");
        app.exit(3);
    });
    const int code = app.exec();
    std::fflush(stdout);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && QLatin1String(argv[1]) == QLatin1String("--written"))
        return probeWrittenFile(app, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelm-open-url-probe FILE | --written FILE MARKER\n");
        return 2;
    }
    const bool opened = pelm::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    std::printf(opened ? "opened\n" : "refused\n");
    return opened ? 0 : 1;
}
