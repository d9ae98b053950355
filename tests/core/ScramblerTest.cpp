/*
 * Checks the script scrambler: the FNV-1 hash of a key, the keystream built from that hash, the
 * symmetric ScrambleBuffer, the checksum parsed from a script's file name, and
 * ReadScrambledScriptFile, which unscrambles a file and returns its text only when the CRC-16 of
 * the text matches the number in the name. Scripts are written through the local scramble helper,
 * and the tool test shows the tool writes the same bytes. The key comes either as an argument or,
 * when left out, from the settings of the folder set by pelm::setProgramFolder, which that test
 * resets to an empty path at its end. Read errors reach the tests only through the handler that
 * CollectErrors installs for its lifetime.
 */
#include "core/Scrambler.h"
#include "core/Configuration.h"
#include "core/Crc16.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <vector>

using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace {

// Keys of the tests only; the program's own key lives in its settings.
const char* const TestKey = "TestKey123";

// The output has the input's length, one scrambled byte per input byte, and a null key is passed
// straight through to ScrambleBuffer.
QByteArray scramble(const QByteArray& plain, const char* key)
{
    QByteArray out(plain.size(), '\0');
    ScrambleBuffer(key, reinterpret_cast<const uint8_t*>(plain.constData()), reinterpret_cast<uint8_t*>(out.data()),
        static_cast<uint32_t>(plain.size()));
    return out;
}

// Writes the scrambled form of plain under name inside dir and returns the full path; the name
// carries the checksum the read later checks, so callers build it with hexCrc or a literal number.
QString writeScript(const TempFolder& dir, const QString& name, const QByteArray& plain, const char* key = TestKey)
{
    const QString path = dir.file(name);
    writeFile(path, scramble(plain, key));
    return path;
}

// Formats the CRC-16 the way script names carry it: 0xa444 is first formatted as "0xa444", toUpper
// turns it into "0XA444", and replace restores the lower-case x to give "0xA444". Crc16OfString
// takes a C string, so it covers only the bytes before the first zero byte.
QString hexCrc(const QByteArray& plain)
{
    return QStringLiteral("0x%1")
        .arg(Crc16OfString(plain.constData()), 4, 16, QLatin1Char('0'))
        .toUpper()
        .replace("0X", "0x");
}

// Errors reported while reading, collected for one test.
class CollectErrors {
public:
    // Installs a handler that appends each reported message; the lambda captures this, so the
    // object must outlive every read made while it is installed.
    CollectErrors()
    {
        SetScriptReadErrorHandler([this](const QString& message) { messages << message; });
    }
    // Clears the handler so later reads don't write into a destroyed object.
    ~CollectErrors() { SetScriptReadErrorHandler(nullptr); }
    // Messages in reporting order; the tests expect none for silent failures and exactly one for a
    // read exception.
    QStringList messages;
};

}

TEST(Scrambler, HashIsFnv1WithSignedBytes)
{
    // Wraps FNVHash for byte arrays; the length comes from size(), so no terminator is needed.
    const auto hash = [](const QByteArray& bytes) {
        return FNVHash(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<uint32_t>(bytes.size()));
    };
    // With no bytes to mix in, the result is the FNV-1 starting value itself.
    EXPECT_EQ(hash(""), 0x811C9DC5u);
    EXPECT_EQ(hash("a"), 0x050C5D7Eu);
    EXPECT_EQ(hash("foobar"), 0x31F0B262u);
    // A byte of 128 or more is widened with its sign, flipping the upper 24 bits too.
    EXPECT_EQ(hash("\xE9"), 0xFAF3A2F6u);
}

TEST(Scrambler, KeystreamIsTheKeyHashInDecimalRepeated)
{
    // Scrambling zero bytes shows the keystream itself.
    const QByteArray zeros(25, '\0');
    // The key "" hashes to 0x811C9DC5, which is 2166136261 in decimal; 25 bytes take those ten
    // digits twice and then "21661", each digit as its ASCII character.
    EXPECT_EQ(scramble(zeros, ""), QByteArray("2166136261216613626121661"));
    // A null key gives the same keystream as the empty key.
    EXPECT_EQ(scramble(zeros, nullptr), scramble(zeros, ""));
    // TestKey's hash prints as 1161379138, so 12 bytes give those ten digits and then "11".
    EXPECT_EQ(scramble(QByteArray(12, '\0'), TestKey), QByteArray("116137913811"));
}

TEST(Scrambler, ScramblingTwiceGivesTheTextBack)
{
    // Covers the empty text, one byte, a typical script with CRLF line ends, and raw bytes 0x00,
    // 0xFF and 0x80; the length 10 is given so that the leading zero byte is kept.
    const QByteArray texts[]
        = { "", "x", "SELECT * FROM Information;\r\nGO\r\n", QByteArray("\x00\xFF\x80 mixed", 10) };
    for (const auto& text : texts) {
        const QByteArray once = scramble(text, TestKey);
        // An empty text scrambles to itself, so the inequality checks apply only to non-empty
        // texts; unscrambling with another key must not recover them.
        if (!text.isEmpty()) {
            EXPECT_NE(once, text);
            EXPECT_NE(scramble(once, "OtherKey"), text);
        }
        EXPECT_EQ(scramble(once, TestKey), text);
    }
    // In place, as the same call does both ways.
    QByteArray buffer = "in place";
    auto* data = reinterpret_cast<uint8_t*>(buffer.data());
    // Input and output are the same pointer, so the call must handle aliasing, and applying it
    // twice restores the text.
    ScrambleBuffer(TestKey, data, data, static_cast<uint32_t>(buffer.size()));
    ScrambleBuffer(TestKey, data, data, static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(buffer, "in place");
    // Length 0 writes nothing.
    uint8_t untouched = 0x5A;
    // With length 0 the output pointer is never written, even though it points to a separate
    // single byte.
    ScrambleBuffer(TestKey, data, &untouched, 0);
    EXPECT_EQ(untouched, 0x5A);
}

TEST(Scrambler, ChecksumFromTheFileName)
{
    // Each case pairs a file name with the number ScriptChecksumFromName should return; 0 is also
    // the result for names without a usable number.
    const struct {
        const char* name;
        int number;
    } cases[] = {
        { "Restore (0xB017).sql.enc", 0xB017 },
        { "Restore (45079).sql.enc", 45079 },
        { "Restore ($B017).sql.enc", 0xB017 },
        { "Restore (xB017).sql.enc", 0xB017 },
        { "Restore ( 12).sql.enc", 12 },
        { "Restore (-3).sql.enc", -3 },
        { "Restore.sql.enc", 0 },
        { "Restore (0xB017.sql.enc", 0 },
        { "Restore )0xB017(.sql.enc", 0 },
        { "Restore (B017).sql.enc", 0 },
        { "Restore ().sql.enc", 0 },
        { "Restore (12) (34).sql.enc", 12 },
    };
    // As the cases show, the number comes from the first parenthesised pair. A prefix of 0x, $ or
    // x marks hex; otherwise it is read as decimal, with an optional leading space or minus sign.
    // An unclosed or reversed pair, bare hex digits such as B017, or empty parentheses give 0.
    for (const auto& c : cases)
        EXPECT_EQ(ScriptChecksumFromName(c.name), c.number) << c.name;
}

TEST(Scrambler, ScriptNamedWithItsChecksumReadsBackExactly)
{
    TempFolder dir;
    // The lone byte 0xE9 must come back as é in the expected QString, which a UTF-8 decode of that
    // byte would not give.
    const QByteArray plain = "RESTORE DATABASE [<%DATABASE_NAME%>] FROM DISK = N'<%BACKUP_FILE_NAME%>'\r\n"
                             "WITH MEDIAPASSWORD = '<%PASSWORD%>' -- caf\xE9\r\n";
    const QString expected
        = QString::fromUtf8("RESTORE DATABASE [<%DATABASE_NAME%>] FROM DISK = N'<%BACKUP_FILE_NAME%>'\r\n"
                            "WITH MEDIAPASSWORD = '<%PASSWORD%>' -- café\r\n");
    const uint16_t crc = Crc16OfString(plain.constData());
    // Three spellings of the same checksum: hex after 0x in upper case, plain decimal, and $
    // followed by lower-case hex from arg(crc, 0, 16). All three must read back.
    const QString names[] = { "Restore (" + hexCrc(plain) + ").sql.enc",
        QStringLiteral("Restore (%1).sql.enc").arg(crc), QStringLiteral("Restore ($%1).sql.enc").arg(crc, 0, 16) };
    for (const auto& name : names)
        EXPECT_EQ(ReadScrambledScriptFile(writeScript(dir, name, plain), TestKey), expected) << name.toStdString();
}

TEST(Scrambler, WrongNumberWrongKeyOrMissingFileGivesTheEmptyText)
{
    TempFolder dir;
    CollectErrors errors;
    const QByteArray plain = "SELECT 1;\r\nGO\r\n"; // CRC 0xA444
    ASSERT_EQ(hexCrc(plain), "0xA444");
    EXPECT_EQ(ReadScrambledScriptFile(writeScript(dir, "Restore (0xA444).sql.enc", plain), TestKey), plain);
    // A name one off from the real CRC makes the read return "".
    EXPECT_EQ(ReadScrambledScriptFile(writeScript(dir, "Restore (0xA445).sql.enc", plain), TestKey), "");
    // A name without a number yields 0, which does not match the CRC.
    EXPECT_EQ(ReadScrambledScriptFile(writeScript(dir, "Restore.sql.enc", plain), TestKey), "");
    // Reuses the file just written under the correct name; a wrong key or the empty key
    // unscrambles it to other bytes, whose CRC fails.
    EXPECT_EQ(ReadScrambledScriptFile(dir.file("Restore (0xA444).sql.enc"), "WrongKey"), "");
    EXPECT_EQ(ReadScrambledScriptFile(dir.file("Restore (0xA444).sql.enc"), ""), "");
    EXPECT_EQ(ReadScrambledScriptFile(dir.file("Missing (0xA444).sql.enc"), TestKey), "");
    // A folder of that name cannot be opened as a file.
    QDir().mkpath(dir.file("Folder (0).sql.enc"));
    EXPECT_EQ(ReadScrambledScriptFile(dir.file("Folder (0).sql.enc"), TestKey), "");
    // None of these failures reaches the error handler.
    EXPECT_TRUE(errors.messages.isEmpty());
}

TEST(Scrambler, ScriptIsCutAtAZeroByteAndTheChecksumCoversThePartBefore)
{
    TempFolder dir;
    // The length 26 is given so that the embedded zero byte and the text after it are written to
    // the file.
    const QByteArray plain("USE master;\0 trailing part", 26);
    // The name carries the CRC of "USE master;" only, and the read returns only that part.
    const QString name = "Restore (" + hexCrc("USE master;") + ").sql.enc";
    EXPECT_EQ(ReadScrambledScriptFile(writeScript(dir, name, plain), TestKey), "USE master;");
}

TEST(Scrambler, KeyComesFromTheGlobalSettingsOfTheProgramFolder)
{
    TempFolder dir;
    const QByteArray plain = "SELECT 1;\r\nGO\r\n";
    const QString path = writeScript(dir, "Restore (0xA444).sql.enc", plain);
    // Makes the overload without a key look up the settings in dir.
    pelm::setProgramFolder(dir.path());
    // With no stored key the read fails quietly and returns "".
    EXPECT_EQ(ReadScrambledScriptFile(path), ""); // no key set yet
    {
        // Uses settings for application type -1, which ApplicationTypeToString names PelmGlobal;
        // the braces destroy the object before the key is read back.
        Configuration settings(-1, dir.path());
        settings.WriteString("Database", "RestoreScriptKey", TestKey, true);
    }
    EXPECT_EQ(ScriptKeyFromSettings(dir.path()), TestKey);
    EXPECT_EQ(ReadScrambledScriptFile(path), plain);
    // The key is stored scrambled, never in clear.
    EXPECT_FALSE(readFile(dir.file("PelmGlobal.xml")).contains(TestKey));
    pelm::setProgramFolder(QString());
}

TEST(Scrambler, ShippedDefaultsHoldTheScriptKey)
{
    TempFolder dir;
    // Copies the shipped defaults from the source tree into a fresh folder that has no global
    // settings.
    ASSERT_TRUE(QFile::copy(testsupport::sourceDir() + "/resources/PelmDefaults.xml", dir.file("PelmDefaults.xml")));
    const QString key = ScriptKeyFromSettings(dir.path());
    // Only the length of the shipped key is checked.
    EXPECT_EQ(key.size(), 11);
    // A key of the program's own global settings wins over the shipped one.
    {
        // Writing the global setting in the same folder makes ScriptKeyFromSettings return that
        // key instead.
        Configuration settings(-1, dir.path());
        settings.WriteString("Database", "RestoreScriptKey", TestKey, true);
    }
    EXPECT_EQ(ScriptKeyFromSettings(dir.path()), TestKey);
}

TEST(Scrambler, ReadErrorIsReportedWithExceptionPrefix)
{
    TempFolder dir;
    CollectErrors errors;
    // Far larger than any script; sparse, so it costs no disk.
    const QString path = dir.file("Huge (0).sql.enc");
    QFile huge(path);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // resize extends the file to 300 MiB without writing any data.
    ASSERT_TRUE(huge.resize(qint64(300) * 1024 * 1024));
    huge.close();
    // The read fails by exception: it returns "" and sends one message starting with "Exception "
    // to the handler, unlike the silent failures above.
    EXPECT_EQ(ReadScrambledScriptFile(path, TestKey), "");
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages[0].startsWith("Exception ")) << errors.messages[0].toStdString();
}

TEST(Scrambler, ToolScramblesAScriptAndNamesItByItsChecksum)
{
    // The tool is looked up under ../tools relative to the test program's folder, and the test is
    // skipped when it is absent.
    const QString tool = QDir(testsupport::programDir()).absoluteFilePath("../tools/pelm-scramble-script");
    if (!QFile::exists(tool))
        GTEST_SKIP() << "tool not built: " << tool.toStdString();
    TempFolder work;
    TempFolder program;
    const QByteArray plain = "SELECT 1;\r\nGO\r\n";
    writeFile(work.file("Restore.sql"), plain);

    QProcess process;
    // With --set-key, the tool takes the key from the line on standard input, stores it in the
    // program folder's settings, and writes the scrambled script into that folder.
    process.start(tool, { "--set-key", work.file("Restore.sql"), program.path() });
    ASSERT_TRUE(process.waitForStarted(10000));
    process.write(QByteArray(TestKey) + "\n");
    // Closing the write channel after the line marks the end of input.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The name comes from the CRC of plain, 0xA444, as an earlier test asserts.
    const QString written = program.file("Restore (0xA444).sql.enc");
    // The tool prints the written path on standard output.
    EXPECT_EQ(QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed(), written);
    // The file's bytes equal the local scramble, so the tool and the library use the same
    // keystream.
    EXPECT_EQ(readFile(written), scramble(plain, TestKey));
    EXPECT_EQ(ScriptKeyFromSettings(program.path()), TestKey);

    // Without a key in the settings the tool refuses.
    TempFolder empty;
    // The second run has no --set-key and a folder with no settings.
    process.start(tool, { work.file("Restore.sql"), empty.path() });
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(QDir(empty.path()).entryList(QDir::Files).isEmpty());
}
