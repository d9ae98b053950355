#pragma once

#include "platform/Clock.h"
#include "storage/FileHandler.h"
#include "support/TestSupport.h"

#include <QString>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <utility>

// A program folder, a configuration folder with its "PelmGlobal.xml" and a data folder, all inside one
// temporary folder, with the clock standing still at a known moment.
class StoreFixture : public ::testing::Test {
protected:
    using Keys = std::map<std::pair<QString, QString>, QString>;

    void SetUp() override;
    void TearDown() override;

    QString programPath() const { return m_temp.path() + QStringLiteral("prog/"); }
    QString configPath() const { return m_temp.path() + QStringLiteral("conf/"); }
    QString dataPath() const { return m_temp.path() + QStringLiteral("data/"); }
    QString root() const { return m_temp.path(); }

    // Writes "PelmGlobal.xml" of the configuration folder with these keys (section, key) -> value.
    void writeGlobal(const Keys& keys);
    // File/Path to the data folder, General/MinimumLogLevel as given.
    void writeDefaultGlobal(int minimumLogLevel = 0);

    std::unique_ptr<FileHandler> makeStore(int applicationType = 14);

    // The lines of the day file, without their CR LF.
    QList<QByteArray> eventLines(const QString& day) const;

    pelm::ManualClock m_clock { pelm::DateTime::encodeDateTime(2024, 3, 15, 10, 30, 45) };
    testsupport::TempFolder m_temp;
};

QByteArray xmlEscape(const QString& text);
