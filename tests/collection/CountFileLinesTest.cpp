/*
 * Tests two functions. CountFileLines::Split cuts the bytes of a count file into text lines and
 * reports a last line that still waits for its line break. CountFileLines::KeepCompleteLines cuts
 * a file on disk back to its last complete line. Split decides the encoding line by line unless a
 * byte-order mark settles it for the whole file. KeepCompleteLines leaves alone the bytes before
 * keepFrom. The two helpers build UTF-16 input with a byte-order mark, one for each byte order.
 */
#include "collection/CountFileLines.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Puts the little-endian mark first, then copies the string's UTF-16 code units as they lie in
// memory, two bytes each.
QByteArray utf16le(const QString& text)
{
    return "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Writes each code unit high byte first after the big-endian mark, so "ä" (U+00E4) becomes the
// bytes 00 E4.
QByteArray utf16be(const QString& text)
{
    QByteArray bytes = "\xFE\xFF";
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes;
}

} // namespace

// Which lines a count file gives, and whether its last line still waits for its line break.
TEST(CountFileLines, SplitTable)
{
    // takeOpenLastLine tells Split to take a last line without a break as a whole line instead of
    // holding it back. An open line shows up only in openLine, never in lines.
    struct Case {
        const char* what;
        QByteArray bytes;
        bool takeOpenLastLine;
        QStringList lines; // UTF-8 in the source
        bool lastLineOpen;
        QString openLine = {}; // the waiting line's text, kept apart from the lines
    };
    // A CR at the end already ends its line, so a cut between CR and LF loses nothing. The cut
    // UTF-8 line "M" plus byte C3 is not valid UTF-8, so it reads as "MÃ", the Windows-1252
    // reading. In the same way, "M", C3, "X" reads as "MÃX" while its neighbours still read as
    // UTF-8. With the UTF-8 mark, the lone D6 in the second line becomes U+FFFD instead of "Ö".
    const Case cases[] = {
        { "empty file", "", false, {}, false },
        { "CR LF lines", "a,1\r\nb,2\r\n", false, { "a,1", "b,2" }, false },
        { "LF lines", "a,1\nb,2\n", false, { "a,1", "b,2" }, false },
        { "CR lines", "a,1\rb,2\r", false, { "a,1", "b,2" }, false },
        { "cut between CR and LF: the line is whole", "a,1\r\nb,2\r", false, { "a,1", "b,2" }, false },
        { "an empty line stays a line", "a,1\r\n\r\nb,2\r\n", false, { "a,1", "", "b,2" }, false },
        { "cut mid-line: the cut line waits", "a,1\r\nb,1", false, { "a,1" }, true, "b,1" },
        { "last line without break, settled: taken whole", "a,1\r\nb,12", true, { "a,1", "b,12" }, false },
        { "only an open line", "a,1", false, {}, true, "a,1" },
        { "each line decides its encoding", "M\xC3\x9CNCHEN\r\nK\xD6LN\r\n", false, { "MÜNCHEN", "KÖLN" }, false },
        { "a UTF-8 line cut inside a character waits; the others read as UTF-8", "M\xC3\x9CNCHEN\r\nM\xC3", false,
            { "MÜNCHEN" }, true, "MÃ" },
        { "a damaged line reads as Windows-1252 alone", "M\xC3\x9CNCHEN\r\nM\xC3X\r\nM\xC3\x9CNCHEN\r\n", false,
            { "MÜNCHEN", "MÃX", "MÜNCHEN" }, false },
        { "a UTF-8 mark decides for the whole file", "\xEF\xBB\xBFM\xC3\x9CNCHEN\r\nK\xD6LN\r\n", false,
            { "MÜNCHEN", QString::fromUtf8("K\xEF\xBF\xBDLN") }, false },
        { "UTF-16 with its mark, last line open", utf16le(QStringLiteral("ä,1\r\nb,2")), false, { "ä,1" }, true,
            "b,2" },
        { "UTF-16 big endian with its mark", utf16be(QStringLiteral("ä,1\r\nb,2\r\n")), false, { "ä,1", "b,2" },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three parts of the result are checked for every case, so an open line must not also
        // appear among lines.
        const CountFileLines::Result result = CountFileLines::Split(c.bytes, c.takeOpenLastLine);
        EXPECT_EQ(result.lines, c.lines);
        EXPECT_EQ(result.lastLineOpen, c.lastLineOpen);
        EXPECT_EQ(result.openLine, c.openLine);
    }
}

// A broken-off upload keeps its complete lines: the file is cut back after its last line break, and a file
// without one is removed; a file of complete lines is left as it is. What the file held before the upload
// began writing (keepFrom: an append, a resumed upload) stays whatever it ends with.
TEST(CountFileLines, KeepCompleteLinesTable)
{
    // keepFrom is the byte offset where the upload began writing. Bytes before it stay even when
    // they do not end with a line break.
    struct Case {
        const char* what;
        QByteArray written;
        QByteArray kept; // empty: the file is gone
        qint64 keepFrom = 0;
    };
    // Take "a,1\r\nb,2c," with keepFrom 8. The first 8 bytes, "a,1\r\nb,2", were there before the
    // upload. The appended "c," holds no break, so the file is cut back to exactly those 8 bytes.
    // With "a,1" and keepFrom 3 nothing was appended, so the file stays as it is even though it
    // holds no break.
    const Case cases[] = {
        { "cut mid-line", "a,1\r\nb,2\r\nc,1", "a,1\r\nb,2\r\n" },
        { "cut inside a UTF-8 character", "M\xC3\x9CNCHEN,1\r\nM\xC3", "M\xC3\x9CNCHEN,1\r\n" },
        { "cut between CR and LF", "a,1\r\nb,2\r", "a,1\r\nb,2\r" },
        { "whole", "a,1\r\nb,2\r\n", "a,1\r\nb,2\r\n" },
        { "no complete line", "a,1", "" },
        { "UTF-16, cut after a line", utf16le(QStringLiteral("a,1\r\nb")), utf16le(QStringLiteral("a,1\r\n")) },
        { "UTF-16 big endian, cut after a line", utf16be(QStringLiteral("a,1\nb")), utf16be(QStringLiteral("a,1\n")) },
        { "append cut mid-line", "a,1\r\nb,2\r\nc,1", "a,1\r\nb,2\r\n", 5 },
        { "append without a line break of its own", "a,1\r\nb,2c,", "a,1\r\nb,2", 8 },
        { "append to a file without a line break", "a,1b,", "a,1", 3 },
        { "append that completed the open line", "a,1\r\nb,2\r\nc", "a,1\r\nb,2\r\n", 8 },
        { "nothing appended", "a,1", "a,1", 3 },
    };
    // Every case uses the same path. Each writeFile must therefore replace whatever the case
    // before it left there, or recreate the file if that case removed it.
    testsupport::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QStringLiteral("C_SITE1_DEV02_20231124_1.txt"));
        ASSERT_TRUE(testsupport::writeFile(path, c.written));
        QString errorText;
        EXPECT_TRUE(CountFileLines::KeepCompleteLines(path, errorText, c.keepFrom)) << errorText.toStdString();
        if (c.kept.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(path));
        } else {
            EXPECT_EQ(testsupport::readFile(path), c.kept);
        }
    }
    QString errorText;
    // A file that does not exist makes KeepCompleteLines return false and fill errorText.
    EXPECT_FALSE(CountFileLines::KeepCompleteLines(folder.file(QStringLiteral("missing.txt")), errorText));
    EXPECT_FALSE(errorText.isEmpty());
}
