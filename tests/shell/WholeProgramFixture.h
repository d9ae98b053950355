#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace wholeprogram {

// Runs a peer program while the GUI thread keeps serving the program's servers.
bool runPeer(const QString& program, const QStringList& arguments, QByteArray& output);
bool listening(quint16 port);
// One count event of the counter, stamped now.
QString countEvent(const QString& serial, const char* direction);

// The whole program in this process, from a program folder of its own with its FTP server (explicit TLS,
// a certificate made for the test) and MQTT broker on free ports.
class ProgramFolderTest : public ::testing::Test {
protected:
    explicit ProgramFolderTest(QString secret)
        : password(std::move(secret))
    {
    }
    void SetUp() override;
    void TearDown() override;

    // Uploads the lines as the count file through FTPS, as a counter does.
    bool upload(const QString& countFile, const QByteArray& lines);
    // Publishes one count event of the counter to the broker.
    bool publish(const QString& serial, const char* direction);
    // Runs the program with the arguments. The script runs once the main loop runs and both servers listen,
    // then the program closes; after boundMs it closes in any case. False when the script never ran. The run must
    // end with the exit status given (1: the exit said it lost acknowledged count events).
    bool runProgram(
        const QStringList& arguments, const std::function<void()>& script, int boundMs = 240000, int exitStatus = 0);

    testsupport::TempFolder folder;
    quint16 ftpPort = testsupport::freePort();
    quint16 mqttPort = testsupport::freePort();
    QString password;
};

} // namespace wholeprogram
