#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

// Every test binary gets one application object, so sockets, timers and widgets work as they do in
// the program. Tests run offscreen.
int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Day and month names follow the system's language; tests expect the same names on every machine.
    QLocale::setDefault(QLocale::c());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
