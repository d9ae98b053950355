/*
 * Exercises TZipThread's add (command 1) and extract (command 2) commands, using Python's zipfile
 * module as an independent writer and reader of archives. Each test builds files in a TempFolder,
 * runs a command to its end through runZip, then checks ResultCode, ErrorText, FileCount and
 * FileList and what is on disk. readArchive hands back entries only after Python's testzip has
 * read them all, so each archive check also checks every stored checksum. Cases cover masks,
 * literal names containing glob characters, failures that must leave old archives alone, entry
 * names or links that would lead outside the target, a round trip, large data, freeing the object
 * early and several threads at once.
 */
#include "collection/TZipThread.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace {

// Runs one command to its end, as the import engine does.
std::unique_ptr<TZipThread> runZip(int command, const QString& archive, const QString& folder, const QString& mask)
{
    // Construction alone starts the command. WaitUntilFinished blocks until ResultCode, ErrorText,
    // FileCount and FileList hold their final values, so the returned object can be read directly.
    auto thread = std::make_unique<TZipThread>(command, archive, folder, mask);
    thread->WaitUntilFinished();
    return thread;
}

// The distribution's interpreter (installed with the build's packages) starts faster than a wrapper
// found earlier on the path.
QString pythonProgram()
{
    // Falls back to whichever python3 the PATH finds when the distribution's interpreter is
    // absent.
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

// Python's zipfile module is the independent reader and writer of archives here.
QByteArray python(const QString& script, const QStringList& arguments = {})
{
    QProcess process;
    process.start(pythonProgram(), QStringList { QStringLiteral("-c"), script } + arguments);
    // After 60 seconds the child is killed and waited for again so it is reaped before QProcess
    // goes out of scope. The test is failed and an empty array is returned, which readArchive
    // parses as an archive with no entries.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(10000);
        ADD_FAILURE() << "python3 did not finish";
        return {};
    }
    // A nonzero exit fails the test and prints Python's stderr. This covers a failed testzip
    // assertion or a zipfile error on a damaged archive. Whatever stdout holds is still returned.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// method holds zipfile's compress_type, for example 8 for deflate. It stays -1 only in a default
// entry, such as the one QMap's operator[] inserts for a name the archive lacks.
struct EntryInfo {
    QByteArray data;
    int method = -1;
};

// The entries of an archive as Python reads them, after Python has checked every checksum.
QMap<QString, EntryInfo> readArchive(const QString& path)
{
    // Prints a single JSON array with one [name, compress_type, base64 data] triple per entry, in
    // central-directory order. Base64 carries binary contents through JSON text unchanged.
    const QByteArray json = python(QStringLiteral("import base64, json, sys, zipfile\n"
                                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                                  "assert z.testzip() is None\n"
                                                  "print(json.dumps([[i.filename, i.compress_type,"
                                                  " base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))\n"),
        { path });
    // Keying by name makes keys() come back sorted case-sensitively, for example ".hidden.txt" <
    // "a.txt" < "b.TXT". A duplicate name keeps the entry read last.
    QMap<QString, EntryInfo> entries;
    for (const QJsonValue& item : QJsonDocument::fromJson(json).array()) {
        const QJsonArray fields = item.toArray();
        entries.insert(
            fields[0].toString(), { QByteArray::fromBase64(fields[2].toString().toLatin1()), fields[1].toInt() });
    }
    return entries;
}

// Writes an archive with Python: each pair is an entry name and its text; the entries get a fixed date.
void writeArchive(const QString& path, const QList<QPair<QString, QString>>& entries)
{
    // The pairs reach Python as one compact JSON argument. Names with backslashes, dots or a
    // trailing slash therefore arrive at zipfile exactly as written.
    QJsonArray list;
    for (const auto& entry : entries)
        list.append(QJsonArray { entry.first, entry.second });
    // Passing a ZipInfo gives every entry the same fixed timestamp, which the extract test
    // compares with the written file's modification time. A name ending in "/" becomes a directory
    // entry.
    python(QStringLiteral("import json, sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "    for name, text in json.loads(sys.argv[2]):\n"
                          "        z.writestr(zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8)), text)\n"),
        { path, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) });
}

// Returns the paths of everything below folder that is not a directory, relative to folder and
// sorted, hidden names included. Real directories are recursed into, so an empty directory
// contributes nothing. A symlink is listed as a name, even one pointing at a folder.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink()) {
            for (const QString& inner : filesUnder(entry.filePath()))
                files.append(entry.fileName() + QLatin1Char('/') + inner);
        } else {
            files.append(entry.fileName());
        }
    }
    files.sort();
    return files;
}

} // namespace

TEST(TZipThread, AddCreatesTheArchiveFolderAndStoresTheBareName)
{
    TempFolder tmp;
    const QByteArray text = "1,2023-11-24 16:30:00,3,4\r\n2,2023-11-24 16:45:00,5,6\r\n";
    ASSERT_TRUE(writeFile(tmp.file("C_SITE1_DEV02_20231124_163000.txt"), text));
    // The import engine writes the archive folder with a backslash.
    const QString archive = tmp.path() + QStringLiteral("BC11Archive\\C_SITE1_DEV02_202311.zip");

    // The archive path joins a folder that does not exist yet to the file name with a backslash.
    // The archive is read back at 'BC11Archive/...', which shows the backslash was taken as a
    // separator and the folder was created. The entry is stored under the bare file name, without
    // the source folder.
    const auto zip = runZip(1, archive, tmp.path(), QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"));
    EXPECT_TRUE(zip->isFinished());
    EXPECT_EQ(zip->ResultCode, 0);
    EXPECT_EQ(zip->ErrorText, QString());
    EXPECT_EQ(zip->FileCount, 1);
    // An add fills FileCount but leaves FileList empty; only extract lists files.
    EXPECT_TRUE(zip->FileList.isEmpty());

    const auto entries = readArchive(tmp.file("BC11Archive/C_SITE1_DEV02_202311.zip"));
    ASSERT_EQ(entries.keys(), QStringList({ QStringLiteral("C_SITE1_DEV02_20231124_163000.txt") }));
    EXPECT_EQ(entries.first().data, text);
    // 8 is the zip method number for deflate.
    EXPECT_EQ(entries.first().method, 8) << "deflate";

    // unzip -l serves as a second independent reader, so the archive must also be acceptable
    // outside Python.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-l"), tmp.file("BC11Archive/C_SITE1_DEV02_202311.zip") });
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0);
    EXPECT_TRUE(unzip.readAllStandardOutput().contains("C_SITE1_DEV02_20231124_163000.txt"));
}

TEST(TZipThread, AddToAnExistingArchiveKeepsItsEntries)
{
    TempFolder tmp;
    writeArchive(tmp.file("month.zip"), { { "C_A_B_20231101_000000.txt", "old" } });
    ASSERT_TRUE(writeFile(tmp.file("C_A_B_20231102_000000.txt"), "new"));
    ASSERT_EQ(runZip(1, tmp.file("month.zip"), tmp.path(), "C_A_B_20231102_000000.txt")->ResultCode, 0);
    auto entries = readArchive(tmp.file("month.zip"));
    EXPECT_EQ(entries.keys(), QStringList({ "C_A_B_20231101_000000.txt", "C_A_B_20231102_000000.txt" }));
    EXPECT_EQ(entries["C_A_B_20231101_000000.txt"].data, "old");

    // The same name again replaces its entry.
    ASSERT_TRUE(writeFile(tmp.file("C_A_B_20231102_000000.txt"), "newer"));
    // Adding a name the archive already holds replaces that entry rather than adding a second one,
    // so the count stays at 2.
    ASSERT_EQ(runZip(1, tmp.file("month.zip"), tmp.path(), "C_A_B_20231102_000000.txt")->ResultCode, 0);
    entries = readArchive(tmp.file("month.zip"));
    EXPECT_EQ(entries.size(), 2);
    EXPECT_EQ(entries["C_A_B_20231102_000000.txt"].data, "newer");
}

TEST(TZipThread, MaskAddsMatchingFilesOfTheFolderOnly)
{
    TempFolder tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("in"));
    for (const char* name : { "a.txt", "b.TXT", ".hidden.txt", "c.log" })
        ASSERT_TRUE(writeFile(tmp.file(QString::fromUtf8("in/") + name), name));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("in/sub.txt"));
    ASSERT_TRUE(writeFile(tmp.file("in/sub.txt/d.txt"), "d"));

    // The mask matches regardless of case (b.TXT) and includes hidden files. It skips c.log and
    // the directory in/sub.txt, together with the file inside that directory.
    const auto zip = runZip(1, tmp.file("out.zip"), tmp.file("in"), QStringLiteral("*.txt"));
    EXPECT_EQ(zip->ResultCode, 0);
    // FileCount is 1 per add command even though three files went in.
    EXPECT_EQ(zip->FileCount, 1) << "one add, however many files it took";
    EXPECT_EQ(readArchive(tmp.file("out.zip")).keys(), QStringList({ ".hidden.txt", "a.txt", "b.TXT" }));

    // A mask that matches nothing is a successful add of nothing (a file already archived and deleted).
    const auto none = runZip(1, tmp.file("out.zip"), tmp.file("in/"), QStringLiteral("C_*.txt"));
    EXPECT_EQ(none->ResultCode, 0);
    EXPECT_EQ(none->FileCount, 1);
    EXPECT_EQ(readArchive(tmp.file("out.zip")).size(), 3);
    // A literal name with no file behind it also ends with ResultCode 0.
    const auto gone = runZip(1, tmp.file("new.zip"), tmp.file("in/"), QStringLiteral("C_GONE_20231124_163000.txt"));
    EXPECT_EQ(gone->ResultCode, 0);
}

TEST(TZipThread, AFileNameMaskIsTakenLiterally)
{
    // Each mask is a file name that really exists and contains [ ], * or ?. The others are files
    // the mask would match if it were read as a pattern. With "C_*_D_..." present alongside C_X_
    // and C_Y_, only the literal name may end up in the archive.
    const struct {
        const char* mask;
        QStringList others;
    } cases[] = {
        { "C_[1]_D_20231124_163000.txt", { "C_1_D_20231124_163000.txt" } },
        { "C_*_D_20231124_163000.txt", { "C_X_D_20231124_163000.txt", "C_Y_D_20231124_163000.txt" } },
        { "C_?_D_20231124_163000.txt", { "C_Z_D_20231124_163000.txt" } },
    };
    for (const auto& c : cases) {
        // A fresh folder per case keeps one case's archive and files out of the next.
        TempFolder tmp;
        ASSERT_TRUE(writeFile(tmp.file(c.mask), "mine"));
        for (const QString& other : c.others)
            ASSERT_TRUE(writeFile(tmp.file(other), "other"));
        const auto zip = runZip(1, tmp.file("a.zip"), tmp.path(), QString::fromUtf8(c.mask));
        EXPECT_EQ(zip->ResultCode, 0) << c.mask;
        EXPECT_EQ(readArchive(tmp.file("a.zip")).keys(), QStringList({ QString::fromUtf8(c.mask) })) << c.mask;
    }
}

TEST(TZipThread, AddFailuresReportTheReasonAndKeepTheOldArchive)
{
    TempFolder tmp;
    ASSERT_TRUE(writeFile(tmp.file("C_A_B_20231124_163000.txt"), "counts"));
    ASSERT_TRUE(writeFile(tmp.file("broken.zip"), "this is not a zip archive"));
    ASSERT_TRUE(writeFile(tmp.file("plainfile"), "x"));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("folder.zip"));
    // The cases are a file that is not an archive, a directory in the archive's place, and a path
    // below a regular file, where no folder can be created.
    const QString cases[] = { tmp.file("broken.zip"), tmp.file("folder.zip"), tmp.file("plainfile/sub/a.zip") };
    for (const QString& archive : cases) {
        const auto zip = runZip(1, archive, tmp.path(), QStringLiteral("C_A_B_20231124_163000.txt"));
        EXPECT_EQ(zip->ResultCode, -1) << archive.toStdString();
        EXPECT_FALSE(zip->ErrorText.isEmpty()) << archive.toStdString();
        EXPECT_EQ(zip->FileCount, 0) << archive.toStdString();
    }
    // The failed adds leave the damaged archive byte for byte as it was, and the source file stays
    // in place with its contents.
    EXPECT_EQ(readFile(tmp.file("broken.zip")), "this is not a zip archive");
    EXPECT_EQ(readFile(tmp.file("C_A_B_20231124_163000.txt")), "counts");
}

TEST(TZipThread, UnknownCommandTouchesNothing)
{
    TempFolder tmp;
    ASSERT_TRUE(writeFile(tmp.file("a.txt"), "a"));
    // Any number other than 1 or 2 ends with "No command". The check below shows that no archive
    // was written for any of them.
    for (int command : { 0, 3, -1 }) {
        const auto zip = runZip(command, tmp.file("sub/a.zip"), tmp.path(), QStringLiteral("*.txt"));
        EXPECT_EQ(zip->ResultCode, -1);
        EXPECT_EQ(zip->ErrorText, QStringLiteral("No command"));
        EXPECT_EQ(zip->FileCount, 0);
    }
    EXPECT_EQ(filesUnder(tmp.path()), QStringList({ "a.txt" }));
}

TEST(TZipThread, ExtractListsAndWritesTheMatchingEntries)
{
    TempFolder tmp;
    writeArchive(tmp.file("three.zip"),
        { { "one.txt", "1" }, { "two.txt", "22" }, { "three.txt", "333" }, { "notes.log", "log" }, { "sub/", "" },
            { "sub/four.txt", "4444" } });

    const QString target = tmp.file("out");
    // The target folder does not exist beforehand; extract creates it.
    const auto zip = runZip(2, tmp.file("three.zip"), target, QStringLiteral("*.txt"));
    EXPECT_EQ(zip->ResultCode, 0) << zip->ErrorText.toStdString();
    // For extract, FileCount counts files written: four here. The "sub/" directory entry and
    // notes.log are not counted. FileList holds full paths in archive order, and the nested
    // sub/four.txt matches *.txt.
    EXPECT_EQ(zip->FileCount, 4);
    EXPECT_EQ(zip->FileList,
        QStringList({ target + "/one.txt", target + "/two.txt", target + "/three.txt", target + "/sub/four.txt" }));
    EXPECT_EQ(filesUnder(target), QStringList({ "one.txt", "sub/four.txt", "three.txt", "two.txt" }));
    EXPECT_EQ(readFile(target + "/three.txt"), "333");
    EXPECT_EQ(readFile(target + "/sub/four.txt"), "4444");
    // The extracted file's modification time is the entry's stored timestamp, compared as local
    // time.
    EXPECT_EQ(QFileInfo(target + "/two.txt").lastModified(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)));

    // One entry by its name; an existing file is overwritten.
    ASSERT_TRUE(writeFile(target + "/two.txt", "stale"));
    const auto one = runZip(2, tmp.file("three.zip"), target, QStringLiteral("two.txt"));
    EXPECT_EQ(one->ResultCode, 0);
    EXPECT_EQ(one->FileList, QStringList({ target + "/two.txt" }));
    EXPECT_EQ(readFile(target + "/two.txt"), "22");
}

TEST(TZipThread, ExtractFromAMissingOrDamagedArchiveFails)
{
    TempFolder tmp;
    // The text starts like a zip signature but is no archive.
    ASSERT_TRUE(writeFile(tmp.file("broken.zip"), "PK but not really"));
    for (const QString& archive : { tmp.file("missing.zip"), tmp.file("broken.zip") }) {
        const auto zip = runZip(2, archive, tmp.file("out"), QStringLiteral("*"));
        EXPECT_EQ(zip->ResultCode, -1) << archive.toStdString();
        EXPECT_FALSE(zip->ErrorText.isEmpty());
        EXPECT_EQ(zip->FileCount, 0);
        EXPECT_TRUE(zip->FileList.isEmpty());
    }
    // Neither failure creates the target folder, so both are detected before anything is written.
    EXPECT_FALSE(QFileInfo::exists(tmp.file("out")));
}

TEST(TZipThread, HostileEntryNamesAreRefusedBeforeAnythingIsWritten)
{
    // Each name would resolve outside the target: by "..", by an absolute path, or by ".." joined
    // with backslashes, which extract treats as separators.
    const char* hostile[] = { "../evil.txt", "../../evil.txt", "sub/../../evil.txt", "/tmp/pelm-evil.txt",
        "..\\evil.txt", "sub\\..\\..\\evil.txt", "./../evil.txt" };
    for (const char* name : hostile) {
        TempFolder tmp;
        writeArchive(tmp.file("hostile.zip"), { { "good.txt", "fine" }, { QString::fromUtf8(name), "evil" } });
        // good.txt comes first in the archive, yet the checks below expect it unwritten. All names
        // are therefore checked before any file is extracted.
        const auto zip = runZip(2, tmp.file("hostile.zip"), tmp.file("inbox/target"), QStringLiteral("*.txt"));
        EXPECT_EQ(zip->ResultCode, -1) << name;
        // The error text quotes the offending entry name.
        EXPECT_TRUE(zip->ErrorText.contains(QString::fromUtf8(name))) << zip->ErrorText.toStdString();
        EXPECT_EQ(zip->FileCount, 0) << name;
        EXPECT_EQ(filesUnder(tmp.path()), QStringList({ "hostile.zip" })) << name;
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/pelm-evil.txt")));
    }
}

TEST(TZipThread, HarmlessOddNamesStayInsideTheTarget)
{
    TempFolder tmp;
    // A leading "./", doubled slashes and backslash separators are normalised into plain paths
    // inside the target. "win\c.txt" becomes the folder win with c.txt inside it.
    writeArchive(tmp.file("odd.zip"), { { "./a.txt", "a" }, { "sub//./b.txt", "b" }, { "win\\c.txt", "c" } });
    const auto zip = runZip(2, tmp.file("odd.zip"), tmp.file("out"), QStringLiteral("*"));
    EXPECT_EQ(zip->ResultCode, 0) << zip->ErrorText.toStdString();
    EXPECT_EQ(filesUnder(tmp.file("out")), QStringList({ "a.txt", "sub/b.txt", "win/c.txt" }));
}

TEST(TZipThread, LinksInTheTargetDoNotLeadEntriesOut)
{
    TempFolder tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("outside"));
    ASSERT_TRUE(writeFile(tmp.file("outside/keep.txt"), "untouched"));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("target"));
    // keep.txt is a link to a file outside the target, and away is a link to a folder outside it.
    ASSERT_TRUE(QFile::link(tmp.file("outside/keep.txt"), tmp.file("target/keep.txt")));
    ASSERT_TRUE(QFile::link(tmp.file("outside"), tmp.file("target/away")));

    // An entry named like a link replaces the link, not the file it points to.
    writeArchive(tmp.file("a.zip"), { { "keep.txt", "from archive" } });
    // Writing through the link would change outside/keep.txt. The checks show the link itself is
    // replaced by a regular file.
    const auto replaced = runZip(2, tmp.file("a.zip"), tmp.file("target"), QStringLiteral("keep.txt"));
    EXPECT_EQ(replaced->ResultCode, 0) << replaced->ErrorText.toStdString();
    EXPECT_EQ(readFile(tmp.file("outside/keep.txt")), "untouched");
    EXPECT_FALSE(QFileInfo(tmp.file("target/keep.txt")).isSymLink());
    EXPECT_EQ(readFile(tmp.file("target/keep.txt")), "from archive");

    // An entry below a linked folder would land outside: refused.
    writeArchive(tmp.file("b.zip"), { { "away/new.txt", "evil" } });
    // away/new.txt resolves through the linked folder to a place outside the target, so the
    // extract fails and the outside folder gains nothing.
    const auto refused = runZip(2, tmp.file("b.zip"), tmp.file("target"), QStringLiteral("*.txt"));
    EXPECT_EQ(refused->ResultCode, -1);
    EXPECT_TRUE(refused->ErrorText.startsWith(QStringLiteral("Entry outside the target folder")));
    EXPECT_FALSE(QFileInfo::exists(tmp.file("outside/new.txt")));
}

TEST(TZipThread, RoundTripOfAddAndExtract)
{
    TempFolder tmp;
    // 300000 pseudo-random bytes from a fixed seed, plus an empty file, test binary data and zero
    // length in one round trip.
    QByteArray binary(300000, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char& c : binary)
        c = static_cast<char>(generator.bounded(256));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("in"));
    ASSERT_TRUE(writeFile(tmp.file("in/data.bin"), binary));
    ASSERT_TRUE(writeFile(tmp.file("in/empty.bin"), ""));
    // Trailing slashes on both the source and the target folder.
    ASSERT_EQ(runZip(1, tmp.file("r.zip"), tmp.file("in/"), QStringLiteral("*.bin"))->ResultCode, 0);
    const auto zip = runZip(2, tmp.file("r.zip"), tmp.file("out/"), QStringLiteral("*.bin"));
    EXPECT_EQ(zip->ResultCode, 0);
    EXPECT_EQ(zip->FileCount, 2);
    EXPECT_EQ(readFile(tmp.file("out/data.bin")), binary);
    EXPECT_TRUE(QFileInfo::exists(tmp.file("out/empty.bin")));
    // Zip timestamps have a two-second resolution, so both sides are halved first. For example, a
    // source time of 1001 s stored as 1000 s gives 500 on both sides.
    EXPECT_EQ(QFileInfo(tmp.file("out/data.bin")).lastModified().toSecsSinceEpoch() / 2,
        QFileInfo(tmp.file("in/data.bin")).lastModified().toSecsSinceEpoch() / 2);
}

TEST(TZipThread, TheCallersWaitEndsWithTheFinalResult)
{
    TempFolder tmp;
    // 8 MiB of random 32-bit words. The size is a multiple of 4, so each memcpy stays in bounds,
    // and random bytes barely compress.
    QByteArray big(8 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (qsizetype i = 0; i < big.size(); i += 4) {
        const quint32 v = generator.generate();
        memcpy(big.data() + i, &v, 4);
    }
    ASSERT_TRUE(writeFile(tmp.file("big.bin"), big));

    TZipThread zip(1, tmp.file("big.zip"), tmp.path(), QStringLiteral("big.bin"));
    zip.WaitUntilFinished();
    EXPECT_TRUE(zip.isFinished());
    EXPECT_EQ(zip.ResultCode, 0);
    EXPECT_EQ(zip.FileCount, 1);
    EXPECT_EQ(readArchive(tmp.file("big.zip"))["big.bin"].data, big);

    // Freeing the object at once still lets the command end: the archive is complete afterwards.
    auto early = std::make_unique<TZipThread>(1, tmp.file("early.zip"), tmp.path(), QStringLiteral("big.bin"));
    early.reset();
    EXPECT_EQ(readArchive(tmp.file("early.zip"))["big.bin"].data, big);
}

TEST(TZipThread, CommandsOnSeveralThreadsAtOnce)
{
    TempFolder tmp;
    std::vector<std::unique_ptr<TZipThread>> threads;
    // Six commands run at once, each with its own source file of 1000 to 6000 bytes and its own
    // archive. They are waited for in order afterwards.
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("C_S_D%1_20231124_163000.txt").arg(i);
        ASSERT_TRUE(writeFile(tmp.file(name), QByteArray(1000 * (i + 1), char('a' + i))));
        threads.push_back(
            std::make_unique<TZipThread>(1, tmp.file(QStringLiteral("z%1.zip").arg(i)), tmp.path(), name));
    }
    for (int i = 0; i < 6; ++i) {
        threads[i]->WaitUntilFinished();
        EXPECT_EQ(threads[i]->ResultCode, 0);
        EXPECT_EQ(readArchive(tmp.file(QStringLiteral("z%1.zip").arg(i))).size(), 1);
    }
}
