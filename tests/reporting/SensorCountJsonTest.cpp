/*
 * Checks that BuildSensorCountJson turns counting rows into one fixed JSON text. The result is
 * compared exactly with stored fixture files and then parsed back with QJsonDocument to read
 * single members. Each fixture test builds a time-zone controller for Europe/London from a
 * temporary folder and an in-memory registry. It also pins the global clock, so the sensor-time
 * member is predictable. The build helper passes fixed device details and checks that the returned
 * text equals its out parameter, so every document test also checks that the two outputs agree.
 * ResolutionName is checked on its own, as a table of minute counts.
 */
#include "reporting/SensorCountJson.h"
#include "core/InternationalTimeController.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pelm;
using Brindlecot::TemporaryCountClass;

namespace {

// A time-zone service on a machine that runs in UTC, knowing London with its summer hour.
struct LondonTimes {
    // Holds the windowsZones.xml file whose path the controller is given. Because it is declared
    // first, it is destroyed after the controller.
    testsupport::TempFolder folder;
    std::unique_ptr<InternationalTimeController> controller;

    LondonTimes()
    {
        TimeZoneInformation london;
        // A bias of -60 minutes puts summer time one hour ahead of standard time. The switch falls
        // in month 3 and back in month 10, so the July rows of the forty-minute test fall in
        // summer time and the January rows do not.
        london.DaylightBias = -60;
        london.DaylightDate.Month = 3;
        london.DaylightDate.Day = 5;
        london.DaylightDate.Hour = 1;
        london.StandardDate.Month = 10;
        london.StandardDate.Day = 5;
        london.StandardDate.Hour = 2;
        // One registry key whose Std and Dlt names equal its Name. Its Tzi field carries the
        // London rules above in byte form.
        TimeZoneRegistryKey key;
        key.Name = QStringLiteral("GMT Standard Time");
        key.Std = key.Name;
        key.Dlt = key.Name;
        key.Display = QStringLiteral("(UTC+00:00) London");
        key.MuiDisplay = QStringLiteral("@tzres.dll,-2670");
        key.Tzi = london.toTziBytes();
        // Maps the key's name to the Europe/London id that build() passes, so the controller can
        // reach the rules through that id.
        testsupport::writeFile(folder.file("windowsZones.xml"),
            "<?xml version=\"1.0\"?>\n<supplementalData><windowsZones><mapTimezones>"
            "<mapZone other=\"GMT Standard Time\" territory=\"001\" type=\"Europe/London\"/>"
            "</mapTimezones></windowsZones></supplementalData>");
        // The controller receives a function that makes the registry. The lambda captures key by
        // copy, so it stays usable after this constructor returns.
        auto registry = [key] {
            TimeZoneRegistry r;
            r.Opened = true;
            r.LayoutMajorVersion = 10;
            r.Keys = { key };
            return r;
        };
        controller = std::make_unique<InternationalTimeController>(folder.path(), registry, TimeZoneInformation());
    }
};

// Builds one row that lasts the given minutes from start. Counts[0][0] holds the ins and
// Counts[0][1] the outs, which the document reads back under the labels fw and bw.
TemporaryCountClass row(DateTime start, int minutes, int ins, int outs)
{
    TemporaryCountClass r;
    r.StartDateTime = start.value();
    r.EndDateTime = start.addMinutes(minutes).value();
    r.Counts[0][0] = ins;
    r.Counts[0][1] = outs;
    return r;
}

// Every test uses the same year, so only month, day and time vary between rows.
DateTime at(int month, int day, int hour, int minute = 0)
{
    return DateTime::encodeDateTime(2025, month, day, hour, minute);
}

struct SensorCountJsonDocument : ::testing::Test {
    LondonTimes times;
    ManualClock clock { at(1, 20, 9, 30) };
    // The manual clock is installed globally here and removed in TearDown, so no later test sees
    // the fixed time.
    void SetUp() override { setClock(&clock); }
    void TearDown() override { setClock(nullptr); }

    // Only the rows and the device name vary between calls. out starts empty, and the EXPECT_EQ
    // requires the returned text to match what was written to out.
    QString build(const std::vector<TemporaryCountClass>& rows, const QString& name = QStringLiteral("Door 1"))
    {
        QString out;
        const QString answer
            = BuildSensorCountJson(*times.controller, QStringLiteral("SN-0042"), QStringLiteral("192.168.1.20"), name,
                QStringLiteral("Ground"), QStringLiteral("PC2 - UL"), QStringLiteral("Europe/London"), DateTime(), 0,
                QStringLiteral("Line 0"), QStringLiteral("SINGLE_SENSOR"), QStringLiteral("LINE"), rows, out);
        EXPECT_EQ(answer, out);
        return out;
    }
};

QString fixture(const QString& name)
{
    // The stored text is trimmed, so a trailing newline in the fixture file does not break the
    // exact comparison.
    return QString::fromUtf8(
        testsupport::readFile(testsupport::sourceDir() + "/tests/reporting/fixtures/" + name).trimmed());
}

} // namespace

TEST(SensorCountJson, ResolutionNamesByMinutes)
{
    // Each supported count maps to its own name. 0, a negative value, 7 and a whole day (1440) all
    // fall back to FIFTEEN_MINUTES.
    const std::pair<int, const char*> cases[] = { { 1, "ONE_MINUTE" }, { 2, "TWO_MINUTES" }, { 3, "THREE_MINUTES" },
        { 4, "FOUR_MINUTES" }, { 5, "FIVE_MINUTES" }, { 10, "TEN_MINUTES" }, { 15, "FIFTEEN_MINUTES" },
        { 20, "TWENTY_MINUTES" }, { 30, "THIRTY_MINUTES" }, { 40, "FOURTY_MINUTES" }, { 60, "SIXTY_MINUTES" },
        { 0, "FIFTEEN_MINUTES" }, { -15, "FIFTEEN_MINUTES" }, { 7, "FIFTEEN_MINUTES" }, { 1440, "FIFTEEN_MINUTES" } };
    for (const auto& [minutes, name] : cases)
        EXPECT_EQ(ResolutionName(minutes), name) << minutes;
}

TEST_F(SensorCountJsonDocument, EmptyRowListGivesEmptyText)
{
    // out starts as "stale" to show that an empty row list clears it rather than leaving the old
    // text behind.
    QString out = QStringLiteral("stale");
    EXPECT_TRUE(BuildSensorCountJson(
        *times.controller, "s", "ip", "n", "g", "t", "Europe/London", DateTime(), 0, "e", "st", "dt", {}, out)
                    .isEmpty());
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(build({}).isEmpty());
}

TEST_F(SensorCountJsonDocument, FifteenMinuteRowsMatchTheStoredDocument)
{
    // Two back-to-back rows, 10:00 to 10:15 and 10:15 to 10:30. The element runs from the first
    // row's start to the last row's end, and its first measurement carries the first row's 3 in
    // and 1 out.
    const QString text = build({ row(at(1, 15, 10), 15, 3, 1), row(at(1, 15, 10, 15), 15, 0, 2) });
    EXPECT_EQ(text, fixture("sensor-json-15.json"));
    // The text is valid JSON whose members read back as written.
    const QJsonObject doc = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonObject element = doc["content"]["element"][0].toObject();
    EXPECT_EQ(element["from"].toString(), "2025-01-15T10:00:00+00:00");
    EXPECT_EQ(element["to"].toString(), "2025-01-15T10:30:00+00:00");
    EXPECT_EQ(element["resolution"].toString(), "FIFTEEN_MINUTES");
    const QJsonArray values = element["measurement"][0]["value"].toArray();
    EXPECT_EQ(values[0]["label"].toString(), "fw");
    EXPECT_EQ(values[0]["value"].toInt(), 3);
    EXPECT_EQ(values[1]["label"].toString(), "bw");
    EXPECT_EQ(values[1]["value"].toInt(), 1);
    // sensor-time comes from the manual clock, not from any row.
    EXPECT_EQ(doc["sensor-time"]["time"].toString(), "2025-01-20T09:30:00+00:00");
}

TEST_F(SensorCountJsonDocument, FortyMinuteSummerRowsCarryTheZoneOffset)
{
    // Both rows are 40 minutes long and fall in July, when the London rules above are in summer
    // time.
    const QString text = build({ row(at(7, 1, 8), 40, 12, 9), row(at(7, 1, 8, 40), 40, 5, 7) });
    EXPECT_EQ(text, fixture("sensor-json-40.json"));
}

TEST_F(SensorCountJsonDocument, UnsortedRowsKeepListOrderAndEndAtTheLastRow)
{
    // Rows at 11:00 and then 09:00, each 7 minutes long. "from" is the first row's start and "to"
    // is the last row's end, 09:07, so the element ends before it starts. The 7-minute length
    // gives the same name as ResolutionName(7).
    const QString text = build({ row(at(1, 15, 11), 7, 1, 0), row(at(1, 15, 9), 7, 2, 2) });
    EXPECT_EQ(text, fixture("sensor-json-unsorted.json"));
    const QJsonObject doc = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonObject element = doc["content"]["element"][0].toObject();
    EXPECT_EQ(element["from"].toString(), "2025-01-15T11:00:00+00:00");
    EXPECT_EQ(element["to"].toString(), "2025-01-15T09:07:00+00:00");
    EXPECT_EQ(element["resolution"].toString(), "FIFTEEN_MINUTES");
}

TEST_F(SensorCountJsonDocument, TextsAreEscapedAsStandardJson)
{
    const QString name = QStringLiteral("Caf\u00e9 \"North\" \\ door\n\t\u0001");
    const QString text = build({ row(at(1, 15, 10), 15, 1, 1) }, name);
    EXPECT_TRUE(text.contains(QStringLiteral("\"name\":\"Caf\u00e9 \\\"North\\\" \\\\ door\\n\\t\\u0001\"")));
    QJsonParseError error;
    // Parsing with an error report shows that the escaped text is valid JSON and that the name
    // reads back unchanged.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(doc["sensor-info"]["name"].toString(), name);
}
