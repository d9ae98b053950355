/*
 * Checks how FTPSClientICSClass turns a Unix-style directory listing into FTPFileItemClass
 * entries, and how it splits a listing line into fields. Each case feeds one line to ParseListing
 * against a chosen now, which decides the year of a date that carries a time instead of a year.
 * Other tests cover a listing that stops at an unreadable date and the quoting rules of
 * SplitListingLine.
 */
#include "delivery/FTPSClientICSClass.h"

#include <gtest/gtest.h>

namespace {

using pelm::DateTime;

// One listing line, the time it is read at, and the entry expected from it. In these cases kind 2
// is a directory and 1 a plain file; 0 is used for the link and for lines that are no entry.
struct ListingCase {
    const char* line;
    DateTime now;
    int kind;
    int size;
    DateTime time;
    const char* name;
};

TEST(FTPSClientListing, EachLineGivesItsEntry)
{
    // Mar 12 10:15 is read against these three. December is after it, so 2026. 10 March 09:00 is
    // about two days before it, so 2025. 11 March 12:00 is under a day before it, so 2026.
    const DateTime december = DateTime::encodeDateTime(2026, 12, 13, 15, 0);
    const DateTime earlyMarch = DateTime::encodeDateTime(2026, 3, 10, 9, 0);
    const DateTime dayBefore = DateTime::encodeDateTime(2026, 3, 11, 12, 0);
    const std::vector<ListingCase> cases = {
        { "drwxr-xr-x 2 user group 4096 Mar 12 10:15 reports", december, 2, 4096,
            DateTime::encodeDateTime(2026, 3, 12, 10, 15), "reports" },
        // More than a day ahead of now: the entry is from the year before.
        { "drwxr-xr-x 2 user group 4096 Mar 12 10:15 reports", earlyMarch, 2, 4096,
            DateTime::encodeDateTime(2025, 3, 12, 10, 15), "reports" },
        // Less than a day ahead (clocks of server and client differ a little): this year.
        { "drwxr-xr-x 2 user group 4096 Mar 12 10:15 reports", dayBefore, 2, 4096,
            DateTime::encodeDateTime(2026, 3, 12, 10, 15), "reports" },
        { "-rw-r--r-- 1 user group 2048 Jan 5 2021 data.csv", december, 1, 2048, DateTime::encodeDate(2021, 1, 5),
            "data.csv" },
        { "total 12", december, 0, 0, DateTime(), "" },
        { "", december, 0, 0, DateTime(), "" },
        // The name is the ninth field: a blank ends it, unless it stands inside quotes.
        { "-rw-r--r-- 1 u g 10 Jan 5 2021 my file.txt", december, 1, 10, DateTime::encodeDate(2021, 1, 5), "my" },
        { "-rw-r--r-- 1 u g 10 Jan 5 2021 \"my file.txt\"", december, 1, 10, DateTime::encodeDate(2021, 1, 5),
            "\"my file.txt\"" },
        { "-rw-r--r--   1  u   g   10   Jan   5   2021   spaced.txt", december, 1, 10, DateTime::encodeDate(2021, 1, 5),
            "spaced.txt" },
        { "-rw-r--r-- 1 u g 3000000000 Jan 5 2021 big.bin", december, 1, 0, DateTime::encodeDate(2021, 1, 5),
            "big.bin" },
        { "-rw-r--r-- 1 u g 2147483647 Jan 5 2021 edge.bin", december, 1, 2147483647, DateTime::encodeDate(2021, 1, 5),
            "edge.bin" },
        { "lrwxrwxrwx 1 u g 7 Dec 1 08:00 link -> target", december, 0, 7, DateTime::encodeDateTime(2026, 12, 1, 8, 0),
            "link" },
        { "-rw-r--r-- 1 u g 5 Feb 29 2024 leap.txt\r", december, 1, 5, DateTime::encodeDate(2024, 2, 29), "leap.txt" },
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.line);
        QList<FTPFileItemClass> entries;
        QString error;
        // Each line gets a newline of its own, so the last case also shows that a carriage return
        // before it is dropped from the name.
        ASSERT_TRUE(FTPSClientICSClass::ParseListing(QString::fromUtf8(c.line) + "\n", c.now, entries, error));
        EXPECT_TRUE(error.isEmpty());
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].Kind, c.kind);
        EXPECT_EQ(entries[0].Size, c.size);
        EXPECT_DOUBLE_EQ(entries[0].Time.value(), c.time.value());
        EXPECT_EQ(entries[0].Name, QString::fromUtf8(c.name));
    }
}

TEST(FTPSClientListing, ADateThatCannotBeReadEndsTheListingButKeepsTheEntriesBefore)
{
    const QString listing = QStringLiteral("-rw-r--r-- 1 u g 1 Jan 5 2021 first.txt\n"
                                           "total 3\n"
                                           "-rw-r--r-- 1 u g 2 Foo 5 2021 bad.txt\n"
                                           "-rw-r--r-- 1 u g 3 Jan 6 2021 after.txt\n");
    QList<FTPFileItemClass> entries;
    QString error;
    EXPECT_FALSE(FTPSClientICSClass::ParseListing(listing, DateTime::encodeDate(2026, 1, 1), entries, error));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Name, QStringLiteral("first.txt"));
    // The second entry comes from the "total 3" line, as an entry with an empty name. The
    // unreadable date then stops the parse, so neither bad.txt nor after.txt adds one.
    EXPECT_EQ(entries[1].Name, QString());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Exception thrown whilst loading the directory listing.\n")));
    // The message quotes the unreadable date as day, month and year.
    EXPECT_TRUE(error.contains(QStringLiteral("5 Foo 2021")));
}

TEST(FTPSClientListing, FieldsSplitAtRunsOfBlanksAndKeepQuotedText)
{
    // Quotes of either kind keep blanks, even in the middle of a field as in f'g h'i, and the
    // quotes stay in the field. A quote that is never closed runs to the end of the line.
    EXPECT_EQ(FTPSClientICSClass::SplitListingLine(QStringLiteral("  a  'b c'  \"d  e\" f'g h'i ")),
        QStringList({ "a", "'b c'", "\"d  e\"", "f'g h'i" }));
    EXPECT_EQ(FTPSClientICSClass::SplitListingLine(QStringLiteral("x \"open to the end")),
        QStringList({ "x", "\"open to the end" }));
    EXPECT_TRUE(FTPSClientICSClass::SplitListingLine(QStringLiteral("   ")).isEmpty());
}

} // namespace
