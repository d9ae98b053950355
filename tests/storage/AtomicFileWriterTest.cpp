#include "storage/AtomicFileWriter.h"
#include "support/SmallFileSystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using pelm::AtomicFileWriter;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

using WriteFunction = bool (*)(const QString& path, const QByteArray& bytes, bool ownerOnly, QString& errorText);

struct Writer {
    const char* name;
    WriteFunction run;
};

// Both ways of replacing a file, called alike.
const Writer writers[] = {
    { "write",
        [](const QString& path, const QByteArray& bytes, bool ownerOnly, QString& errorText) {
            return AtomicFileWriter::write(path, bytes, ownerOnly, errorText);
        } },
    { "writeUnsynced",
        [](const QString& path, const QByteArray& bytes, bool ownerOnly, QString& errorText) {
            return AtomicFileWriter::writeUnsynced(path, bytes, errorText, ownerOnly);
        } },
};

// Everything in a folder, hidden files and links that lead nowhere included, so a left temporary file shows.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t modeOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 07777;
}

// A known umask for the new files' modes, given back afterwards.
class Umask {
public:
    explicit Umask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~Umask() { ::umask(m_previous); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_previous;
};

} // namespace

// The disk fills during the very first write of the file: the system takes some of the bytes and refuses the
// rest, and that refusal is the reason given. The old file, where there is one, stays; nothing else is left.
TEST(AtomicFileWriter, ADiskThatFillsDuringTheWriteGivesTheSystemsReasonAndLeavesNothing)
{
    const QByteArray bytes(60000, 'r');
    for (const Writer& writer : writers) {
        for (const bool hadOldFile : { false, true }) {
            SCOPED_TRACE(std::string(writer.name) + (hadOldFile ? ", replacing a file" : ", a new file"));
            testsupport::TempFolder temp;
            testsupport::SmallFileSystem disk(temp.file("disk"), 16);
            if (!disk.mounted())
                GTEST_SKIP() << disk.Problem().toStdString();
            const QString path = temp.file("disk/report.pdf");
            if (hadOldFile) {
                ASSERT_TRUE(writeFile(path, "old"));
            }
            QString error;
            EXPECT_FALSE(writer.run(path, bytes, false, error));
            EXPECT_EQ(error.toStdString(), "No space left on device");
            EXPECT_EQ(entries(temp.file("disk")), hadOldFile ? QStringList { "report.pdf" } : QStringList());
            if (hadOldFile) {
                EXPECT_EQ(readFile(path), "old");
            }
        }
    }
}

// Whatever refuses the file, the open of the temporary file or the rename over the old name, the reason is the
// system's, and the folder is as it was.
TEST(AtomicFileWriter, ARefusedFileGivesTheSystemsReasonAndLeavesTheFolderAsItWas)
{
    const struct {
        const char* name; // what stands in the way
        const char* path;
        const char* reason;
    } cases[] = {
        { "no folder", "missing/data.txt", "No such file or directory" },
        { "a file where the folder belongs", "plain/data.txt", "Not a directory" },
        { "a folder of the file's name", "data.txt", "Is a directory" },
    };
    for (const Writer& writer : writers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + ", " + c.name);
            testsupport::TempFolder temp;
            ASSERT_TRUE(writeFile(temp.file("plain"), "a file"));
            ASSERT_TRUE(QDir().mkpath(temp.file("data.txt/inner")));
            const QStringList before = entries(temp.path());
            QString error;
            EXPECT_FALSE(writer.run(temp.file(c.path), "new", false, error));
            EXPECT_EQ(error.toStdString(), c.reason);
            EXPECT_EQ(entries(temp.path()), before);
            EXPECT_EQ(entries(temp.file("data.txt")), QStringList { "inner" });
            EXPECT_EQ(readFile(temp.file("plain")), "a file");
        }
    }
}

// A new file gets the process's default mode (the umask applies), a replacing one the old file's permissions,
// and an owner-only one is the owner's alone either way.
TEST(AtomicFileWriter, TheNewFileKeepsTheOldPermissionsOrTakesTheDefault)
{
    const Umask mask(027);
    const struct {
        const char* name;
        int oldMode; // -1: no old file
        bool ownerOnly;
        mode_t expected;
    } cases[] = {
        { "a new file", -1, false, 0640 },
        { "a new owner-only file", -1, true, 0600 },
        { "a replaced file", 0664, false, 0664 },
        { "a replaced file made owner-only", 0664, true, 0600 },
        { "a replaced owner-only file", 0600, false, 0600 },
    };
    for (const Writer& writer : writers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + ", " + c.name);
            testsupport::TempFolder temp;
            const QString path = temp.file("data.txt");
            if (c.oldMode >= 0) {
                ASSERT_TRUE(writeFile(path, "old"));
                ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.oldMode)), 0);
            }
            QString error;
            ASSERT_TRUE(writer.run(path, "new", c.ownerOnly, error)) << error.toStdString();
            EXPECT_EQ(readFile(path), "new");
            EXPECT_EQ(modeOf(path), c.expected);
            EXPECT_EQ(entries(temp.path()), QStringList { "data.txt" });
        }
    }
}

// A file kept elsewhere through a symbolic link: write replaces the file the link leads to (making it when the
// link leads nowhere yet) and the link stays; writeUnsynced replaces the link itself. No temporary file is left
// in either folder.
TEST(AtomicFileWriter, ASymbolicLinkIsWrittenThroughBySyncedWritesOnly)
{
    const struct {
        const char* name;
        bool unsynced;
        bool targetExists;
    } cases[] = {
        { "write", false, true },
        { "write, the link leads nowhere", false, false },
        { "writeUnsynced", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder temp;
        ASSERT_TRUE(QDir().mkpath(temp.file("kept")));
        ASSERT_TRUE(QDir().mkpath(temp.file("links")));
        const QString target = temp.file("kept/data.txt");
        const QString link = temp.file("links/data.txt");
        if (c.targetExists) {
            ASSERT_TRUE(writeFile(target, "old"));
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        }
        ASSERT_EQ(::symlink("../kept/data.txt", QFile::encodeName(link).constData()), 0);
        QString error;
        const bool written = c.unsynced ? AtomicFileWriter::writeUnsynced(link, "new", error)
                                        : AtomicFileWriter::write(link, "new", false, error);
        ASSERT_TRUE(written) << error.toStdString();
        EXPECT_EQ(readFile(link), "new");
        EXPECT_EQ(QFileInfo(link).isSymLink(), !c.unsynced);
        EXPECT_EQ(readFile(target), c.unsynced ? "old" : "new");
        if (c.targetExists) {
            EXPECT_EQ(modeOf(link), mode_t(0640));
        }
        EXPECT_EQ(entries(temp.file("kept")), QStringList { "data.txt" });
        EXPECT_EQ(entries(temp.file("links")), QStringList { "data.txt" });
    }
}
