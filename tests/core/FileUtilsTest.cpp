/*
 * Tests the file helpers: version numbers of the running executable, recursive listing by mask,
 * copying that keeps modification time and permissions, the in-use check, substring counting,
 * IP-address parsing and 64-bit file sizes. Tests build real files, folders, FIFOs, symbolic links
 * and permission bits in a TempFolder. Some tests start child processes that hold locks, or lower
 * the process file-size limit to force a copy to fail. The helpers read and set nanosecond
 * modification times through stat and utimensat, and LockHolder keeps another process's lock alive
 * while IsFileInUse is asked.
 */
#include "core/FileUtils.h"
#include "platform/OpenUploads.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace {

// st is zero-initialised, so a stat that fails gives a zero time.
struct timespec modificationTime(const QString& path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

void setModificationTime(const QString& path, time_t seconds, long nanoseconds)
{
    // utimensat takes the access time then the modification time; both are set to the same value,
    // and flags 0 follows symbolic links.
    const struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// An effective user id of 0 passes permission checks, which would defeat the unreadable-file test.
bool isRoot() { return ::geteuid() == 0; }

// A child process that takes a lock on a file and keeps it until its standard input closes.
class LockHolder {
public:
    // The child starts at construction; call waitUntilLocked before relying on the lock.
    LockHolder(const QString& program, const QStringList& arguments)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.start();
    }
    ~LockHolder() { release(); }

    // True once the child reports that it holds the lock.
    bool waitUntilLocked()
    {
        if (!m_process.waitForStarted(10000))
            return false;
        // The child prints its line only after the lock call returns, so waiting for a full line
        // waits for the lock; each wait gives up after 10 seconds.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return false;
        }
        // trimmed drops the newline that print and echo append.
        return m_process.readLine().trimmed() == "locked";
    }

    void release()
    {
        // release runs both when called directly and from the destructor; the NotRunning check
        // makes the second call do nothing.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Closing stdin ends the child's blocking read, so it exits and its lock ends with it;
        // kill is the fallback after 10 seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
};

// The distribution's interpreter (installed with the build's packages) starts faster than a wrapper
// found earlier on the path.
QString pythonProgram()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

QStringList pythonLock(const QString& path, const QString& call)
{
    // With -c, the path after the script becomes sys.argv[1]. The script opens it read-write, runs
    // the given fcntl call, reports "locked", then blocks reading stdin.
    return { QStringLiteral("-c"),
        QStringLiteral("import fcntl, sys\n"
                       "f = open(sys.argv[1], 'r+')\n"
                       "%1\n"
                       "print('locked', flush=True)\n"
                       "sys.stdin.read()\n")
            .arg(call),
        path };
}

} // namespace

TEST(FileVersion, OwnExecutableAnswersTheBuildVersion)
{
    // The test binary is itself the executable that carries the PELM_VERSION_* build numbers.
    const QString exe = QCoreApplication::applicationFilePath();
    quint16 major = 0, minor = 0, release = 0, build = 0;
    ASSERT_TRUE(GetFileVersionNumbers(exe, major, minor, release, build));
    EXPECT_EQ(major, PELM_VERSION_MAJOR);
    EXPECT_EQ(minor, PELM_VERSION_MINOR);
    EXPECT_EQ(release, PELM_VERSION_RELEASE);
    EXPECT_EQ(build, PELM_VERSION_BUILD);
    EXPECT_EQ(GetFileVersionText(exe), QStringLiteral(PELM_VERSION_TEXT));
    // The text form is the four numbers joined by dots.
    EXPECT_EQ(GetFileVersionText(exe), QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build));

    // Another spelling of the same file is still the executable.
    TempFolder tmp;
    // A symbolic link to the executable must resolve to the same file.
    ASSERT_TRUE(QFile::link(exe, tmp.file("linked")));
    EXPECT_EQ(GetFileVersionText(tmp.file("linked")), QStringLiteral(PELM_VERSION_TEXT));

    const QString name = pelm::fileNameOf(exe);
    // GetApplicationVersion accepts both a bare file name and a ./ relative spelling of it.
    EXPECT_EQ(GetApplicationVersion(name), QStringLiteral(PELM_VERSION_TEXT));
    EXPECT_EQ(GetApplicationVersion(QStringLiteral("./") + name), QStringLiteral(PELM_VERSION_TEXT));
}

TEST(FileVersion, OtherFilesHaveNoVersion)
{
    TempFolder tmp;
    // A byte-for-byte copy of the executable is another file, without the running build's version.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), tmp.file("copy")));
    ASSERT_TRUE(writeFile(tmp.file("plain.txt"), "text"));
    for (const QString& path :
        { tmp.file("copy"), tmp.file("plain.txt"), tmp.file("missing"), tmp.path(), QString() }) {
        // Each number starts at 7, so a failed call that wrote any of them would change the sum
        // 28.
        quint16 major = 7, minor = 7, release = 7, build = 7;
        EXPECT_FALSE(GetFileVersionNumbers(path, major, minor, release, build)) << path.toStdString();
        EXPECT_EQ(major + minor + release + build, 28) << "numbers must stay untouched";
        EXPECT_EQ(GetFileVersionText(path), QString());
    }
    EXPECT_EQ(GetApplicationVersion(QStringLiteral("no-such-program")), QString());
}

TEST(ListFilesRecursive, ListsMatchingVisibleFilesSorted)
{
    TempFolder tmp;
    // "c.PELMLOG" is expected in the result, so the mask matches without regard to case; the
    // dot-prefixed file is hidden and left out.
    for (const char* name : { "b.pelmlog", "A.pelmlog", "c.PELMLOG", ".hidden.pelmlog", "other.txt" })
        ASSERT_TRUE(writeFile(tmp.file(name), "x"));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("sub.pelmlog"));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("sub"));
    ASSERT_TRUE(QDir(tmp.path()).mkpath(".hid.pelmlog"));
    ASSERT_TRUE(writeFile(tmp.file("sub.pelmlog/x.pelmlog"), "x"));
    ASSERT_TRUE(writeFile(tmp.file("sub/y.pelmlog"), "x"));
    ASSERT_TRUE(writeFile(tmp.file(".hid.pelmlog/z.pelmlog"), "x"));
    // The FIFO and the dangling link match the mask but are not regular files, and neither is
    // listed.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.file("pipe.pelmlog")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(tmp.file("gone"), tmp.file("dangling.pelmlog")));

    // The folder is passed without its trailing delimiter here, yet the listed paths must match
    // those built by tmp.file.
    const QString folder = pelm::excludeTrailingDelimiter(tmp.path());
    QStringList flat;
    // Without recursion, nothing inside sub.pelmlog is listed.
    ListFilesRecursive(folder, QStringLiteral("*.pelmlog"), false, flat);
    EXPECT_EQ(flat, QStringList({ tmp.file("A.pelmlog"), tmp.file("b.pelmlog"), tmp.file("c.PELMLOG") }));

    // A sub-folder is reached only when its own name matches the mask.
    QStringList deep;
    ListFilesRecursive(tmp.path(), QStringLiteral("*.pelmlog"), true, deep);
    // sub is not entered because its name does not match, and .hid.pelmlog is not entered because
    // it is hidden.
    EXPECT_EQ(deep,
        QStringList({ tmp.file("A.pelmlog"), tmp.file("b.pelmlog"), tmp.file("c.PELMLOG"),
            tmp.file("sub.pelmlog/x.pelmlog") }));
}

TEST(ListFilesRecursive, AppendsToTheCallersListAndSortsIt)
{
    TempFolder tmp;
    ASSERT_TRUE(writeFile(tmp.file("m.log"), "x"));
    // The list is appended to rather than cleared, and the whole list is sorted afterwards.
    QStringList list { QStringLiteral("/zz/last"), QStringLiteral("/AA/first") };
    ListFilesRecursive(tmp.path(), QStringLiteral("*.log"), false, list);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.front(), "/AA/first");
    EXPECT_EQ(list.back(), "/zz/last");

    const QStringList before = list;
    // A missing folder adds nothing and leaves the list as it was.
    ListFilesRecursive(tmp.file("missing"), QStringLiteral("*"), true, list);
    EXPECT_EQ(list, before);
}

TEST(ListFilesRecursive, LinkBackToAParentDoesNotLoop)
{
    TempFolder tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("a"));
    ASSERT_TRUE(writeFile(tmp.file("a/f"), "x"));
    // a/up points back at the root, so recursion must not follow it endlessly; only the regular
    // file a/f is listed.
    ASSERT_TRUE(QFile::link(tmp.path(), tmp.file("a/up")));
    QStringList list;
    ListFilesRecursive(tmp.path(), QStringLiteral("*"), true, list);
    EXPECT_EQ(list, QStringList({ tmp.file("a/f") }));
}

TEST(CopyFileKeepDate, CopiesBytesAndDateOntoNewAndExistingFiles)
{
    TempFolder tmp;
    QByteArray data;
    // 700000 bytes of a repeating pattern, so a truncated or shifted copy shows up as a mismatch.
    for (int i = 0; i < 700000; ++i)
        data.append(static_cast<char>(i * 7));
    ASSERT_TRUE(writeFile(tmp.file("src.xml"), data));
    // The nonzero nanoseconds require the copy to keep the time to sub-second precision.
    setModificationTime(tmp.file("src.xml"), 1500000000, 123456789);

    ASSERT_TRUE(CopyFileKeepDate(tmp.file("src.xml"), tmp.file("new.xml")));
    EXPECT_EQ(readFile(tmp.file("new.xml")), data);
    EXPECT_EQ(modificationTime(tmp.file("new.xml")).tv_sec, 1500000000);
    EXPECT_EQ(modificationTime(tmp.file("new.xml")).tv_nsec, 123456789);

    // A longer old destination is replaced whole, not overwritten from the front.
    ASSERT_TRUE(writeFile(tmp.file("old.xml"), QByteArray(900000, 'z')));
    ASSERT_TRUE(CopyFileKeepDate(tmp.file("src.xml"), tmp.file("old.xml")));
    EXPECT_EQ(readFile(tmp.file("old.xml")), data);
    EXPECT_EQ(modificationTime(tmp.file("old.xml")).tv_sec, 1500000000);

    ASSERT_TRUE(writeFile(tmp.file("empty"), ""));
    // An empty source truncates an existing destination to 0 bytes.
    ASSERT_TRUE(CopyFileKeepDate(tmp.file("empty"), tmp.file("old.xml")));
    EXPECT_EQ(GetFileSize64(tmp.file("old.xml")), 0u);
}

TEST(CopyFileKeepDate, CopyOntoItselfKeepsTheContents)
{
    TempFolder tmp;
    ASSERT_TRUE(writeFile(tmp.file("same"), "contents"));
    // Copying a file onto itself must not empty it before its bytes are read.
    EXPECT_TRUE(CopyFileKeepDate(tmp.file("same"), tmp.file("same")));
    EXPECT_EQ(readFile(tmp.file("same")), "contents");
}

TEST(CopyFileKeepDate, FailuresLeaveTheDestinationAlone)
{
    TempFolder tmp;
    ASSERT_TRUE(writeFile(tmp.file("src"), "source"));
    ASSERT_TRUE(writeFile(tmp.file("dst"), "keep me"));
    // The failures are a missing source, a folder as source, a destination in a missing folder,
    // and a folder as destination.
    EXPECT_FALSE(CopyFileKeepDate(tmp.file("missing"), tmp.file("dst")));
    EXPECT_FALSE(CopyFileKeepDate(tmp.path(), tmp.file("dst")));
    EXPECT_FALSE(CopyFileKeepDate(tmp.file("src"), tmp.file("no-folder/dst")));
    EXPECT_FALSE(CopyFileKeepDate(tmp.file("src"), tmp.path()));
    EXPECT_EQ(readFile(tmp.file("dst")), "keep me");
    // The copy does not create the missing destination folder.
    EXPECT_FALSE(QFile::exists(tmp.file("no-folder")));
}

TEST(CopyFileKeepDate, ShortWriteIsAFailureAndLeavesNoHalfFile)
{
    TempFolder tmp;
    ASSERT_TRUE(writeFile(tmp.file("big"), QByteArray(2 * 1024 * 1024, 'b')));
    ASSERT_TRUE(writeFile(tmp.file("dst"), "previous"));

    // A file-size limit makes the disk refuse the tail of the copy, as a full disk would.
    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // The 64 KiB limit is far below the 2 MiB source, so only part of it can be written.
    limited.rlim_cur = 64 * 1024;
    // SIGXFSZ would otherwise end the test process once the limit is passed; ignoring it turns the
    // overrun into a failed write.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool copied = CopyFileKeepDate(tmp.file("big"), tmp.file("dst"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(copied);
    EXPECT_EQ(readFile(tmp.file("dst")), "previous");
    // Only the two original files remain, with hidden names included, so the failed copy left no
    // other file behind.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList({ QStringLiteral("big"), QStringLiteral("dst") }));
}

TEST(IsFileInUse, PlainStates)
{
    TempFolder tmp;
    ASSERT_TRUE(writeFile(tmp.file("closed.txt"), "x"));
    ASSERT_TRUE(writeFile(tmp.file("empty.txt"), ""));
    ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.file("pipe")).constData(), 0600), 0);
    // A closed regular file, empty or not, is free; a missing path, a folder, a FIFO and an empty
    // path all count as in use.
    const struct {
        QString path;
        bool inUse;
    } cases[] = {
        { tmp.file("closed.txt"), false },
        { tmp.file("empty.txt"), false },
        { tmp.file("missing.txt"), true },
        { tmp.path(), true },
        { tmp.file("pipe"), true },
        { QString(), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsFileInUse(c.path), c.inUse) << c.path.toStdString();
}

TEST(IsFileInUse, UnreadableFile)
{
    if (isRoot())
        GTEST_SKIP() << "root reads every file";
    TempFolder tmp;
    ASSERT_TRUE(writeFile(tmp.file("secret"), "x"));
    // Giving the owner write permission alone makes the file unreadable, and an unreadable file
    // counts as in use.
    ASSERT_TRUE(QFile::setPermissions(tmp.file("secret"), QFile::WriteOwner));
    EXPECT_TRUE(IsFileInUse(tmp.file("secret")));
}

TEST(IsFileInUse, UploadStillBeingWritten)
{
    TempFolder tmp;
    ASSERT_TRUE(writeFile(tmp.file("C_S_D_20231124_163000.txt"), "partial"));
    // A path listed in OpenUploads counts as in use although no process holds it; removing it from
    // the list frees it.
    pelm::OpenUploads::add(tmp.file("C_S_D_20231124_163000.txt"));
    EXPECT_TRUE(IsFileInUse(tmp.file("C_S_D_20231124_163000.txt")));
    pelm::OpenUploads::remove(tmp.file("C_S_D_20231124_163000.txt"));
    EXPECT_FALSE(IsFileInUse(tmp.file("C_S_D_20231124_163000.txt")));
}

TEST(IsFileInUse, LocksHeldByAnotherProcess)
{
    TempFolder tmp;
    const QString file = tmp.file("locked.txt");
    ASSERT_TRUE(writeFile(file, "x"));
    const struct {
        const char* what;
        QString program;
        QStringList arguments;
        bool inUse;
    } cases[] = {
        { "flock -x", QStringLiteral("flock"),
            { QStringLiteral("-x"), file, QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("echo locked; cat >/dev/null") },
            true },
        { "python flock LOCK_EX", pythonProgram(), pythonLock(file, "fcntl.flock(f, fcntl.LOCK_EX)"), true },
        { "python lockf LOCK_EX", pythonProgram(), pythonLock(file, "fcntl.lockf(f, fcntl.LOCK_EX)"), true },
        { "python flock LOCK_SH", pythonProgram(), pythonLock(file, "fcntl.flock(f, fcntl.LOCK_SH)"), false },
    };
    for (const auto& c : cases) {
        LockHolder holder(c.program, c.arguments);
        ASSERT_TRUE(holder.waitUntilLocked()) << c.what;
        EXPECT_EQ(IsFileInUse(file), c.inUse) << c.what;
        holder.release();
        // Once released, the file must read as free, so each case starts unlocked.
        EXPECT_FALSE(IsFileInUse(file)) << c.what << " after the lock ended";
    }
}

TEST(CountOccurrences, CountsNonOverlappingFromTheLeft)
{
    // Matches are counted left to right without overlap, so "aaaa" holds "aa" twice. An empty part
    // counts 0, and matching is case-sensitive.
    const struct {
        const char* text;
        const char* part;
        int count;
    } cases[] = {
        { "aaaa", "aa", 2 },
        { "aaa", "aa", 1 },
        { "C_SITE1_DEV02_20231124_163000.txt", "_", 4 },
        { "abc", "", 0 },
        { "", "a", 0 },
        { "abc", "abcd", 0 },
        { "xAx", "a", 0 },
        { "abcabc", "abc", 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountOccurrences(QString::fromUtf8(c.text), QString::fromUtf8(c.part)), c.count)
            << c.text << " / " << c.part;
}

TEST(IsIPAddress, FourWholeNumbersOfZeroOrMore)
{
    // The cases require four numbers that are zero or more and fit the range read. Values above
    // 255 pass, as do $ and 0x hex, a sign, a leading blank, quotes, line breaks and empty parts
    // between separators. A trailing blank or letter, a negative number, an overflowing number and
    // fewer than four numbers fail.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        { "192.168.1.10", true },
        { "192.168.1", false },
        { "a.b.c.d", false },
        { "1.2.3.-4", false },
        { "1.2.3.4.5", false },
        { "300.1.1.1", true },
        { "10..0.0.1", true },
        { ".1.2.3.4.", true },
        { "$FF.0x10.1.2", true },
        { " 1.2.3.4", true },
        { "1.2.3.4 ", false },
        { "+1.2.3.-0", true },
        { "1.2.3.$FFFFFFFF", false },
        { "1.2.3.99999999999", false },
        { "1.2.3.4\r\n", true },
        { "\"1.2.3.4\"", true },
        { "1'2\"3\n4", true },
        { "1.2.3.4x", false },
        { "", false },
        { "...", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsIPAddress(QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST(IsIPAddress, ReadsTheFourNumbers)
{
    const struct {
        const char* text;
        std::array<int, 4> numbers;
    } cases[] = {
        { "192.168.1.10", { 192, 168, 1, 10 } },
        { "300.1.1.1", { 300, 1, 1, 1 } },
        { "$FF.0x10.1.2", { 255, 16, 1, 2 } },
        { "+1.2.3.4", { 1, 2, 3, 4 } },
        { "1.2.3.4\r\n", { 1, 2, 3, 4 } },
        { "10.0.0.07", { 10, 0, 0, 7 } },
        { "000.000.000.000", { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        // Each slot starts at -1, so every one of the four numbers must be written.
        std::array<int, 4> numbers { -1, -1, -1, -1 };
        EXPECT_TRUE(ReadIPAddressNumbers(QString::fromUtf8(c.text), numbers)) << c.text;
        EXPECT_EQ(numbers, c.numbers) << c.text;
    }
    // Failed reads must leave the array as it was.
    std::array<int, 4> untouched { 9, 9, 9, 9 };
    EXPECT_FALSE(ReadIPAddressNumbers("1.2.3", untouched));
    EXPECT_FALSE(ReadIPAddressNumbers("1.2.3.x", untouched));
    EXPECT_EQ(untouched, (std::array<int, 4> { 9, 9, 9, 9 }));
}

TEST(GetFileSize64, SizesOfFilesAndFailures)
{
    TempFolder tmp;
    ASSERT_TRUE(writeFile(tmp.file("empty"), ""));
    ASSERT_TRUE(writeFile(tmp.file("five"), "12345"));
    EXPECT_EQ(GetFileSize64(tmp.file("empty")), 0u);
    EXPECT_EQ(GetFileSize64(tmp.file("five")), 5u);
    EXPECT_EQ(GetFileSize64(tmp.file("missing")), 0u);
    // A folder and a missing path both give 0, the same as an empty file.
    EXPECT_EQ(GetFileSize64(tmp.path()), 0u);

    // A sparse file past 4 GiB takes no disk space but needs all 64 bits of the size.
    const quint64 big = (quint64(5) << 32) + 17;
    QFile sparse(tmp.file("sparse"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // resize makes a sparse file; where the file system refuses a size this large, the test is
    // skipped.
    if (!sparse.resize(static_cast<qint64>(big)))
        GTEST_SKIP() << "the temporary folder cannot hold a file this large";
    sparse.close();
    EXPECT_EQ(GetFileSize64(tmp.file("sparse")), big);
}

// A copy is never more open than its original: it takes the source's permissions, whatever the old
// destination had; asked for, it is owner-only whatever the source had.
TEST(CopyFileKeepDate, CopyTakesTheSourcePermissionsOrOwnerOnly)
{
    TempFolder tmp;
    // Masking with 0777 keeps only the permission bits and drops the file-type bits.
    const auto mode = [&](const char* name) {
        struct stat info { };
        EXPECT_EQ(::stat(QFile::encodeName(tmp.file(name)).constData(), &info), 0) << name;
        return info.st_mode & 0777;
    };
    ASSERT_TRUE(writeFile(tmp.file("secret.xml"), "secret"));
    ASSERT_TRUE(::chmod(QFile::encodeName(tmp.file("secret.xml")).constData(), 0600) == 0);
    ASSERT_TRUE(writeFile(tmp.file("open.xml"), "old"));
    ASSERT_TRUE(::chmod(QFile::encodeName(tmp.file("open.xml")).constData(), 0644) == 0);

    // The 0644 destination becomes 0600 because it takes the permissions of the 0600 source.
    ASSERT_TRUE(CopyFileKeepDate(tmp.file("secret.xml"), tmp.file("open.xml")));
    EXPECT_EQ(mode("open.xml"), 0600u);
    ASSERT_TRUE(CopyFileKeepDate(tmp.file("secret.xml"), tmp.file("new.xml")));
    EXPECT_EQ(mode("new.xml"), 0600u);

    ASSERT_TRUE(::chmod(QFile::encodeName(tmp.file("open.xml")).constData(), 0644) == 0);
    ASSERT_TRUE(CopyFileKeepDate(tmp.file("open.xml"), tmp.file("copy.xml")));
    EXPECT_EQ(mode("copy.xml"), 0644u);
    // The third argument true forces 0600 even from a 0644 source, and the contents are still
    // replaced.
    ASSERT_TRUE(CopyFileKeepDate(tmp.file("open.xml"), tmp.file("copy.xml"), true));
    EXPECT_EQ(mode("copy.xml"), 0600u);
    EXPECT_EQ(readFile(tmp.file("copy.xml")), "secret");
}
