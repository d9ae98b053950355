/*
 * Tests for PelmXMLMessage, an XML document whose root holds Configuration, Counts, Alerts,
 * Parameters, Delivery and Weather sections. A message is built with SetHeader, AddDevice and
 * AddCount, loaded from and saved to files or streams, and merged with another message. addDoor
 * and fillDayDocument create a door and a two-count day, and rowsOf flattens the first device's
 * Count elements into CountRow values. The file tests compare saved bytes exactly with DayDocument
 * or fixed texts, and the count tests show how repeated starts combine, how a device is chosen and
 * how times are read.
 */
#include "core/PelmXMLMessage.h"
#include "core/DateHelpers.h"
#include "core/DeviceAccessors.h"
#include "core/MessageFormatError.h"
#include "platform/AnsiText.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QStringEncoder>
#include <gtest/gtest.h>

using pelm::DateTime;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace {

// Builds the DateTime double for a day in November 2023; these values are what AddCount takes for
// start, end and insertion time.
double at(int day, int hour, int minute, int second = 0, int msec = 0)
{
    return DateTime::encodeDateTime(2023, 11, day, hour, minute, second, msec).value();
}

// Site and device IDs are passed in lower case, but the saved form holds SITE1 and DOOR2, so
// AddDevice uppercases them.
void addDoor(PelmXMLMessage& m)
{
    m.AddDevice("site1", "Caf\u00e9 du Nord", "door2", "Door 2", "link1", "zone1", "zone2", 13, "SN-77");
}

// The day document as the file store writes it, byte for byte: declaration naming UTF-8, one tag a
// line, CR LF after every line, the site name's e-acute as the single byte E9.
const QByteArray DayDocument = QByteArray(
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Brindlecot>\r\n"
    "<Configuration/>\r\n"
    "<Counts>\r\n"
    "<Device DeviceName=\"Door 2\" DeviceID=\"DOOR2\" LinkID=\"LINK1\" PrimaryZoneID=\"ZONE1\" "
    "SecondaryZoneID=\"ZONE2\" DeviceType=\"13\" SiteID=\"SITE1\" SiteName=\"Caf\xe9 du Nord\" Serial=\"SN-77\">\r\n"
    "<Count StartTime=\"2023-11-24T08:00:00\" EndTime=\"2023-11-24T08:15:00\" In=\"3\" Out=\"5\" Status=\"0\" "
    "Output=\"0\" Inserted=\"2023-11-24T08:16:02\"/>\r\n"
    "<Count StartTime=\"2023-11-24T08:15:00\" EndTime=\"2023-11-24T08:30:00\" In=\"12\" Out=\"0\" Status=\"0\" "
    "Output=\"1\" Inserted=\"2023-11-24T08:31:59\"/>\r\n"
    "</Device>\r\n"
    "</Counts>\r\n"
    "<Alerts/>\r\n"
    "<Parameters/>\r\n"
    "<Delivery/>\r\n"
    "<Weather/>\r\n"
    "</Brindlecot>\r\n");

// The first insertion time carries 400 ms but is saved as 08:16:02, so milliseconds are dropped.
// The second call gives the IDs in another letter case and still lands on the same device.
void fillDayDocument(PelmXMLMessage& m)
{
    addDoor(m);
    m.AddCount("site1", "door2", at(24, 8, 0), at(24, 8, 15), 3, 5, "0", 0, at(24, 8, 16, 2, 400));
    m.AddCount("SITE1", "DOOR2", at(24, 8, 15), at(24, 8, 30), 12, 0, "0", 1, at(24, 8, 31, 59));
}

struct CountRow {
    QString start, end;
    int in, out;
    QString status, inserted;
};

// Reads only the first Device under Counts, which is enough because each test message holds one
// device there.
std::vector<CountRow> rowsOf(const PelmXMLMessage& m)
{
    std::vector<CountRow> rows;
    for (pugi::xml_node c : m.counts().first_child().children("Count"))
        rows.push_back({ c.attribute("StartTime").value(), c.attribute("EndTime").value(), c.attribute("In").as_int(),
            c.attribute("Out").as_int(), c.attribute("Status").value(), c.attribute("Inserted").value() });
    return rows;
}

}

// A new message already holds every section, empty, in a fixed order, with CR LF after each tag.
TEST(PelmXMLMessage, NewMessageFileFormIsOneTagPerCrLfLine)
{
    TempFolder dir;
    PelmXMLMessage m;
    ASSERT_TRUE(m.isValid());
    ASSERT_TRUE(m.SaveToFile(dir.file("new.xml")));
    EXPECT_EQ(readFile(dir.file("new.xml")),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Brindlecot>\r\n"
                   "<Configuration/>\r\n<Counts/>\r\n<Alerts/>\r\n<Parameters/>\r\n<Delivery/>\r\n<Weather/>\r\n"
                   "</Brindlecot>\r\n"));
}

TEST(PelmXMLMessage, DayDocumentIsWrittenByteExactAndReloadsUnchanged)
{
    TempFolder dir;
    PelmXMLMessage m;
    fillDayDocument(m);
    ASSERT_TRUE(m.SaveToFile(dir.file("ours.xml")));
    // The built message must match DayDocument byte for byte, including E9 for the e-acute.
    EXPECT_EQ(readFile(dir.file("ours.xml")), DayDocument);

    // A file in this form (as the Windows version writes it) loads and is written back unchanged.
    ASSERT_TRUE(writeFile(dir.file("theirs.xml"), DayDocument));
    PelmXMLMessage loaded;
    ASSERT_TRUE(loaded.LoadFromFile(dir.file("theirs.xml")));
    EXPECT_TRUE(loaded.holdsData());
    EXPECT_EQ(GetMessageSiteName(loaded, 0), QString::fromUtf8("Caf\u00e9 du Nord"));
    ASSERT_TRUE(loaded.SaveToFile(dir.file("again.xml")));
    EXPECT_EQ(readFile(dir.file("again.xml")), DayDocument);
}

// The second SetHeader changes nothing. The first ID is uppercased into the root attribute, the
// empty fifth argument becomes an empty EndPoint, and each text element sits on one line.
TEST(PelmXMLMessage, HeaderIsWrittenOnceWithTextElementsOnOneLine)
{
    TempFolder dir;
    PelmXMLMessage m;
    m.SetHeader("client:1", "1.0.0.1", "SN-77", 13, "", "S-1");
    m.SetHeader("other", "9", "9", 1, "9", "9");
    EXPECT_TRUE(m.headerSet());
    ASSERT_TRUE(m.SaveToFile(dir.file("h.xml")));
    EXPECT_EQ(readFile(dir.file("h.xml")),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Brindlecot ID=\"CLIENT:1\">\r\n"
                   "<Configuration>\r\n<ClientName>Optex AIO</ClientName>\r\n<ClientIndex>13</ClientIndex>\r\n"
                   "<Version>1.0.0.1</Version>\r\n<SerialNumber>SN-77</SerialNumber>\r\n<EndPoint/>\r\n"
                   "<Session>S-1</Session>\r\n</Configuration>\r\n<Counts/>\r\n<Alerts/>\r\n<Parameters/>\r\n"
                   "<Delivery/>\r\n<Weather/>\r\n</Brindlecot>\r\n"));
}

TEST(PelmXMLMessage, LoadsAnsiUtf8AndUtf16Files)
{
    TempFolder dir;
    // The text is DayDocument read as Latin-1, so the e-acute is U+00E9 whichever encoding it is
    // then written in.
    const QString text = QString::fromLatin1(DayDocument.constData(), DayDocument.size());
    auto utf16 = [&](QStringConverter::Encoding e) {
        QStringEncoder enc(e, QStringConverter::Flag::WriteBom);
        return QByteArray(enc(text));
    };
    // The four files are the plain single-byte form, UTF-8 with BOM, and UTF-16 in both byte
    // orders with BOM; all must reload to the same site name and two counts.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "ansi", DayDocument },
        { "utf8bom", QByteArray("\xEF\xBB\xBF") + text.toUtf8() },
        { "utf16le", utf16(QStringConverter::Utf16LE) },
        { "utf16be", utf16(QStringConverter::Utf16BE) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(dir.file(c.name), c.bytes));
        PelmXMLMessage m;
        ASSERT_TRUE(m.LoadFromFile(dir.file(c.name)));
        EXPECT_EQ(GetMessageSiteName(m, 0), QString::fromUtf8("Caf\u00e9 du Nord"));
        DeviceCountList counts;
        EXPECT_EQ(GetMessageCounts(m, 0, counts), 2);
        // Whatever the file's encoding, it is written back in the one file form.
        ASSERT_TRUE(m.SaveToFile(dir.file(QString(c.name) + ".out")));
        EXPECT_EQ(readFile(dir.file(QString(c.name) + ".out")), DayDocument);
    }
}

TEST(PelmXMLMessage, CharactersOutsideTheCodePageSurviveAsReferences)
{
    TempFolder dir;
    PelmXMLMessage m;
    // U+0141 and U+017A fall outside the single-byte form and are saved as &#321; and &#378;,
    // while o-acute is saved as byte F3; &, <, > and quotes are escaped. Reloading restores the
    // exact text.
    m.AddDevice("S", QString::fromUtf8("\u0141\u00f3d\u017a & <Co> \"x\""), "D", "N", "", "", "", 0, "");
    ASSERT_TRUE(m.SaveToFile(dir.file("x.xml")));
    const QByteArray bytes = readFile(dir.file("x.xml"));
    EXPECT_TRUE(bytes.contains("SiteName=\"&#321;\xf3"
                               "d&#378; &amp; &lt;Co&gt; &quot;x&quot;\""))
        << bytes.constData();
    PelmXMLMessage back;
    ASSERT_TRUE(back.LoadFromFile(dir.file("x.xml")));
    EXPECT_EQ(GetMessageSiteName(back, 0), QString::fromUtf8("\u0141\u00f3d\u017a & <Co> \"x\""));
}

TEST(PelmXMLMessage, AddCountKeepsOneCountPerStartAndTheLargerInAndOut)
{
    struct Add {
        double start, end;
        int in, out;
        const char* status;
    };
    // For a start matching to the second and the same end, In and Out each keep the larger value,
    // while Status and Inserted stay. A matching start with another end is dropped. New starts are
    // appended in call order, not sorted.
    const struct {
        const char* name;
        std::vector<Add> adds;
        std::vector<CountRow> expected;
    } cases[] = {
        { "larger in and larger out win each for itself",
            { { at(24, 8, 0), at(24, 8, 15), 3, 5, "0" }, { at(24, 8, 0), at(24, 8, 15), 4, 2, "9" } },
            { { "2023-11-24T08:00:00", "2023-11-24T08:15:00", 4, 5, "0", "2023-11-24T09:00:00" } } },
        { "smaller values change nothing",
            { { at(24, 8, 0), at(24, 8, 15), 3, 5, "0" }, { at(24, 8, 0), at(24, 8, 15), 1, 1, "1" } },
            { { "2023-11-24T08:00:00", "2023-11-24T08:15:00", 3, 5, "0", "2023-11-24T09:00:00" } } },
        { "same start with another end is dropped",
            { { at(24, 8, 0), at(24, 8, 15), 3, 5, "0" }, { at(24, 8, 0), at(24, 8, 30), 50, 50, "0" } },
            { { "2023-11-24T08:00:00", "2023-11-24T08:15:00", 3, 5, "0", "2023-11-24T09:00:00" } } },
        { "starts differing in milliseconds are one start",
            { { at(24, 8, 0, 0, 1), at(24, 8, 15), 3, 5, "0" }, { at(24, 8, 0, 0, 400), at(24, 8, 15), 7, 0, "0" } },
            { { "2023-11-24T08:00:00", "2023-11-24T08:15:00", 7, 5, "0", "2023-11-24T09:00:00" } } },
        { "other intervals are appended in order",
            { { at(24, 8, 15), at(24, 8, 30), 1, 2, "0" }, { at(24, 8, 0), at(24, 8, 15), 3, 4, "0" } },
            { { "2023-11-24T08:15:00", "2023-11-24T08:30:00", 1, 2, "0", "2023-11-24T09:00:00" },
                { "2023-11-24T08:00:00", "2023-11-24T08:15:00", 3, 4, "0", "2023-11-24T09:00:00" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PelmXMLMessage m;
        addDoor(m);
        for (const Add& a : c.adds)
            m.AddCount("SITE1", "DOOR2", a.start, a.end, a.in, a.out, a.status, 0, at(24, 9, 0));
        const auto rows = rowsOf(m);
        ASSERT_EQ(rows.size(), c.expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].start, c.expected[i].start);
            EXPECT_EQ(rows[i].end, c.expected[i].end);
            EXPECT_EQ(rows[i].in, c.expected[i].in);
            EXPECT_EQ(rows[i].out, c.expected[i].out);
            EXPECT_EQ(rows[i].status, c.expected[i].status);
            EXPECT_EQ(rows[i].inserted, c.expected[i].inserted);
        }
    }
}

// With no device the count is lost. With exactly one device, empty IDs match it. An unknown
// device, or an empty device ID on a site that has two devices, adds nothing, and holdsData stays
// false.
TEST(PelmXMLMessage, AddCountFindsItsDevice)
{
    {
        PelmXMLMessage none;
        none.AddCount("", "D", at(24, 8, 0), at(24, 8, 15), 1, 1, "0", 0, 0);
        EXPECT_FALSE(none.holdsData());
    }
    {
        PelmXMLMessage one;
        addDoor(one);
        one.AddCount("", "", at(24, 8, 0), at(24, 8, 15), 1, 1, "0", 0, 0);
        EXPECT_TRUE(one.holdsData());
        EXPECT_EQ(rowsOf(one).size(), 1u);
        PelmXMLMessage other;
        addDoor(other);
        other.AddCount("SITE1", "DOOR9", at(24, 8, 0), at(24, 8, 15), 1, 1, "0", 0, 0);
        EXPECT_FALSE(other.holdsData());
        EXPECT_TRUE(rowsOf(other).empty());
    }
    {
        PelmXMLMessage two;
        addDoor(two);
        two.AddDevice("site1", "", "door3", "Door 3", "", "", "", 13, "");
        two.AddCount("SITE1", "", at(24, 8, 0), at(24, 8, 15), 1, 1, "0", 0, 0);
        EXPECT_FALSE(two.holdsData());
        two.AddCount("site1", "door3", at(24, 8, 0), at(24, 8, 15), 1, 1, "0", 0, 0);
        // The count goes to door3, the last Device under Counts.
        EXPECT_EQ(two.counts().last_child().first_child().attribute("In").as_int(), 1);
    }
}

TEST(PelmXMLMessage, AddCountNowStampsTheClockTime)
{
    pelm::ManualClock clock(DateTime::encodeDateTime(2023, 11, 24, 10, 11, 12));
    // AddCountNow takes its insertion time from the clock set here; it is reset before any ASSERT
    // can return early, so later tests see the normal clock.
    pelm::setClock(&clock);
    PelmXMLMessage m;
    addDoor(m);
    m.AddCountNow("SITE1", "DOOR2", at(24, 8, 0), at(24, 8, 15), 2, 3, "0");
    pelm::setClock(nullptr);
    ASSERT_EQ(rowsOf(m).size(), 1u);
    EXPECT_EQ(rowsOf(m)[0].inserted, "2023-11-24T10:11:12");
}

// IDs are uppercased with ß becoming SS. The device name is cut at its line break and "x\ty" is
// cut at the tab to "X". The second call repeats AB/DEV in another case and is skipped, so index 1
// is the third device, and index 2, past the end, reads as "Unknown".
TEST(PelmXMLMessage, AddDeviceUpperCasesCutsAndSkipsKnownDevices)
{
    PelmXMLMessage m;
    m.AddDevice("AB", "Site", "dev", "First\r\nline", "", "", "", 0, "");
    m.AddDevice("ab", "Other", "DEV", "Second", "", "", "", 0, "");
    m.AddDevice(QString::fromUtf8("stra\u00dfe"), "S", "x\ty", "N", "", "", "", 0, "");
    EXPECT_EQ(GetMessageDeviceName(m, 0), "First");
    EXPECT_EQ(GetMessageSiteName(m, 1), "S");
    EXPECT_EQ(GetMessageSiteID(m, 1), "STRASSE");
    EXPECT_EQ(GetMessageDeviceID(m, 1), "X");
    EXPECT_EQ(GetMessageSiteName(m, 2), "Unknown");
}

// A missing file fails but leaves the message valid. A file with another root loads as long as it
// has a Counts element. A file without Counts, a malformed file and an empty file make the message
// invalid; saving it then writes no file, and adding counts has no effect.
TEST(PelmXMLMessage, LoadFromFileFailures)
{
    TempFolder dir;
    {
        PelmXMLMessage m;
        EXPECT_FALSE(m.LoadFromFile(dir.file("missing.xml")));
        EXPECT_TRUE(m.isValid());
    }
    {
        ASSERT_TRUE(writeFile(dir.file("other-root.xml"), "<Other><Counts><Device SiteID=\"A\"/></Counts></Other>"));
        PelmXMLMessage m;
        EXPECT_TRUE(m.LoadFromFile(dir.file("other-root.xml")));
        EXPECT_EQ(GetMessageSiteID(m, 0), "A");
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } bad[] = {
        { "no-counts", "<Brindlecot><Configuration/></Brindlecot>" },
        { "malformed", "<Brindlecot><Counts></Brindlecot>" },
        { "empty", "" },
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(dir.file(c.name), c.bytes));
        PelmXMLMessage m;
        EXPECT_FALSE(m.LoadFromFile(dir.file(c.name)));
        EXPECT_FALSE(m.isValid());
        EXPECT_FALSE(m.SaveToFile(dir.file(QString(c.name) + ".out")));
        EXPECT_FALSE(QFile::exists(dir.file(QString(c.name) + ".out")));
        addDoor(m);
        m.AddCount("SITE1", "DOOR2", at(24, 8, 0), at(24, 8, 15), 1, 1, "0", 0, 0);
        EXPECT_FALSE(m.holdsData());
    }
}

TEST(PelmXMLMessage, LoadedSectionsAreWrittenBackUnchanged)
{
    TempFolder dir;
    // Holds an Alert with an escaped ampersand, a comment and a declaration without an encoding,
    // none of which the class builds itself; all of it must be saved back byte for byte.
    const QByteArray text = "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<Brindlecot>\r\n<Counts/>\r\n"
                            "<Alerts>\r\n<Alert Code=\"7\">Door &amp; gate</Alert>\r\n<!--kept-->\r\n</Alerts>\r\n"
                            "</Brindlecot>\r\n";
    ASSERT_TRUE(writeFile(dir.file("in.xml"), text));
    PelmXMLMessage m;
    ASSERT_TRUE(m.LoadFromFile(dir.file("in.xml")));
    EXPECT_TRUE(m.holdsData());
    ASSERT_TRUE(m.SaveToFile(dir.file("out.xml")));
    EXPECT_EQ(readFile(dir.file("out.xml")), text);
}

// Merge adds only counts whose start this message lacks on the same device, and returns how many
// it added. A stored interval keeps its values even when the other message's are larger. A device
// with no counts yet, or another site, gains nothing, and a source with no device throws
// MessageFormatError.
TEST(PelmXMLMessage, MergeAddsOnlyTheIntervalsThisMessageLacks)
{
    PelmXMLMessage day;
    addDoor(day);
    day.AddCount("SITE1", "DOOR2", at(24, 8, 0), at(24, 8, 15), 3, 5, "0", 0, at(24, 9, 0));
    PelmXMLMessage other;
    other.AddDevice("site1", "", "door2", "", "", "", "", 0, "");
    other.AddCount("SITE1", "DOOR2", at(24, 8, 0), at(24, 8, 15), 30, 50, "0", 0, at(24, 9, 0));
    other.AddCount("SITE1", "DOOR2", at(24, 8, 15), at(24, 8, 30), 6, 7, "2", 1, at(24, 9, 30));
    EXPECT_EQ(day.Merge(other), 1);
    const auto rows = rowsOf(day);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].in, 3); // a stored interval is not touched by a merge
    EXPECT_EQ(rows[1].start, "2023-11-24T08:15:00");
    EXPECT_EQ(rows[1].in, 6);
    EXPECT_EQ(rows[1].status, "2");
    EXPECT_EQ(rows[1].inserted, "2023-11-24T09:30:00");
    EXPECT_EQ(day.Merge(other), 0);

    PelmXMLMessage empty;
    addDoor(empty);
    EXPECT_EQ(empty.Merge(other), 0);
    EXPECT_TRUE(rowsOf(empty).empty());

    PelmXMLMessage elsewhere;
    elsewhere.AddDevice("SITE2", "", "DOOR2", "", "", "", "", 0, "");
    elsewhere.AddCount("SITE2", "DOOR2", at(24, 7, 0), at(24, 7, 15), 1, 1, "0", 0, 0);
    EXPECT_EQ(day.Merge(elsewhere), 0);

    PelmXMLMessage noDevice;
    EXPECT_THROW(day.Merge(noDevice), MessageFormatError);
}

// The stream form is UTF-8, so the e-acute appears as C3 A9 rather than E9, and pugixml parses it
// back. An invalid message returns false and writes no byte.
TEST(PelmXMLMessage, SaveToStreamWritesUtf8)
{
    PelmXMLMessage m;
    fillDayDocument(m);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(m.SaveToStream(buffer));
    const QByteArray bytes = buffer.data();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
    EXPECT_TRUE(bytes.contains("SiteName=\"Caf\xc3\xa9 du Nord\""));
    pugi::xml_document parsed;
    EXPECT_TRUE(parsed.load_buffer(bytes.constData(), size_t(bytes.size())));
    EXPECT_EQ(
        std::string(parsed.document_element().child("Counts").child("Device").attribute("DeviceID").value()), "DOOR2");

    PelmXMLMessage invalid;
    TempFolder dir;
    writeFile(dir.file("bad.xml"), "<x/>");
    invalid.LoadFromFile(dir.file("bad.xml"));
    QBuffer other;
    other.open(QIODevice::WriteOnly);
    EXPECT_FALSE(invalid.SaveToStream(other));
    EXPECT_TRUE(other.data().isEmpty());
}

TEST(PelmXMLMessage, SaveToFileFailsIntoAMissingFolder)
{
    TempFolder dir;
    PelmXMLMessage m;
    // SaveToFile does not create missing folders; it just returns false.
    EXPECT_FALSE(m.SaveToFile(dir.file("no/such/folder/day.xml")));
}

TEST(PelmXMLMessage, CountTimesReadAsTheMaskReadsThem)
{
    // The usual form is read straight from its digits; every text must give what the mask reading gives:
    // its time, 0 for no valid time, and no count at all when the date part is not a number.
    const char* const texts[] = {
        "2023-11-24T08:00:00",
        "2023-11-24 08:15:30",
        "2024-02-29T23:59:59",
        "2023-02-29T00:00:00",
        "2023-13-01T00:00:00",
        "2023-11-24T24:00:00",
        "2023-11-24T08:60:00",
        "0000-01-01T00:00:00",
        "2023-11-24T08:00",
        "2023-11-24T08:00:00Z",
        "+023-11-24T08:00:00",
        "2023-11-24T08:0x:00",
        "2023-1a-24T08:00:00",
        "",
    };
    TempFolder dir;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The same text is used as StartTime and Inserted, so both must come out as the mask
        // reading gives it, while EndTime stays fixed.
        QByteArray xml = "<Brindlecot><Counts><Device SiteID=\"S\" DeviceID=\"D\"><Count StartTime=\"";
        xml += text;
        xml += "\" EndTime=\"2023-11-24T08:15:00\" In=\"1\" Out=\"2\" Status=\"0\" Inserted=\"";
        xml += text;
        xml += "\"/></Device></Counts></Brindlecot>";
        ASSERT_TRUE(writeFile(dir.file("day.xml"), xml));
        PelmXMLMessage m;
        ASSERT_TRUE(m.LoadFromFile(dir.file("day.xml")));
        DeviceCountList counts;
        GetMessageCounts(m, 0, counts);

        double expected = 0;
        bool readable = true;
        // StringToDateTimeByMask throws when the text is unreadable; the message must then skip
        // the count entirely.
        try {
            StringToDateTimeByMask(QString::fromUtf8(text), QStringLiteral("YYYY-MM-DD HH:NN:SS"), expected);
        } catch (const std::exception&) {
            readable = false;
        }
        if (!readable) {
            EXPECT_TRUE(counts.empty());
            continue;
        }
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0].StartTime, expected);
        EXPECT_EQ(counts[0].Inserted, expected);
        EXPECT_EQ(counts[0].EndTime, at(24, 8, 15));
    }
}

// What sensors sent may hold control characters that XML 1.0 cannot carry, not even as a reference: they
// are written as blanks, so another program's strict reader takes the file. A message loaded from a
// file that carried one as a reference is written back the same way.
TEST(PelmXMLMessage, ControlCharactersAreWrittenAsBlanks)
{
    TempFolder dir;
    // ctl wraps "x" in U+0001 and U+001F, so "SN" + ctl is saved as "SN x " with one blank for
    // each control character.
    const QString ctl = QString(QChar(1)) + "x" + QChar(0x1f);
    PelmXMLMessage m;
    m.SetHeader("client" + ctl, "1.0" + ctl, "SN" + ctl, 13, "type" + ctl, "session" + ctl);
    m.AddDevice("site1", "Name", "door2", "Door", "link" + ctl, "z1", "z2", 13, "SN" + ctl);
    m.AddCount("site1", "door2", at(24, 8, 0), at(24, 8, 15), 3, 5, "0" + ctl, 0, at(24, 8, 16));
    ASSERT_TRUE(m.SaveToFile(dir.file("written.xml")));
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    ASSERT_TRUE(m.SaveToStream(stream));
    ASSERT_TRUE(writeFile(dir.file("stream.xml"), stream.data()));

    // Swaps the saved serial for one carrying &#2; as a character reference, like a file from
    // another writer; after reload and save it must come back as "SN y".
    const QByteArray theirs = readFile(dir.file("written.xml")).replace("Serial=\"SN x \"", "Serial=\"SN&#2;y\"");
    ASSERT_TRUE(theirs.contains("SN&#2;y"));
    ASSERT_TRUE(writeFile(dir.file("theirs.xml"), theirs));
    PelmXMLMessage loaded;
    ASSERT_TRUE(loaded.LoadFromFile(dir.file("theirs.xml")));
    ASSERT_TRUE(loaded.SaveToFile(dir.file("again.xml")));

    // strictXmlProblems returns empty text only when a strict reader accepts all three files.
    EXPECT_EQ(
        testsupport::strictXmlProblems({ dir.file("written.xml"), dir.file("stream.xml"), dir.file("again.xml") }),
        QString());
    EXPECT_TRUE(readFile(dir.file("written.xml")).contains("Serial=\"SN x \""));
    EXPECT_TRUE(readFile(dir.file("again.xml")).contains("Serial=\"SN y\""));
}
