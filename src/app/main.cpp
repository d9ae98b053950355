#include "platform/QuitOnSignal.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PelmView"));
    QApplication::setApplicationVersion(QStringLiteral(PELM_VERSION_TEXT));
    pelm::QuitOnSignal quitOnSignal;
    return app.exec();
}
