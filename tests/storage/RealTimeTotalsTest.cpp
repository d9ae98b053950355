/*
 * Exercises the per-device real-time totals that FileHandler keeps in .pelmrt files under the data
 * folder's RealTime directory. Each file holds one line: a 17-digit stamp, the day's ins and the
 * day's outs. Events add to that line, reads and location lookups report it, the first event or
 * read of a new day restarts it, and resets change outs to reach a wanted occupancy. Changes may
 * be held in memory by RealTimeTotalsFile, so file contents are checked through fileOf, which
 * flushes first, while setFile plants content straight on disk. The fixture clock stands still
 * unless a test sets or advances it, so stamps from pelm::now() are predictable.
 */
#include "StoreFixture.h"
#include "storage/RealTimeTotalsFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <sys/stat.h>
#include <vector>

using pelm::DateTime;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Builds a device record with only its location fields set. The default sides, "X" and "Z1", make
// it a perimeter counter by the rule LocationLookups shows.
FileDeviceClass counter(const QString& site, const QString& id, const QString& primary = "X",
    const QString& secondary = "Z1", const QString& link = "E1")
{
    FileDeviceClass d;
    d.SiteID = site;
    d.DeviceID = id;
    d.PrimaryZone = primary;
    d.SecondaryZone = secondary;
    d.LinkID = link;
    return d;
}

// Each test writes the default global configuration and only then makes its store, so the store
// starts with that configuration on disk.
class RealTime : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        writeDefaultGlobal();
        store = makeStore();
    }

    // Registers a client and then gives it its devices; site, zone and entrance totals and resets
    // find their counters among these devices. A failed ASSERT ends only this helper, not the
    // calling test.
    void addClient(const QString& id, const FileDeviceList& devices)
    {
        bool authorised = false, blacklisted = false;
        QString error;
        ASSERT_TRUE(store->RegisterMessageClient(
            13, "1", id, id + "-serial", "", "", 0, 0, false, 0, authorised, blacklisted, error));
        ASSERT_TRUE(store->SetDevices(id, devices));
    }

    // The file as it is once the changes still in memory are written.
    QByteArray fileOf(const QString& name) const
    {
        // Without the flush, events still held in memory would be missing from the bytes read.
        pelm::RealTimeTotalsFile::flush();
        return readFile(dataPath() + "RealTime/" + name + ".pelmrt");
    }
    void setFile(const QString& name, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(dataPath() + "RealTime"));
        ASSERT_TRUE(writeFile(dataPath() + "RealTime/" + name + ".pelmrt", bytes));
    }

    // Gathers every output of GetRealTimeCounts for one site: today holds the call's answer,
    // counters is how many counters the site has, and countersToday how many of them hold totals
    // of the current day.
    struct SiteTotals {
        bool today = false;
        int in = 0, out = 0, occupancy = 0, counters = 0, countersToday = 0;
        double latest = 0;
    };
    SiteTotals siteTotals(const QString& site)
    {
        SiteTotals t;
        // The name starts as a sentinel, so the check below shows that a site query leaves it
        // untouched.
        QString name = "unchanged";
        t.today = store->GetRealTimeCounts(
            "S", "", site, "", "", t.in, t.out, t.occupancy, t.latest, t.counters, t.countersToday, name);
        EXPECT_EQ(name, "unchanged");
        return t;
    }

    // Times within one fixed month, so a test picks only the day and the time of day.
    static DateTime at(int day, int hour, int minute = 0, int second = 0, int ms = 0)
    {
        return DateTime::encodeDateTime(2024, 3, day, hour, minute, second, ms);
    }

    std::unique_ptr<FileHandler> store;
};

}

TEST_F(RealTime, EventsOfOneDayAddUp)
{
    // The line takes the later event's stamp, 09:30:15.250, and the sums 1 + 0 ins and 0 + 1 outs.
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "D1", 1, 0, at(15, 9, 0, 0, 5)));
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "D1", 0, 1, at(15, 9, 30, 15, 250)));
    EXPECT_EQ(fileOf("SITE-D1"), "20240315093015250,1,1\r\n");
}

TEST_F(RealTime, CountsAcrossMidnightStartANewDay)
{
    // Half a second before midnight, so the 600 ms advance below lands at 00:00:00.100 of the next
    // day.
    m_clock.set(at(15, 23, 59, 59, 500));
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "D1", 1, 0, pelm::now()));
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "D1", 1, 0, pelm::now()));
    EXPECT_EQ(fileOf("SITE-D1"), "20240315235959500,2,0\r\n");

    // The first event after midnight replaces yesterday's totals with its own increments.
    m_clock.advanceMs(600);
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "D1", 0, 1, pelm::now()));
    EXPECT_EQ(fileOf("SITE-D1"), "20240316000000100,0,1\r\n");

    // A read on the next day rewrites the file as that day's with zeros.
    m_clock.set(at(17, 8, 0, 1));
    FileDeviceClass device = counter("SITE", "D1");
    // Two days on with no event since: the read reports zeros, stamps the device with the current
    // time and rewrites the file the same way.
    ASSERT_TRUE(store->ReadRealTimeCounts(device));
    EXPECT_EQ(device.LastIn, 0);
    EXPECT_EQ(device.LastOut, 0);
    EXPECT_DOUBLE_EQ(device.LastCountDt, at(17, 8, 0, 1).value());
    EXPECT_EQ(fileOf("SITE-D1"), "20240317080001000,0,0\r\n");

    // A read on the same day leaves the file alone.
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "D1", 1, 0, pelm::now()));
    // This event happens at the same moment as the rewrite; a read one second later still sees its
    // 1 in and leaves the file's stamp alone.
    m_clock.advanceMs(1000);
    ASSERT_TRUE(store->ReadRealTimeCounts(device));
    EXPECT_EQ(device.LastIn, 1);
    EXPECT_EQ(fileOf("SITE-D1"), "20240317080001000,1,0\r\n");
}

TEST_F(RealTime, IdsOfAnyLetterCaseMeetInOneFile)
{
    // The event writer and the readers both take the ids from client files, which may differ in case.
    ASSERT_TRUE(store->AddRealTimeCounts("Site", "dev-1", 1, 0, pelm::now()));
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "DEV-1", 1, 0, pelm::now()));
    const QStringList files = QDir(dataPath() + "RealTime").entryList(QDir::Files);
    EXPECT_EQ(files, QStringList { "SITE-DEV-1.pelmrt" });
    FileDeviceClass device = counter("site", "Dev-1");
    // A third mix of letter case still reaches the same file and its 2 ins.
    ASSERT_TRUE(store->ReadRealTimeCounts(device));
    EXPECT_EQ(device.LastIn, 2);
}

TEST_F(RealTime, ReadingOddFiles)
{
    // Each case plants the file and starts the device at 9, 9 and this stamp, so untouched fields
    // show which parts of the line a read takes.
    const double earlier = at(15, 7).value();
    struct Case {
        QByteArray content;
        bool answer;
        int in, out;
        double stamp;
    };
    // Together the cases show four things. A stamp of the wrong length, or one that is not a valid
    // time, leaves the device's stamp as it was but the counts are still taken. A count that is
    // not a number reads as 0, and a negative one is kept. Any line without exactly two counts, an
    // empty file included, answers false and changes nothing.
    const Case cases[] = {
        { "20240315101010000,5,2\r\n", true, 5, 2, at(15, 10, 10, 10).value() },
        { "20240315101010000,,5,,2", true, 5, 2, at(15, 10, 10, 10).value() }, // empty pieces dropped
        { "2024031510101000,5,2\r\n", true, 5, 2, earlier }, // 16 characters: the stamp stays
        { "2024031599101000X,5,2\r\n", true, 5, 2, earlier }, // not a valid time
        { "20240315101010000,x,-4\r\n", true, 0, -4, at(15, 10, 10, 10).value() },
        { "20240315101010000,5\r\n", false, 9, 9, earlier },
        { "20240315101010000,5,2,1\r\n", false, 9, 9, earlier },
        { "", false, 9, 9, earlier },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        setFile("SITE-D1", c.content);
        FileDeviceClass device = counter("SITE", "D1");
        device.LastIn = 9;
        device.LastOut = 9;
        device.LastCountDt = earlier;
        EXPECT_EQ(store->ReadRealTimeCounts(device), c.answer);
        EXPECT_EQ(device.LastIn, c.in);
        EXPECT_EQ(device.LastOut, c.out);
        EXPECT_DOUBLE_EQ(device.LastCountDt, c.stamp);
    }

    // An unreadable line makes the next event start from its increments.
    setFile("SITE-D1", "garbage\r\n");
    // With no readable line, the event's own increments become the totals, stamped with its time.
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "D1", 0, 1, at(15, 10, 30, 45)));
    EXPECT_EQ(fileOf("SITE-D1"), "20240315103045000,0,1\r\n");

    // A missing file is not created by a read.
    FileDeviceClass missing = counter("SITE", "NONE");
    EXPECT_FALSE(store->ReadRealTimeCounts(missing));
    EXPECT_FALSE(QFileInfo::exists(dataPath() + "RealTime/SITE-NONE.pelmrt"));
}

TEST_F(RealTime, ConcurrentAddsAreAllKept)
{
    // Four threads of 150 adds each. Every add is one in and every odd add one out, so the file
    // should end at 600 ins and 4 × 75 = 300 outs. Half the threads write "d1", which still lands
    // in the one file.
    const int threads = 4;
    const int addsEach = 150;
    std::atomic<int> failures { 0 };
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([this, t, &failures] {
            // Each thread owns its own store, as the import thread and the windows do.
            FileHandler own(configPath(), 0, 0);
            for (int i = 0; i < addsEach; ++i) {
                // Every tenth add, a read is mixed in with the writes on the same file; its result
                // is not checked.
                if (!own.AddRealTimeCounts("SITE", t % 2 ? "d1" : "D1", 1, i % 2, pelm::now()))
                    ++failures;
                if (i % 10 == 0) {
                    FileDeviceClass device = counter("SITE", "D1");
                    own.ReadRealTimeCounts(device);
                }
            }
        }));
        workers.back()->start();
    }
    for (auto& worker : workers)
        ASSERT_TRUE(worker->wait(60000));
    EXPECT_EQ(failures, 0);
    // The stamp is the fixture clock's time, since no thread moves the clock.
    const int outs = threads * (addsEach / 2);
    EXPECT_EQ(fileOf("SITE-D1"),
        "20240315103045000," + QByteArray::number(threads * addsEach) + "," + QByteArray::number(outs) + "\r\n");
}

TEST_F(RealTime, EventWritesReplaceTheWholeFileAndKeepItsPermissions)
{
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "D1", 1, 0, at(15, 10, 0)));
    const QString path = dataPath() + "RealTime/SITE-D1.pelmrt";
    // Owner read-write plus group read, so the 0640 checked later shows that the rewrites keep
    // this mode rather than a default.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    // A run of events: most of them are written without a sync of their own.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(store->AddRealTimeCounts("SITE", "D1", i % 2, 1 - i % 2, at(15, 10, 1)));
    // The first event gave 1 in. Of the 200 events at 10:01, odd i add an in and even i add an
    // out, giving 1 + 100 ins and 100 outs.
    EXPECT_EQ(fileOf("SITE-D1"), "20240315100100000,101,100\r\n");
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Masks the mode to its permission bits before comparing.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dataPath() + "RealTime").entryList(QDir::Files | QDir::Hidden), QStringList { "SITE-D1.pelmrt" });

    // A new day starts new totals.
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "D1", 0, 1, at(16, 0, 0, 1)));
    // The first event of the next day replaces the totals with its own 0 ins and 1 out.
    EXPECT_EQ(fileOf("SITE-D1"), "20240316000001000,0,1\r\n");
}

TEST_F(RealTime, SiteTotals)
{
    // Three counters at SITE and one at OTHER under one client; OTHER's 100 ins must stay out of
    // SITE's totals.
    addClient("C1", { counter("SITE", "A"), counter("SITE", "B"), counter("SITE", "C"), counter("OTHER", "D") });
    setFile("SITE-A", "20240315090000000,10,4\r\n");
    setFile("SITE-B", "20240314230000000,50,50\r\n"); // yesterday's
    setFile("OTHER-D", "20240315100000000,100,0\r\n");
    // No file for C: it is created with zeros.
    SiteTotals t = siteTotals("site");
    EXPECT_TRUE(t.today);
    EXPECT_EQ(t.counters, 3);
    // B is restarted by its read and so counts as a counter of today with zeros; C had no file.
    EXPECT_EQ(t.countersToday, 2);
    EXPECT_EQ(t.in, 10);
    EXPECT_EQ(t.out, 4);
    // Occupancy is ins minus outs: 10 − 4 = 6.
    EXPECT_EQ(t.occupancy, 6);
    // The latest stamp is the current time, because B and C were rewritten with it.
    EXPECT_DOUBLE_EQ(t.latest, m_clock.now().value());
    EXPECT_EQ(fileOf("SITE-B"), "20240315103045000,0,0\r\n");
    EXPECT_EQ(fileOf("SITE-C"), "20240315103045000,0,0\r\n");

    // Outs above the ins: the totals are given as they are, the occupancy stays at 0.
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "C", 0, 20, pelm::now()));
    // C now has 20 outs, so the outs total 4 + 20 = 24 against 10 ins.
    t = siteTotals("SITE");
    EXPECT_EQ(t.in, 10);
    EXPECT_EQ(t.out, 24);
    EXPECT_EQ(t.occupancy, 0);

    // A site without counters and an unknown location type.
    t = siteTotals("NOWHERE");
    EXPECT_FALSE(t.today);
    EXPECT_EQ(t.counters, 0);
    // Counters and occupancy start at -1, so the checks show that the unknown type "Q" sets both
    // to 0 while answering false.
    int in = 0, out = 0, occupancy = -1, counters = -1, today = 0;
    double latest = 0;
    QString name;
    EXPECT_FALSE(store->GetRealTimeCounts("Q", "", "SITE", "", "", in, out, occupancy, latest, counters, today, name));
    EXPECT_EQ(counters, 0);
    EXPECT_EQ(occupancy, 0);
}

TEST_F(RealTime, ResetSharesTheDifferenceOverTheCounters)
{
    addClient("C1", { counter("SITE", "A"), counter("SITE", "B"), counter("SITE", "C") });
    setFile("SITE-A", "20240315090000000,6,1\r\n");
    setFile("SITE-B", "20240315090000000,3,1\r\n");
    setFile("SITE-C", "20240315090000000,1,1\r\n");
    QString name;

    // ins 10, outs 3, target 0: 7 shared 3, 2, 2.
    EXPECT_TRUE(store->ResetRealTimeOccupancy("S", "", "SITE", "", "", 0, name));
    // Each counter's share goes onto its outs: A 1 + 3, B 1 + 2, C 1 + 2. The odd unit of 7 / 3
    // falls to the first counter.
    EXPECT_EQ(fileOf("SITE-A"), "20240315103045000,6,4\r\n");
    EXPECT_EQ(fileOf("SITE-B"), "20240315103045000,3,3\r\n");
    EXPECT_EQ(fileOf("SITE-C"), "20240315103045000,1,3\r\n");
    EXPECT_EQ(siteTotals("SITE").occupancy, 0);

    // A target above the occupancy lowers the outs: -5 shared -3, -1, -1.
    EXPECT_TRUE(store->ResetRealTimeOccupancy("S", "", "SITE", "", "", 5, name));
    // Outs were 10 with occupancy 0, so reaching 5 takes 5 off: -1 each, with the remaining -2 on
    // A. That gives A 4 − 3, and B and C 3 − 1.
    EXPECT_EQ(fileOf("SITE-A"), "20240315103045000,6,1\r\n");
    EXPECT_EQ(fileOf("SITE-B"), "20240315103045000,3,2\r\n");
    EXPECT_EQ(fileOf("SITE-C"), "20240315103045000,1,2\r\n");
    const SiteTotals t = siteTotals("SITE");
    EXPECT_EQ(t.in - t.out, 5);
    EXPECT_EQ(t.occupancy, 5);
}

TEST_F(RealTime, ResetOfALocationWithoutCountersOrFiles)
{
    QString name;
    // No registered devices at all, and a site without counters: nothing to share, no division.
    EXPECT_FALSE(store->ResetRealTimeOccupancy("S", "", "SITE", "", "", 0, name));
    addClient("C1", { counter("OTHER", "A") });
    // A registered device of another site still leaves SITE without counters.
    EXPECT_FALSE(store->ResetRealTimeOccupancy("S", "", "SITE", "", "", 3, name));
    EXPECT_FALSE(store->ResetRealTimeOccupancy("G", "GROUP", "", "", "", 3, name));
    EXPECT_FALSE(QFileInfo::exists(dataPath() + "RealTime/OTHER-A.pelmrt"));

    // Counters without files: the reset creates them in its last step with each one's share.
    addClient("C2", { counter("SITE", "A"), counter("SITE", "B") });
    // Occupancy 0 against a target of -3 adds 3 outs over two counters, 2 to A and 1 to B. The
    // call still answers false, even though both files are written.
    EXPECT_FALSE(store->ResetRealTimeOccupancy("S", "", "SITE", "", "", -3, name));
    EXPECT_EQ(fileOf("SITE-A"), "20240315103045000,0,2\r\n");
    EXPECT_EQ(fileOf("SITE-B"), "20240315103045000,0,1\r\n");
}

TEST_F(RealTime, LocationLookups)
{
    // P1 and P2 each have exactly one zone side equal to "X" in any case. I1 has neither side "X"
    // and I2 has both, so only the first two pass the perimeter test.
    FileDeviceList all = {
        counter("SITE", "P1", "X", "Z1", "E1"), // perimeter
        counter("site", "P2", "z2", "x", "E2"), // perimeter, letter case differs
        counter("SITE", "I1", "Z1", "Z2", "E1"), // inner
        counter("SITE", "I2", "X", "x", "E3"), // both sides "X"
        counter("OTHER", "O1", "X", "Z1", "E1"),
    };
    const auto ids = [](const FileDevicePointerList& list) {
        QStringList out;
        for (const FileDeviceClass* d : list)
            out << d->DeviceID;
        return out;
    };
    FileDevicePointerList found;
    // Site matching ignores case, and the result keeps the order of the input list.
    EXPECT_TRUE(store->GetSiteCounters("Site", true, all, found));
    EXPECT_EQ(ids(found), (QStringList { "P1", "P2" }));
    EXPECT_EQ(found[0], &all[0]); // the records themselves, not copies
    found.clear();
    // Without the perimeter test, every device of the site is returned and OTHER's is still left
    // out.
    EXPECT_TRUE(store->GetSiteCounters("SITE", false, all, found));
    EXPECT_EQ(ids(found), (QStringList { "P1", "P2", "I1", "I2" }));

    // Every device of the site, each left out by the perimeter test: false.
    FileDeviceList inner = { counter("SITE", "I1", "Z1", "Z2"), counter("SITE", "I2", "X", "X") };
    found.clear();
    // A site whose devices all fail the perimeter test answers false, and so does an empty device
    // list.
    EXPECT_FALSE(store->GetSiteCounters("SITE", true, inner, found));
    EXPECT_TRUE(found.empty());
    FileDeviceList none;
    EXPECT_FALSE(store->GetSiteCounters("SITE", false, none, found));

    struct KeyCase {
        const char* key;
        bool answer;
        QStringList zone;
        QStringList entrance;
    };
    // A key is site~id. A zone id matches either zone side and an entrance id matches the link,
    // both ignoring case. A well-formed key with no match answers true with an empty list, while
    // an empty site, an empty id or a missing "~" answers false.
    const KeyCase keys[] = {
        { "SITE~Z1", true, { "P1", "I1" }, {} }, { "site~z2", true, { "P2", "I1" }, {} },
        { "SITE~E1", true, {}, { "P1", "I1" } }, { "OTHER~E1", true, {}, { "O1" } }, { "SITE~NONE", true, {}, {} },
        { "~Z1", false, {}, {} }, { "SITE~", false, {}, {} }, { "SITE", false, {}, {} },
        { "SITE~Z1~X", true, {}, {} }, // everything after the first "~" is the id
    };
    for (const KeyCase& k : keys) {
        SCOPED_TRACE(k.key);
        found.clear();
        EXPECT_EQ(store->GetZoneCounters(k.key, all, found), k.answer);
        EXPECT_EQ(ids(found), k.zone);
        found.clear();
        EXPECT_EQ(store->GetEntranceCounters(k.key, all, found), k.answer);
        EXPECT_EQ(ids(found), k.entrance);
    }
    found.clear();
    // The group G1 finds no counters among these devices: false, with an empty list.
    EXPECT_FALSE(store->GetGroupCounters("G1", all, found));
    EXPECT_TRUE(found.empty());
}

TEST_F(RealTime, ZoneAndEntranceTotals)
{
    addClient("C1",
        { counter("SITE", "A", "X", "Z1", "E1"), counter("SITE", "B", "Z1", "Z2", "E2"),
            counter("SITE", "C", "X", "Z2", "E2") });
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "A", 4, 0, pelm::now()));
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "B", 2, 1, pelm::now()));
    ASSERT_TRUE(store->AddRealTimeCounts("SITE", "C", 1, 0, pelm::now()));
    int in = 0, out = 0, occupancy = 0, counters = 0, today = 0;
    double latest = 0;
    QString name;
    // Z1 is A's secondary side and B's primary side, so the zone totals A and B: 4 + 2 ins and 0 +
    // 1 outs.
    EXPECT_TRUE(
        store->GetRealTimeCounts("Z", "", "", "SITE~Z1", "", in, out, occupancy, latest, counters, today, name));
    EXPECT_EQ(counters, 2);
    EXPECT_EQ(in, 6);
    EXPECT_EQ(out, 1);
    in = out = counters = today = 0;
    // E2 is the link of B and C: 2 + 1 ins, and both hold totals of today.
    EXPECT_TRUE(
        store->GetRealTimeCounts("E", "", "", "", "SITE~E2", in, out, occupancy, latest, counters, today, name));
    EXPECT_EQ(counters, 2);
    EXPECT_EQ(in, 3);
    EXPECT_EQ(today, 2);
}

TEST_F(RealTime, BadIdsWriteNothingOutsideTheFolder)
{
    // Ids that climb out with "..", contain a "/" or leave the site empty are refused by the
    // writer and the reader alike.
    for (const auto& [site, device] : std::vector<std::pair<QString, QString>> {
             { "../..", "x" }, { "SITE", "../../escape" }, { "a/b", "c" }, { "", "D" } }) {
        EXPECT_FALSE(store->AddRealTimeCounts(site, device, 1, 0, pelm::now()));
        FileDeviceClass d = counter(site, device);
        EXPECT_FALSE(store->ReadRealTimeCounts(d));
    }
    QStringList written;
    // Walks every file under the root, hidden ones too, so any file written outside the expected
    // two would show up.
    QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << it.next().mid(root().size());
    written.sort();
    EXPECT_EQ(written, (QStringList { "conf/PelmGlobal.xml", "data/Events/20240315.pelmlog" }));
}
