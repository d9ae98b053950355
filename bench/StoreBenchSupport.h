#pragma once

// What the file store benchmarks share: the clients, devices and days of their counts, and a settings
// folder that points the store at its data folder.

#include "platform/DateTime.h"

#include <QFile>
#include <QString>
#include <chrono>

namespace storebench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline QString clientIdOf(int counter) { return QStringLiteral("BENCH:%1").arg(counter, 3, 10, QLatin1Char('0')); }
inline QString deviceOf(int counter) { return QStringLiteral("C%1").arg(counter, 3, 10, QLatin1Char('0')); }
// Day 0 is 1 March 2024.
inline double dayStart(int day) { return pelm::DateTime::encodeDate(2024, 3, day + 1).value(); }

// A "PelmGlobal.xml" in configFolder whose File/Path is dataFolder.
inline bool writeGlobalSettings(const QString& configFolder, const QString& dataFolder)
{
    QFile file(configFolder + QStringLiteral("PelmGlobal.xml"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray xml = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                           "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
                           "  <Brindlecot:File>\n"
                           "    <Brindlecot:Path Encryption=\"0\">"
        + dataFolder.toUtf8()
        + "</Brindlecot:Path>\n"
          "  </Brindlecot:File>\n"
          "</Brindlecot:PelmConfig>\n";
    return file.write(xml) == xml.size();
}

} // namespace storebench
