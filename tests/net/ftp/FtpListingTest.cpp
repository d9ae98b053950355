/*
 * Checks the ls style lines and folder listings. longLine renders permissions, a link count of 1,
 * owner and group ftp, the size, and a date judged against the given now. build lists a folder, or
 * a single file, through a path resolver. Entries are sorted by name, hidden files are kept, and
 * an optional prefix goes before each name. Each entry ends in CR LF.
 */
#include "net/ftp/FtpListing.h"

#include "net/ftp/FtpPathResolver.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using pelm::ftp::FtpListing;

namespace {

TEST(FtpListing, LongLinesLookLikeLs)
{
    testsupport::TempFolder folder;
    const QString file = folder.file(QStringLiteral("C_SITE1_DEV2_20231124_1.txt"));
    testsupport::writeFile(file, QByteArray(1234, 'x'));
    // Owner read and write plus group and other read give -rw-r--r--.
    QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QDateTime modified(QDate(2026, 3, 5), QTime(7, 9, 30));
    {
        // The file is opened only to set its modification time. It closes at the end of the block,
        // before QFileInfo reads it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const QFileInfo info(file);
    // With now ten days after the change, the time 07:09 is shown; 400 days later the year 2026
    // takes its place. Day 5 is padded to two places.
    EXPECT_EQ(FtpListing::longLine(info, info.fileName(), modified.addDays(10)),
        QByteArray("-rw-r--r--    1 ftp      ftp          1234 Mar  5 07:09 C_SITE1_DEV2_20231124_1.txt"));
    // Older than half a year: the year instead of the time.
    EXPECT_EQ(FtpListing::longLine(info, info.fileName(), modified.addDays(400)),
        QByteArray("-rw-r--r--    1 ftp      ftp          1234 Mar  5  2026 C_SITE1_DEV2_20231124_1.txt"));
    QDir().mkdir(folder.file(QStringLiteral("sub")));
    const QByteArray dir = FtpListing::longLine(
        QFileInfo(folder.file(QStringLiteral("sub"))), QStringLiteral("sub"), QDateTime::currentDateTime());
    EXPECT_TRUE(dir.startsWith("drwx")) << dir.constData();
    EXPECT_TRUE(dir.endsWith(" sub"));
}

TEST(FtpListing, FolderListingsLeaveOutLinksThatLeadOut)
{
    testsupport::TempFolder folder;
    const QString home = folder.path() + QStringLiteral("home");
    QDir().mkpath(home + QStringLiteral("/sub"));
    QDir().mkpath(folder.path() + QStringLiteral("outside"));
    testsupport::writeFile(home + QStringLiteral("/b.txt"), "b");
    testsupport::writeFile(home + QStringLiteral("/.hidden"), "h");
    // "out" leads outside the home folder, and "a-link" points at b.txt inside it. The resolver is
    // rooted at home.
    QFile::link(folder.path() + QStringLiteral("outside"), home + QStringLiteral("/out"));
    QFile::link(home + QStringLiteral("/b.txt"), home + QStringLiteral("/a-link"));
    const pelm::ftp::FtpPathResolver resolver(home);

    const QDateTime now = QDateTime::currentDateTime();
    // Names come sorted with .hidden first. "out" is left out because it leads outside the root,
    // while a-link stays.
    EXPECT_EQ(
        FtpListing::build(resolver, home, true, QString(), now), QByteArray(".hidden\r\na-link\r\nb.txt\r\nsub\r\n"));
    // The prefix is put before each name exactly as given.
    EXPECT_EQ(FtpListing::build(resolver, home, true, QStringLiteral("home/"), now),
        QByteArray("home/.hidden\r\nhome/a-link\r\nhome/b.txt\r\nhome/sub\r\n"));
    // A file path lists just that file's name.
    EXPECT_EQ(
        FtpListing::build(resolver, home + QStringLiteral("/b.txt"), true, QString(), now), QByteArray("b.txt\r\n"));
    const QByteArray longListing = FtpListing::build(resolver, home, false, QString(), now);
    // Four entries, as in the names list, and no line for out.
    EXPECT_EQ(longListing.count("\r\n"), 4);
    EXPECT_FALSE(longListing.contains(" out\r\n"));
    // MultilineOption lets ^ and $ match at each LF, so \r comes before $. The date part accepts
    // either a time or a year.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^d\\S+ +1 ftp +ftp +\\d+ \\w{3} [ \\d]\\d [ \\d]\\d[:\\d]\\d\\d sub\\r$"),
            QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(longListing))
            .hasMatch())
        << longListing.constData();
}

} // namespace
