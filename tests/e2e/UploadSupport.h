#pragma once

#include "ProgramUnderTest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

// What the upload tests share: running a peer program, the program's settings for a run with its FTP server
// and broker on free ports, and the counts the file store kept.
namespace e2eupload {

// Runs a program to its end (at most a minute); true when it exited with 0. Its output, both channels.
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);
bool listening(quint16 port);

// The program's settings for one run: its FTP server on a free port of 127.0.0.1 with TLS, a whitelist
// for 127.0.0.1 and the MQTT broker on a free port.
struct UploadSetup {
    quint16 ftpPort = testsupport::freePort();
    quint16 mqttPort = testsupport::freePort();
    QString password = QStringLiteral("e2e-upload-secret");
    QString root = QStringLiteral("FTP Server Root"); // inside the program folder

    bool write(const ProgramUnderTest& program) const;
};

// Lays the program out with the setup's settings and starts it; passes once its FTP server (and its MQTT
// broker, when asked) listens.
testing::AssertionResult startServing(ProgramUnderTest& program, const UploadSetup& setup, bool withMqtt = false);

struct StoredCount {
    QString start;
    QString end;
    int in = 0;
    int out = 0;
};

// The counts of a counter's day 2023-11-24 as the file store keeps them: the day document inside the month
// archive.
std::vector<StoredCount> storedCounts(
    const QString& dataFolder, QString& errorText, const QString& site, const QString& device);

} // namespace e2eupload
