/*
 * Checks the zip writer and the month archive built on it from the outside. Archives written by
 * ZipBuilder are opened by three separate readers: Python's zipfile through a python3 subprocess,
 * libzip linked in, and the unzip command. Their header fields are then compared with fixed
 * values. Archives first written by libzip or Python are updated through MonthlyArchive, and
 * readZipDirectory decides for each archive whether its entries can be copied byte for byte. The
 * helpers in the anonymous namespace turn each reader's verdict into Qt values, so a failure shows
 * as readable text in the test output.
 */
#include "core/ZipBuilder.h"
#include "core/MonthlyArchive.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <zip.h>

using pelm::ZipBuilder;
using pelm::ZipStoredEntry;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace {

// What Python's zipfile makes of an archive: testzip's answer ("" when every CRC matches) and every entry
// with its header fields and data.
struct PythonView {
    // Empty when zipfile opened the archive and testzip found no bad CRC; otherwise it holds
    // testzip's bad entry name, the Python exception text, a timeout note or python3's stderr.
    QString problem;
    // One JSON object per entry in central directory order, as the inline script builds them.
    QJsonArray entries;
};

// The script gets the archive path as sys.argv[1] and catches its own exceptions, so stdout
// carries one JSON object even when zipfile rejects the archive.
PythonView pythonView(const QString& path)
{
    QProcess python;
    python.start("python3",
        { "-c",
            "import sys, zipfile, json, base64\n"
            "out = {'problem': '', 'entries': []}\n"
            "try:\n"
            "    with zipfile.ZipFile(sys.argv[1]) as z:\n"
            "        bad = z.testzip()\n"
            "        if bad: out['problem'] = 'bad entry ' + bad\n"
            "        for i in z.infolist():\n"
            "            out['entries'].append({'name': i.filename, 'flags': i.flag_bits,\n"
            "                'system': i.create_system, 'made': i.create_version, 'needed': i.extract_version,\n"
            "                'method': i.compress_type, 'external': i.external_attr, 'extra': i.extra.hex(),\n"
            "                'time': list(i.date_time), 'data': base64.b64encode(z.read(i)).decode()})\n"
            "except Exception as e:\n"
            "    out['problem'] = str(e)\n"
            "print(json.dumps(out))\n",
            path });
    PythonView view;
    if (!python.waitForFinished(60000)) {
        view.problem = "python3 did not finish";
        return view;
    }
    const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    // When python3 is missing or crashed, stdout holds no JSON, fromJson yields an empty object
    // without the problem key, and the message falls back to whatever python3 wrote to stderr.
    view.problem = out.contains("problem") ? out.value("problem").toString()
                                           : "no answer: " + QString::fromUtf8(python.readAllStandardError());
    view.entries = out.value("entries").toArray();
    return view;
}

// Every entry as libzip reads it (CRC checked), by name.
std::map<QString, QByteArray> libzipEntries(const QString& path, QString& problem)
{
    std::map<QString, QByteArray> entries;
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open; on failure error holds
    // libzip's numeric code, reported as is.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) {
        problem = QString("cannot open (%1)").arg(error);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t* file = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!file || zip_fread(file, data.data(), st.size) != zip_int64_t(st.size)) {
            problem = QString("cannot read %1").arg(st.name);
        } else {
            char more;
            // After exactly st.size bytes, one more read must return 0 (end of data). A positive
            // count means the entry holds more than its stated size, and -1 means libzip reported
            // an error such as a CRC mismatch; its text is recorded.
            if (zip_fread(file, &more, 1) != 0)
                problem = QString("%1: %2").arg(st.name, zip_file_strerror(file));
        }
        if (file)
            zip_fclose(file);
        // The entry is kept even after a failed read, and problem keeps only the last failure
        // seen.
        entries[QString::fromUtf8(st.name)] = data;
    }
    zip_close(za);
    return entries;
}

// unzip -tqq tests every entry quietly; its exit code is returned as is (0 when all pass), and -1
// stands for a run longer than 60 seconds.
int unzipTest(const QString& path)
{
    QProcess unzip;
    unzip.start("unzip", { "-tqq", path });
    if (!unzip.waitForFinished(60000))
        return -1;
    return unzip.exitCode();
}

// Builds one day's counts as CRLF-separated XML with one Count per quarter hour. For q = 5 on day
// 1, the start time is 01:15, In is (35 + 1) % 40 = 36 and Out is 5 % 13 = 5. With counts = 96,
// the times run from 00:00 to 23:45.
QByteArray dayDocument(int day, int counts)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Brindlecot>\r\n<Counts>\r\n";
    for (int q = 0; q < counts; ++q)
        text += QString::asprintf("<Count StartTime=\"2024-03-%02dT%02d:%02d:00\" In=\"%d\" Out=\"%d\"/>\r\n", day,
            q / 4, (q % 4) * 15, (q * 7 + day) % 40, q % 13)
                    .toUtf8();
    return text + "</Counts>\r\n</Brindlecot>\r\n";
}

// Each byte is drawn from 0..255 by the global generator, so the content differs from run to run.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The local header and stored data of an entry, as they lie in the archive.
QByteArray storedBytes(const QByteArray& archive, const QByteArray& name)
{
    std::vector<ZipStoredEntry> entries;
    QByteArray comment;
    // A failed read or lookup returns a marker text instead of bytes, and that text then shows in
    // the failing comparison's message.
    if (!pelm::readZipDirectory(archive, entries, comment))
        return "<unreadable directory>";
    for (const ZipStoredEntry& entry : entries) {
        if (entry.name == name)
            return archive.mid(entry.localOffset, entry.localLength);
    }
    return "<missing>";
}

} // namespace

// Archives the writer builds are read by Python's zipfile, libzip and unzip, with every entry's data and the
// header fields that archives of this program always had.
TEST(ZipBuilder, ArchivesAreReadByStandardReaders)
{
    struct Entry {
        QByteArray name;
        QByteArray data;
    };
    // Thirty-one compressible day files plus an empty entry and a random one, so one archive mixes
    // deflated and stored entries.
    std::vector<Entry> many;
    for (int day = 1; day <= 31; ++day)
        many.push_back({ QString::asprintf("202403%02d-SITE1-DOOR2.xml", day).toUtf8(), dayDocument(day, 96) });
    many.push_back({ "empty.xml", QByteArray() });
    many.push_back({ "noise.bin", randomBytes(5000) }); // deflating makes it larger: stored
    const struct {
        const char* label;
        std::vector<Entry> entries;
    } cases[] = {
        { "no entry", {} },
        { "one entry", { { "20240301-SITE1-DOOR2.xml", dayDocument(1, 96) } } },
        { "a name beyond ASCII", { { "20240301-CAFÉ-DOOR2.xml", dayDocument(1, 4) } } },
        { "many entries", many },
    };
    // One timestamp for every entry; the expected DOS time fields below come from it through
    // entryTimeOf.
    const std::time_t modified = std::time(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        ZipBuilder builder;
        for (const Entry& e : c.entries)
            ASSERT_TRUE(builder.addData(e.name, e.data, modified));
        QByteArray archive;
        ASSERT_TRUE(builder.finish(archive));
        const QString path = dir.file("built.zip");
        ASSERT_TRUE(writeFile(path, archive));

        const PythonView python = pythonView(path);
        EXPECT_EQ(python.problem, QString());
        ASSERT_EQ(python.entries.size(), qsizetype(c.entries.size()));
        QString problem;
        const auto read = libzipEntries(path, problem);
        EXPECT_EQ(problem, QString());
        EXPECT_EQ(read.size(), c.entries.size());
        // unzip is asked only about archives with at least one entry; the empty archive is judged
        // by Python and libzip alone.
        if (!c.entries.empty()) {
            EXPECT_EQ(unzipTest(path), 0);
        }

        std::tm local {};
        // The expected time is entryTimeOf(modified) broken into local calendar fields, in the
        // order of Python's date_time tuple. tm_year counts from 1900 and tm_mon from 0, hence the
        // added 1900 and 1.
        const std::time_t entryTime = MonthlyArchive::entryTimeOf(modified);
        localtime_r(&entryTime, &local);
        const QJsonArray expectedTime { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min, local.tm_sec };
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const Entry& e = c.entries[i];
            const QString name = QString::fromUtf8(e.name);
            SCOPED_TRACE(name.toStdString());
            // Python lists entries in central directory order, so matching index i against the
            // addData order also checks that insertion order is kept.
            const QJsonObject seen = python.entries[qsizetype(i)].toObject();
            EXPECT_EQ(seen.value("name").toString(), name);
            EXPECT_EQ(QByteArray::fromBase64(seen.value("data").toString().toLatin1()), e.data);
            EXPECT_EQ(read.count(name) ? read.at(name) : QByteArray("<missing>"), e.data);
            // A name reads the same as UTF-8 and as Latin-1 only when all its bytes are ASCII. É
            // is two bytes in UTF-8, which Latin-1 reads as two characters, so only that name
            // expects bit 0x800, the zip flag for a UTF-8 name.
            const bool plainName = name == QString::fromLatin1(e.name);
            EXPECT_EQ(seen.value("flags").toInt(), plainName ? 0 : 0x800);
            // Method 0 is stored and 8 is deflate: the empty entry and the random bytes are
            // expected stored, and every day document deflated.
            EXPECT_EQ(seen.value("method").toInt(), e.data.isEmpty() || e.name == "noise.bin" ? 0 : 8);
            // In the zip format, creator system 3 is Unix, made-by 63 means version 6.3 and needed
            // 20 means version 2.0.
            EXPECT_EQ(seen.value("system").toInt(), 3);
            EXPECT_EQ(seen.value("made").toInt(), 63);
            EXPECT_EQ(seen.value("needed").toInt(), 20);
            // The high 16 bits of the external attributes carry a Unix mode; octal 0100666 is a
            // regular file readable and writable by owner, group and others.
            EXPECT_EQ(seen.value("external").toInteger(), qint64(0100666) << 16);
            EXPECT_EQ(seen.value("extra").toString(), QString());
            EXPECT_EQ(seen.value("time").toArray(), expectedTime);
        }
    }
}

// A month archive that gets one day again: the other days are copied with their stored bytes and CRC as
// they were, whichever writer wrote them; the new day replaces the old one in its place.
TEST(ZipBuilder, UnchangedEntriesAreCopiedAsStored)
{
    TempFolder dir;
    const QString path = dir.file("202403-SITE1-DOOR2.zip");
    // The first version as libzip writes it.
    {
        int error = 0;
        // ZIP_TRUNCATE makes libzip start from an empty archive even if the path already exists.
        zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(za, nullptr);
        // zip_source_buffer with freep 0 neither copies nor frees the data, and libzip reads it at
        // zip_close, so the three documents must outlive that call.
        static QByteArray days[3] = { dayDocument(1, 96), dayDocument(2, 96), dayDocument(3, 96) };
        for (int day = 1; day <= 3; ++day) {
            zip_source_t* source
                = zip_source_buffer(za, days[day - 1].constData(), zip_uint64_t(days[day - 1].size()), 0);
            const QByteArray name = QString::asprintf("202403%02d-SITE1-DOOR2.xml", day).toUtf8();
            ASSERT_GE(zip_file_add(za, name.constData(), source, ZIP_FL_ENC_UTF_8), 0);
        }
        ASSERT_EQ(zip_close(za), 0);
    }
    const QByteArray first = readFile(path);
    std::vector<ZipStoredEntry> before;
    QByteArray comment;
    ASSERT_TRUE(pelm::readZipDirectory(first, before, comment));
    // readZipDirectory accepts libzip's output here, so this archive is of the form whose entries
    // can be copied.
    ASSERT_EQ(before.size(), 3u);

    // Forty quarter hours instead of 96 give day 2 new content, hence the different CRC checked
    // below.
    const QByteArray newSecond = dayDocument(2, 40);
    const QByteArray fourth = dayDocument(4, 96);
    MonthlyArchive archive;
    QString error;
    ASSERT_TRUE(archive.open(path, false, error)) << error.toStdString();
    // Found whatever the letter case: the stored name stays.
    ASSERT_TRUE(archive.put("20240302-site1-door2.xml", newSecond, std::time(nullptr), error));
    ASSERT_TRUE(archive.put("20240304-SITE1-DOOR2.xml", fourth, std::time(nullptr), error));
    ASSERT_TRUE(archive.commit(error)) << error.toStdString();

    const QByteArray second = readFile(path);
    std::vector<ZipStoredEntry> after;
    ASSERT_TRUE(pelm::readZipDirectory(second, after, comment));
    ASSERT_EQ(after.size(), 4u);
    // Day 2 keeps its place and its stored upper-case name; the new day 4 goes last.
    EXPECT_EQ(after[0].name, "20240301-SITE1-DOOR2.xml");
    EXPECT_EQ(after[1].name, "20240302-SITE1-DOOR2.xml");
    EXPECT_EQ(after[2].name, "20240303-SITE1-DOOR2.xml");
    EXPECT_EQ(after[3].name, "20240304-SITE1-DOOR2.xml");
    // Entries 0 and 2 must match both in CRC and in the local header plus stored bytes, so they
    // were copied rather than decompressed and written again.
    for (const int unchanged : { 0, 2 }) {
        EXPECT_EQ(after[size_t(unchanged)].crc, before[size_t(unchanged)].crc);
        EXPECT_EQ(
            storedBytes(second, after[size_t(unchanged)].name), storedBytes(first, before[size_t(unchanged)].name));
    }
    EXPECT_NE(after[1].crc, before[1].crc);

    QString problem;
    const auto read = libzipEntries(path, problem);
    EXPECT_EQ(problem, QString());
    EXPECT_EQ(read.at("20240301-SITE1-DOOR2.xml"), dayDocument(1, 96));
    EXPECT_EQ(read.at("20240302-SITE1-DOOR2.xml"), newSecond);
    EXPECT_EQ(read.at("20240303-SITE1-DOOR2.xml"), dayDocument(3, 96));
    EXPECT_EQ(read.at("20240304-SITE1-DOOR2.xml"), fourth);
    EXPECT_EQ(pythonView(path).problem, QString());
    EXPECT_EQ(unzipTest(path), 0);

    // Written again with nothing new, the archive comes out byte for byte the same.
    ASSERT_TRUE(archive.open(path, false, error));
    ASSERT_TRUE(archive.commit(error));
    EXPECT_EQ(readFile(path), second);
}

// An archive in a form the writer does not copy (entries whose sizes follow their data, a comment) is still
// brought up to date, by the general writer, and stays readable.
TEST(ZipBuilder, ArchivesInOtherFormsAreStillWritten)
{
    TempFolder dir;
    const QString path = dir.file("202403-SITE1-DOOR2.zip");
    QProcess python;
    // Written to a stream that cannot seek back, each entry's sizes follow its data.
    python.start("python3",
        { "-c",
            "import sys, zipfile, io\n"
            "class Stream(io.RawIOBase):\n"
            "    def __init__(self, f): self.f = f\n"
            "    def writable(self): return True\n"
            "    def write(self, b): return self.f.write(b)\n"
            "with open(sys.argv[1], 'wb') as f:\n"
            "    with zipfile.ZipFile(Stream(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "        z.comment = b'kept'\n"
            "        z.writestr('20240301-SITE1-DOOR2.xml', sys.argv[2])\n",
            path, QString::fromUtf8(dayDocument(1, 20)) });
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::vector<ZipStoredEntry> entries;
    QByteArray comment;
    // readZipDirectory must refuse this form; otherwise the commit below would not go through the
    // general writer this test is about.
    EXPECT_FALSE(pelm::readZipDirectory(readFile(path), entries, comment));

    MonthlyArchive archive;
    QString error;
    ASSERT_TRUE(archive.open(path, false, error)) << error.toStdString();
    ASSERT_TRUE(archive.put("20240302-SITE1-DOOR2.xml", dayDocument(2, 20), std::time(nullptr), error));
    ASSERT_TRUE(archive.commit(error)) << error.toStdString();
    QString problem;
    const auto read = libzipEntries(path, problem);
    EXPECT_EQ(problem, QString());
    EXPECT_EQ(read.at("20240301-SITE1-DOOR2.xml"), dayDocument(1, 20));
    EXPECT_EQ(read.at("20240302-SITE1-DOOR2.xml"), dayDocument(2, 20));
    EXPECT_EQ(pythonView(path).problem, QString());
}

// Damaged or cut archives are not taken for copying.
TEST(ZipBuilder, DamagedDirectoriesAreRefused)
{
    ZipBuilder builder;
    ASSERT_TRUE(builder.addData("20240301-SITE1-DOOR2.xml", dayDocument(1, 10), std::time(nullptr)));
    ASSERT_TRUE(builder.addData("20240302-SITE1-DOOR2.xml", dayDocument(2, 10), std::time(nullptr)));
    QByteArray good;
    // A 9-byte comment, which readZipDirectory must hand back alongside the two entries.
    ASSERT_TRUE(builder.finish(good, "a comment"));
    std::vector<ZipStoredEntry> entries;
    QByteArray comment;
    ASSERT_TRUE(pelm::readZipDirectory(good, entries, comment));
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(comment, "a comment");

    // Offsets of the second entry's central record and local header, the anchors for the byte
    // edits below.
    const qint64 central = entries[1].centralOffset;
    const qint64 local = entries[1].localOffset;
    // Cutting 30 bytes cuts into the end-of-central-directory record, which is 22 bytes plus the
    // 9-byte comment, so only the first byte of its signature is left.
    const struct {
        const char* label;
        std::function<QByteArray()> damage;
    } cases[] = {
        { "cut short", [&] { return good.left(good.size() - 30); } },
        { "empty", [&] { return QByteArray(); } },
        { "central record signature",
            [&] {
                QByteArray b = good;
                b[central] = 'X';
                return b;
            } },
        { "local header signature",
            [&] {
                QByteArray b = good;
                b[local] = 'X';
                return b;
            } },
        { "local size differs",
            [&] {
                QByteArray b = good;
                // Offset 18 of a local header is the low byte of the compressed size, so adding 1
                // makes it disagree with the central record.
                b[local + 18] = char(b[local + 18] + 1);
                return b;
            } },
        { "name runs past the directory",
            [&] {
                QByteArray b = good;
                // Offset 29 of a central record is the high byte of the name length. 0x7F there
                // makes the name at least 0x7F00 = 32512 bytes, far beyond this small directory.
                b[central + 29] = char(0x7F);
                return b;
            } },
        { "encrypted",
            [&] {
                QByteArray b = good;
                // Offset 8 of a central record is the low byte of the flags, and bit 0 marks an
                // encrypted entry.
                b[central + 8] = char(b[central + 8] | 1);
                return b;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(pelm::readZipDirectory(c.damage(), entries, comment));
    }
}

// A write that fails half-way (a full disk) leaves the old archive as it was and no temporary file.
TEST(ZipBuilder, FailedWriteLeavesTheOldArchiveAndNoTemporaryFile)
{
    TempFolder dir;
    const QString path = dir.file("202403-SITE1-DOOR2.zip");
    MonthlyArchive archive;
    QString error;
    // The first commit creates the archive with one day; its bytes are the reference after the
    // failed write.
    ASSERT_TRUE(archive.open(path, true, error));
    ASSERT_TRUE(archive.put("20240301-SITE1-DOOR2.xml", dayDocument(1, 96), std::time(nullptr), error));
    ASSERT_TRUE(archive.commit(error)) << error.toStdString();
    const QByteArray before = readFile(path);

    // The hook is static on MonthlyArchive, and its predicate picks paths ending in this archive's
    // name.
    MonthlyArchive::setWriteFailureForTests([](const QString& p) { return p.endsWith("202403-SITE1-DOOR2.zip"); });
    ASSERT_TRUE(archive.open(path, false, error));
    ASSERT_TRUE(archive.put("20240302-SITE1-DOOR2.xml", dayDocument(2, 96), std::time(nullptr), error));
    EXPECT_FALSE(archive.commit(error));
    // The hook is cleared right after the commit and before any check, so later tests write
    // normally even when an expectation here fails.
    MonthlyArchive::setWriteFailureForTests(nullptr);
    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
    EXPECT_EQ(readFile(path), before);
    // QDir::Hidden also lists dot-named files, so a leftover temporary file would show up even if
    // its name starts with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "202403-SITE1-DOOR2.zip" }));
}
