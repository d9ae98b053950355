#include "shell/ShellCollaborators.h"
#include "shell/ShellRun.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PelmView"));
    QApplication::setApplicationVersion(QStringLiteral(PELM_VERSION_TEXT));
    return ShellRun::Run(ShellCollaborators::Standard(), QApplication::arguments());
}
