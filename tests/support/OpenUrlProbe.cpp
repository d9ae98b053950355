// Hands one file to the desktop through the program's real open-file seam and says what the seam answered:
// "opened" (exit code 0) or "refused" (exit code 1). The tests run it in a child process with a desktop
// environment of their choosing (display, PATH, XDG folders).
#include "ui/ShellPrompter.h"

#include <QApplication>
#include <QUrl>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelm-open-url-probe FILE\n");
        return 2;
    }
    const bool opened = pelm::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    std::printf(opened ? "opened\n" : "refused\n");
    return opened ? 0 : 1;
}
