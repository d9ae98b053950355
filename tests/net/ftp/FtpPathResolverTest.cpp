/*
 * Tests the path resolver in two layers. The static normalise step joins a virtual current folder
 * with a client path, and it refuses any path that climbs above the root or holds backslashes or
 * control characters. The resolver built on a real home folder maps a virtual path to a local one
 * and reports one status per request. The fixture lays out files, folders and symbolic links
 * inside and outside home, so that each of Ok, WrongKind, Outside, NotFound and Invalid has cases.
 * A resolver whose home does not exist answers Invalid to every request.
 */
#include "net/ftp/FtpPathResolver.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using pelm::ftp::FtpPathResolver;
using Status = FtpPathResolver::Status;

namespace {

TEST(FtpPathResolver, Normalises)
{
    // One row holds the current virtual folder, the client path, whether normalise must succeed,
    // and the expected virtual path.
    struct Case {
        const char* cwd;
        const char* path;
        bool ok;
        const char* result;
    };
    // The rows trace the collapsing rules. From /sub, x/../../a goes down to x, back to /sub, back
    // to / and then to a, giving /a; one more .. as in ../../a would pass the root, so it fails.
    // Single dots, doubled slashes and a trailing slash vanish, while three dots form an ordinary
    // name.
    const std::vector<Case> cases = {
        { "/", "a.txt", true, "/a.txt" },
        { "/", "", true, "/" },
        { "/sub", "", true, "/sub" },
        { "/sub", "a.txt", true, "/sub/a.txt" },
        { "/sub", "/a.txt", true, "/a.txt" },
        { "/sub", "../a.txt", true, "/a.txt" },
        { "/sub", "./x/./y//z/", true, "/sub/x/y/z" },
        { "/sub", "x/../../a", true, "/a" },
        { "/", "..", false, "" },
        { "/sub", "../../a", false, "" },
        { "/", "/../etc/passwd", false, "" },
        { "/", "../../etc/passwd", false, "" },
        { "/", "a\\..\\..\\b", false, "" },
        { "/", "a\tb", false, "" },
        { "/", "a\x7f", false, "" },
        { "/", "name with spaces.txt", true, "/name with spaces.txt" },
        { "/", "...", true, "/..." },
    };
    for (const auto& c : cases) {
        QString result;
        EXPECT_EQ(FtpPathResolver::normalise(QString::fromLatin1(c.cwd), QString::fromLatin1(c.path), result), c.ok)
            << c.cwd << " + " << c.path;
        // The result is compared only for accepted rows; for refused rows its content is left
        // unchecked.
        if (c.ok) {
            EXPECT_EQ(result, QString::fromLatin1(c.result)) << c.cwd << " + " << c.path;
        }
    }
}

class FtpPathResolverFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sibling entries outside, home2 and nothing are built by the same concatenation, so
        // they sit next to home rather than inside it.
        home = folder.path() + QStringLiteral("home");
        QDir().mkpath(home + QStringLiteral("/sub"));
        QDir().mkpath(folder.path() + QStringLiteral("outside"));
        testsupport::writeFile(home + QStringLiteral("/file.txt"), "x");
        testsupport::writeFile(folder.path() + QStringLiteral("outside/secret.txt"), "s");
        // out and outfile lead to the outside folder, insub and infile stay inside home, and
        // dangling points at a path that is never created.
        QFile::link(folder.path() + QStringLiteral("outside"), home + QStringLiteral("/out"));
        QFile::link(folder.path() + QStringLiteral("outside/secret.txt"), home + QStringLiteral("/outfile"));
        QFile::link(home + QStringLiteral("/sub"), home + QStringLiteral("/insub"));
        QFile::link(home + QStringLiteral("/file.txt"), home + QStringLiteral("/infile"));
        QFile::link(folder.path() + QStringLiteral("nothing"), home + QStringLiteral("/dangling"));
        // A sibling whose name starts like the home folder must not count as inside it.
        QDir().mkpath(folder.path() + QStringLiteral("home2"));
        QFile::link(folder.path() + QStringLiteral("home2"), home + QStringLiteral("/twin"));
    }

    testsupport::TempFolder folder;
    QString home;
};

TEST_F(FtpPathResolverFiles, ExistingEntries)
{
    const FtpPathResolver resolver(home);
    ASSERT_TRUE(resolver.isValid());
    // The row gives one path and the status of each of three lookups: any existing entry, a folder
    // only, and a file only.
    struct Case {
        const char* path;
        Status existing;
        Status folder;
        Status file;
    };
    // Links into home resolve like their targets, so insub behaves as a folder and infile as a
    // file. A link that leads out is Outside for all three lookups, before its kind matters. twin
    // is Outside even though home2 begins with home's name. A path climbing above the root fails
    // as Invalid, not as NotFound or Outside.
    const std::vector<Case> cases = {
        { "file.txt", Status::Ok, Status::WrongKind, Status::Ok },
        { "sub", Status::Ok, Status::Ok, Status::WrongKind },
        { "/", Status::Ok, Status::Ok, Status::WrongKind },
        { "insub", Status::Ok, Status::Ok, Status::WrongKind },
        { "infile", Status::Ok, Status::WrongKind, Status::Ok },
        { "out", Status::Outside, Status::Outside, Status::Outside },
        { "out/secret.txt", Status::Outside, Status::Outside, Status::Outside },
        { "outfile", Status::Outside, Status::Outside, Status::Outside },
        { "twin", Status::Outside, Status::Outside, Status::Outside },
        { "dangling", Status::NotFound, Status::NotFound, Status::NotFound },
        { "missing.txt", Status::NotFound, Status::NotFound, Status::NotFound },
        { "../outside/secret.txt", Status::Invalid, Status::Invalid, Status::Invalid },
    };
    for (const auto& c : cases) {
        const QString p = QString::fromLatin1(c.path);
        // Every lookup starts from the virtual root, so the rows' relative paths are taken from /.
        EXPECT_EQ(resolver.resolveExisting(QStringLiteral("/"), p).status, c.existing) << c.path;
        EXPECT_EQ(resolver.resolveExistingFolder(QStringLiteral("/"), p).status, c.folder) << c.path;
        EXPECT_EQ(resolver.resolveExistingFile(QStringLiteral("/"), p).status, c.file) << c.path;
    }
    // From /sub, ../file.txt gives the virtual path /file.txt and the local path under home, which
    // checks both fields of the result.
    const auto r = resolver.resolveExisting(QStringLiteral("/sub"), QStringLiteral("../file.txt"));
    EXPECT_EQ(r.virtualPath, QStringLiteral("/file.txt"));
    EXPECT_EQ(r.localPath, home + QStringLiteral("/file.txt"));
}

TEST_F(FtpPathResolverFiles, EntriesToWrite)
{
    const FtpPathResolver resolver(home);
    struct Case {
        const char* path;
        Status status;
    };
    // A write needs an existing parent folder inside home and a target that is neither a folder
    // nor a link. An existing regular file counts as Ok, every link is WrongKind whether it leads
    // in, out or nowhere, and a missing parent folder is NotFound.
    const std::vector<Case> cases = {
        { "new.txt", Status::Ok },
        { "file.txt", Status::Ok }, // replaced by an upload
        { "sub/new.txt", Status::Ok },
        { "insub/new.txt", Status::Ok },
        { "/", Status::WrongKind },
        { "sub", Status::WrongKind },
        { "infile", Status::WrongKind }, // a link is never written through
        { "outfile", Status::WrongKind },
        { "dangling", Status::WrongKind },
        { "out/new.txt", Status::Outside },
        { "twin/new.txt", Status::Outside },
        { "nofolder/new.txt", Status::NotFound },
        { "../new.txt", Status::Invalid },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolver.resolveForWrite(QStringLiteral("/"), QString::fromLatin1(c.path)).status, c.status)
            << c.path;
}

TEST_F(FtpPathResolverFiles, MissingHomeRefusesEverything)
{
    // no-such-home is never created, so the resolver is not valid and even the root is Invalid.
    const FtpPathResolver resolver(folder.path() + QStringLiteral("no-such-home"));
    EXPECT_FALSE(resolver.isValid());
    EXPECT_EQ(resolver.resolveExisting(QStringLiteral("/"), QStringLiteral("/")).status, Status::Invalid);
    EXPECT_EQ(resolver.resolveForWrite(QStringLiteral("/"), QStringLiteral("a")).status, Status::Invalid);
}

} // namespace
