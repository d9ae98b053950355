#include "ProgramUnderTest.h"
#include "UploadSupport.h"

#include "collection/BC11ItemClass.h"
#include "collection/CountFileLines.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/AnsiText.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

using namespace e2eupload;

namespace {

// Uploads over explicit TLS with protected data, one login per file. "whole" sends the file and ends the
// transfer properly; "broken" sends its first bytes and then drops the data connection without the TLS
// close notification, waits for the server's answer to the transfer and drops the control connection
// the same way, as a counter that loses its network does.
const char* const kUploads = R"PY(
import ftplib, socket, ssl, sys
port, cafile, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
rest = sys.argv[4:]
for i in range(0, len(rest), 4):
    mode, name, path, cut = rest[i], rest[i + 1], rest[i + 2], int(rest[i + 3])
    ftp = ftplib.FTP_TLS(context=ssl.create_default_context(cafile=cafile), timeout=20, encoding="utf-8")
    ftp.connect("127.0.0.1", port)
    ftp.login("counter", password)
    ftp.prot_p()
    with open(path, "rb") as f:
        body = f.read()
    if mode == "whole":
        with open(path, "rb") as f:
            ftp.storbinary("STOR " + name, f)
        ftp.quit()
        print("STORED", name)
        continue
    ftp.voidcmd("TYPE I")
    conn = ftp.transfercmd("STOR " + name)
    conn.sendall(body[:cut])
    # shutdown() of a TLS socket sends no close notification: only the TCP connection ends.
    conn.shutdown(socket.SHUT_RDWR)
    conn.close()
    try:
        print("ANSWER", ftp.getresp())
    except ftplib.all_errors as e:
        print("ANSWER", e)
    ftp.sock.shutdown(socket.SHUT_RDWR)
    ftp.sock.close()
)PY";

struct Upload {
    QString mode; // "whole" or "broken"
    QString name;
    QByteArray body;
    qsizetype cut = 0;
};

testing::AssertionResult upload(const ProgramUnderTest& program, const UploadSetup& setup, const QList<Upload>& uploads)
{
    QStringList arguments { QStringLiteral("-c"), QString::fromLatin1(kUploads), QString::number(setup.ftpPort),
        program.File("PelmCert.pem"), setup.password };
    int n = 0;
    for (const Upload& u : uploads) {
        const QString source = program.File(QStringLiteral("upload-%1.txt").arg(++n));
        if (!testsupport::writeFile(source, u.body))
            return testing::AssertionFailure() << "cannot write " << source.toStdString();
        arguments << u.mode << u.name << source << QString::number(u.cut);
    }
    QByteArray output;
    if (!run(QStringLiteral("python3"), arguments, &output))
        return testing::AssertionFailure() << output.toStdString();
    return testing::AssertionSuccess() << output.toStdString();
}

QByteArray countLine(const QString& site, const QString& device, const char* time, int in, int out)
{
    return QStringLiteral("%1,%2,SN1,2023-11-24,%3,g,%4,%5\r\n")
        .arg(site, device, QLatin1String(time))
        .arg(in)
        .arg(out)
        .toUtf8();
}

// Waits until the counter's day holds the given number of intervals; answers them.
std::vector<StoredCount> waitForCounts(const QString& dataFolder, const QString& site, const QString& device,
    size_t expected, QString& errorText, int timeoutMs = 90000)
{
    std::vector<StoredCount> counts;
    testsupport::waitFor(
        [&] {
            errorText.clear();
            counts = storedCounts(dataFolder, errorText, site, device);
            return counts.size() >= expected;
        },
        timeoutMs);
    return counts;
}

bool hasCountAt(const std::vector<StoredCount>& counts, const char* start, int in, int out)
{
    for (const StoredCount& c : counts) {
        if (c.start == QLatin1String(start))
            return c.in == in && c.out == out;
    }
    return false;
}

bool startsAt(const std::vector<StoredCount>& counts, const char* start)
{
    for (const StoredCount& c : counts) {
        if (c.start == QLatin1String(start))
            return true;
    }
    return false;
}

// What the scripts of two sessions on one file share: a login over explicit TLS with protected data, a bounded
// wait until the server has written what was sent, a drop of a connection without the TLS close notification
// (as a counter losing its network does), and the answer to a transfer, or the error that stands for it.
const char* const kTwoSessions = R"PY(
import ftplib, io, os, socket, ssl, sys, time
port, cafile, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
rest = sys.argv[4:]
context = ssl.create_default_context(cafile=cafile)

def login():
    ftp = ftplib.FTP_TLS(context=context, timeout=20, encoding="utf-8")
    ftp.connect("127.0.0.1", port)
    ftp.login("counter", password)
    ftp.prot_p()
    ftp.voidcmd("TYPE I")
    return ftp

def written(path, size):
    for _ in range(2000):
        try:
            if os.path.getsize(path) == size:
                return "yes"
        except OSError:
            pass
        time.sleep(0.01)
    return "no"

def drop(sock):
    # shutdown() of a TLS socket sends no close notification: only the TCP connection ends.
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()

def answer(ftp):
    try:
        return ftp.getresp()
    except ftplib.all_errors as e:
        return str(e)

)PY";

// A counter sends its file again while the server still holds its earlier try open (the try's link died
// unnoticed). Per file: the earlier try ("A") starts and sends its first bytes; then the re-send ("B"):
// - "after": B is sent whole and confirmed; only then does A's connection drop;
// - "during": B sends its first bytes, A's connection drops, then B sends the rest;
// A drops without the TLS close notification, as a counter losing its network does, and its answer is read
// before B goes on, so the server has dealt with it. The script waits until the server has written what
// was sent before the next step (bounded), so the steps reach it in this order.
const char* const kResend = R"PY(
for i in range(0, len(rest), 6):
    mode, name, stored, source, first_a, first_b = rest[i:i + 6]
    first_a, first_b = int(first_a), int(first_b)
    with open(source, "rb") as f:
        body = f.read()
    a = login()
    a_conn = a.transfercmd("STOR " + name)
    a_conn.sendall(body[:first_a])
    print("A-WRITTEN", name, written(stored, first_a))
    b = login()
    if mode == "after":
        b_answer = b.storbinary("STOR " + name, io.BytesIO(body))
        drop(a_conn)
        a_answer = answer(a)
    else:
        b_conn = b.transfercmd("STOR " + name)
        b_conn.sendall(body[:first_b])
        print("B-WRITTEN", name, written(stored, first_b))
        drop(a_conn)
        a_answer = answer(a)
        b_conn.sendall(body[first_b:])
        b_conn.unwrap()
        b_conn.close()
        b_answer = answer(b)
    print("A", name, a_answer[:3])
    print("B", name, b_answer[:3])
    drop(a.sock)
    b.quit()
)PY";

// The counter's earlier try ("A") starts and sends its first bytes, ending inside a line, and its link dies
// unnoticed; a second session ("B") then writes the same file another way:
// - "appe": A was an APPE too; B sends the whole file again with APPE;
// - "rest": B asks to resume past the end of the file (REST beyond its size, then STOR), which is refused;
// - "dele": B removes the file and sends it again with STOR; like a sensor that stops at the first refusal,
//   it sends nothing when the removal is refused.
// Only then does A's connection drop, and its answer is read, so the server has dealt with it.
const char* const kOtherWays = R"PY(
for i in range(0, len(rest), 5):
    mode, name, stored, source, first_a = rest[i:i + 5]
    first_a = int(first_a)
    with open(source, "rb") as f:
        body = f.read()
    a = login()
    a_conn = a.transfercmd(("APPE " if mode == "appe" else "STOR ") + name)
    a_conn.sendall(body[:first_a])
    print("A-WRITTEN", name, written(stored, first_a))
    b = login()
    try:
        if mode == "appe":
            b_answer = b.storbinary("APPE " + name, io.BytesIO(body))
        elif mode == "rest":
            b.transfercmd("STOR " + name, rest=first_a + 1000).close()
            b_answer = "150"
        else:
            print("DELE", name, b.delete(name)[:3])
            b_answer = b.storbinary("STOR " + name, io.BytesIO(body))
    except ftplib.all_errors as e:
        b_answer = str(e)
    drop(a_conn)
    a_answer = answer(a)
    print("A", name, a_answer[:3])
    print("B", name, b_answer[:3])
    drop(a.sock)
    b.quit()
)PY";

bool noCountFileIn(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral("C_*.txt") }, QDir::Files).isEmpty();
}

} // namespace

// The operator moves the FTP root to another folder (in the settings file, then a restart). A count file
// of a known counter still waits in the old root; the known counter and a new one upload into the new root.
// Every file is imported, from both folders, and the new counter is registered once.
TEST(UploadImport, AfterARootChangeFilesInTheOldAndTheNewRootAreImported)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(startServing(program, setup));
    const QString alpha = QStringLiteral("ALPHA");
    const QString gamma = QStringLiteral("GAMMA");
    const QString oldRoot = program.File(setup.root + QLatin1Char('/'));
    ASSERT_TRUE(
        upload(program, setup, { { "whole", "C_ALPHA_A1_20231124_1.txt", countLine(alpha, "A1", "16:30", 5, 3), 0 } }));
    const QString dataFolder = program.File(QStringLiteral("DataStore/"));
    QString errorText;
    ASSERT_EQ(waitForCounts(dataFolder, alpha, "A1", 1, errorText).size(), 1u) << errorText.toStdString();
    ASSERT_TRUE(testsupport::waitFor([&] { return noCountFileIn(oldRoot); }, 90000));
    ASSERT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();

    // Left in the old root by an upload the import had not reached yet.
    ASSERT_TRUE(testsupport::writeFile(oldRoot + "C_ALPHA_A1_20231124_2.txt", countLine(alpha, "A1", "16:45", 7, 2)));
    setup.root = QStringLiteral("Second Root");
    ASSERT_TRUE(startServing(program, setup));
    ASSERT_TRUE(upload(program, setup,
        { { "whole", "C_ALPHA_A1_20231124_3.txt", countLine(alpha, "A1", "17:00", 1, 1), 0 },
            { "whole", "C_GAMMA_G1_20231124_1.txt", countLine(gamma, "G1", "16:30", 4, 2), 0 } }));

    const QString newRoot = program.File(setup.root + QLatin1Char('/'));
    const std::vector<StoredCount> alphaCounts = waitForCounts(dataFolder, alpha, "A1", 3, errorText);
    EXPECT_EQ(alphaCounts.size(), 3u) << errorText.toStdString() << program.Output().toStdString();
    EXPECT_TRUE(hasCountAt(alphaCounts, "2023-11-24T16:45:00", 7, 2));
    EXPECT_TRUE(hasCountAt(alphaCounts, "2023-11-24T17:00:00", 1, 1));
    const std::vector<StoredCount> gammaCounts = waitForCounts(dataFolder, gamma, "G1", 1, errorText);
    ASSERT_EQ(gammaCounts.size(), 1u) << errorText.toStdString();
    EXPECT_TRUE(hasCountAt(gammaCounts, "2023-11-24T16:30:00", 4, 2));
    EXPECT_TRUE(testsupport::waitFor([&] { return noCountFileIn(oldRoot) && noCountFileIn(newRoot); }, 90000))
        << QDir(oldRoot).entryList().join(' ').toStdString() << " | "
        << QDir(newRoot).entryList().join(' ').toStdString();

    const QByteArray pull = testsupport::readFile(program.File("PelmPull.xml"));
    EXPECT_EQ(pull.count("<Brindlecot:UniqueID Encryption=\"0\">GAMMAG1<"), 1) << pull.toStdString();
    EXPECT_EQ(pull.count("<Brindlecot:UniqueID "), 2) << pull.toStdString();
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}

// Two counters lose their network mid-upload over FTPS (no TLS close notification on either connection):
// one file is cut inside a count, the other, in UTF-8, inside the "Ü" of its name. Only the complete lines
// become counts, the UTF-8 name stays one counter, and the whole files sent again are imported whole.
TEST(UploadImport, BrokenOffUploadsStoreOnlyTheirCompleteLinesAndTheWholeFileLater)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(startServing(program, setup));

    struct Counter {
        QString site;
        QString device;
        QString name;
        QByteArray body;
        qsizetype cut;
    };
    const QString munich = QStringLiteral("MÜNCHEN");
    const QByteArray plainLast = countLine("PLAIN", "P1", "17:00", 12, 4);
    const QByteArray munichLast = countLine(munich, "D1", "17:00", 12, 4);
    const QByteArray plainBody
        = countLine("PLAIN", "P1", "16:30", 5, 3) + countLine("PLAIN", "P1", "16:45", 7, 2) + plainLast;
    const QByteArray munichBody
        = countLine(munich, "D1", "16:30", 5, 3) + countLine(munich, "D1", "16:45", 7, 2) + munichLast;
    const Counter counters[] = {
        // cut to "…,17:00,g,1"
        { "PLAIN", "P1", "C_PLAIN_P1_20231124_1.txt", plainBody,
            plainBody.size() - plainLast.size() + plainLast.indexOf(",g,1") + 4 },
        // cut between the two bytes of "Ü"
        { munich, "D1", QStringLiteral("C_%1_D1_20231124_1.txt").arg(munich), munichBody,
            munichBody.size() - munichLast.size() + 2 },
    };
    ASSERT_TRUE(plainBody.left(counters[0].cut).endsWith("17:00,g,1"));
    ASSERT_EQ(munichBody.at(counters[1].cut - 1), '\xC3');

    QList<Upload> broken;
    QList<Upload> whole;
    for (const Counter& c : counters) {
        broken.append({ "broken", c.name, c.body, c.cut });
        whole.append({ "whole", c.name, c.body, 0 });
    }
    const testing::AssertionResult sent = upload(program, setup, broken);
    ASSERT_TRUE(sent);

    const QString root = program.File(setup.root + QLatin1Char('/'));
    const QString dataFolder = program.File(QStringLiteral("DataStore/"));
    for (const Counter& c : counters) {
        SCOPED_TRACE(c.site.toStdString());
        QString errorText;
        const std::vector<StoredCount> counts = waitForCounts(dataFolder, c.site, c.device, 2, errorText);
        ASSERT_EQ(counts.size(), 2u) << errorText.toStdString() << program.Output().toStdString();
        EXPECT_TRUE(hasCountAt(counts, "2023-11-24T16:30:00", 5, 3));
        EXPECT_TRUE(hasCountAt(counts, "2023-11-24T16:45:00", 7, 2));
    }
    // The cut files were imported and archived; no pass stored the cut line meanwhile.
    ASSERT_TRUE(testsupport::waitFor([&] { return noCountFileIn(root); }, 90000))
        << QDir(root).entryList().join(' ').toStdString();
    for (const Counter& c : counters) {
        QString errorText;
        EXPECT_FALSE(startsAt(storedCounts(dataFolder, errorText, c.site, c.device), "2023-11-24T17:00:00"))
            << c.site.toStdString();
    }

    ASSERT_TRUE(upload(program, setup, whole));
    for (const Counter& c : counters) {
        SCOPED_TRACE(c.site.toStdString());
        QString errorText;
        const std::vector<StoredCount> counts = waitForCounts(dataFolder, c.site, c.device, 3, errorText);
        ASSERT_EQ(counts.size(), 3u) << errorText.toStdString();
        EXPECT_TRUE(hasCountAt(counts, "2023-11-24T17:00:00", 12, 4));
    }

    // One counter each; the UTF-8 name was never read as Windows-1252.
    const QByteArray pull = testsupport::readFile(program.File("PelmPull.xml"));
    EXPECT_EQ(pull.count("<Brindlecot:UniqueID "), 2) << pull.toStdString();
    EXPECT_EQ(pull.count("<Brindlecot:BC11SiteID Encryption=\"0\">" + munich.toUtf8() + "<"), 1);
    EXPECT_FALSE(pull.contains(pelm::fromAnsi(munich.toUtf8()).toUtf8())) << pull.toStdString();
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}

// The counter's re-send is kept exactly as sent, whenever its earlier try is noticed broken off: after the
// re-send was confirmed (its last line has no line break: no line may be cut from it), while the re-send
// was still arriving (no gap in the middle of it), and when the re-send had written less than one line (the
// file is not removed under it). Every line of each file answered with 226 is stored, once; the earlier
// tries are never confirmed.
TEST(UploadImport, AnEarlierTryBrokenOffNeverDamagesTheReSendOfItsFile)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(startServing(program, setup));
    const QString root = program.File(setup.root + QLatin1Char('/'));

    struct Case {
        const char* mode;
        QString site;
        QByteArray body;
        qsizetype firstA; // what the earlier try sent before its link died
        qsizetype firstB; // what the re-send had written when the earlier try was noticed broken ("during")
    };
    const auto lines = [](const QString& site, bool lastBreak) {
        QByteArray body = countLine(site, "R1", "09:00", 5, 3) + countLine(site, "R1", "09:15", 7, 2)
            + countLine(site, "R1", "09:30", 4, 4) + countLine(site, "R1", "09:45", 12, 4);
        if (!lastBreak)
            body.chop(2);
        return body;
    };
    const QByteArray after = lines("AFTER", false);
    const QByteArray during = lines("DURING", true);
    const QByteArray shortFirst = lines("SHORT", true);
    const Case cases[] = {
        { "after", "AFTER", after, after.indexOf("09:15") + 4, 0 },
        // the re-send has written two lines and the start of the 09:30 one
        { "during", "DURING", during, during.indexOf("09:15") + 4, during.indexOf("09:30") + 8 },
        // the re-send has written less than one line
        { "during", "SHORT", shortFirst, shortFirst.indexOf("09:15") + 4, 10 },
    };

    QStringList arguments { QStringLiteral("-c"), QString::fromLatin1(kTwoSessions) + QString::fromLatin1(kResend),
        QString::number(setup.ftpPort), program.File("PelmCert.pem"), setup.password };
    for (const Case& c : cases) {
        const QString name = QStringLiteral("C_%1_R1_20231124_1.txt").arg(c.site);
        const QString source = program.File(QStringLiteral("resend-%1.txt").arg(c.site));
        ASSERT_TRUE(testsupport::writeFile(source, c.body));
        arguments << QString::fromLatin1(c.mode) << name << root + name << source << QString::number(c.firstA)
                  << QString::number(c.firstB);
    }
    QByteArray output;
    ASSERT_TRUE(run(QStringLiteral("python3"), arguments, &output)) << output.toStdString();
    const QStringList said = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const Case& c : cases) {
        const QString name = QStringLiteral("C_%1_R1_20231124_1.txt").arg(c.site);
        EXPECT_TRUE(said.contains(QStringLiteral("A-WRITTEN %1 yes").arg(name))) << output.toStdString();
        EXPECT_EQ(said.contains(QStringLiteral("B-WRITTEN %1 yes").arg(name)), c.firstB > 0) << output.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("B %1 226").arg(name))) << output.toStdString();
        EXPECT_TRUE(said.filter(QRegularExpression(QStringLiteral("^A %1 4\\d\\d$").arg(name))).size() == 1)
            << output.toStdString();
    }

    // The file whose last line has no line break is taken whole once it has stayed unchanged for the settle
    // time: it is aged past it here instead of waiting.
    QFile settled(root + QStringLiteral("C_AFTER_R1_20231124_1.txt"));
    if (settled.open(QIODevice::ReadOnly))
        settled.setFileTime(QDateTime::currentDateTime().addSecs(-(CountFileLines::UnterminatedSettleMinutes + 1) * 60),
            QFileDevice::FileModificationTime);
    settled.close();

    const QString dataFolder = program.File(QStringLiteral("DataStore/"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site.toStdString());
        QString errorText;
        const std::vector<StoredCount> counts = waitForCounts(dataFolder, c.site, "R1", 4, errorText);
        EXPECT_EQ(counts.size(), 4u) << errorText.toStdString() << program.Output().toStdString();
        EXPECT_TRUE(hasCountAt(counts, "2023-11-24T09:00:00", 5, 3));
        EXPECT_TRUE(hasCountAt(counts, "2023-11-24T09:15:00", 7, 2));
        EXPECT_TRUE(hasCountAt(counts, "2023-11-24T09:30:00", 4, 4));
        EXPECT_TRUE(hasCountAt(counts, "2023-11-24T09:45:00", 12, 4));
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return noCountFileIn(root); }, 90000))
        << QDir(root).entryList().join(' ').toStdString();
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}

// The earlier try, held open inside a line, is ended by a newer request of the counter that writes the file
// another way, or is left alone by one that is refused. Whatever got 226 is stored once, exactly as sent; the
// line the earlier try cut short is never stored and never joined to another: no file in the upload folder
// ends with it, and none of the files, aged past the settle time of an open last line, gives a count more.
// - an APPE re-send of the two lines: both are stored;
// - a resume past the end, refused: only the complete lines of the earlier try are stored;
// - DELE, then STOR: the removal is granted and every line of the file sent again is stored.
TEST(UploadImport, ANewerWriteOfAFileThatADeadTryHoldsStoresWhatItConfirmedAndNoCutLine)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(startServing(program, setup));
    const QString root = program.File(setup.root + QLatin1Char('/'));

    struct Interval {
        const char* time;
        int in;
        int out;
    };
    struct Case {
        const char* mode;
        QString site;
        std::vector<Interval> lines; // the file the counter sends
        int cutLine; // the earlier try ends inside this line,
        const char* cutAfter; // right after this text of it
        const char* bAnswer; // the answer to the second session's transfer
        std::vector<Interval> stored; // what the store must hold, exactly
    };
    const Case cases[] = {
        // cut to "APPEND,R1,SN1,2023-1"
        { "appe", "APPEND", { { "09:00", 5, 3 }, { "09:15", 7, 2 } }, 0, "2023-1", "226",
            { { "09:00", 5, 3 }, { "09:15", 7, 2 } } },
        // cut to "…,17:00,g,1": read as a line, in 1 and out 0 for an interval of 12 and 4
        { "rest", "RESUME", { { "16:30", 5, 3 }, { "16:45", 7, 2 }, { "17:00", 12, 4 } }, 2, ",g,1", "554",
            { { "16:30", 5, 3 }, { "16:45", 7, 2 } } },
        { "dele", "REMOVE", { { "10:00", 5, 3 }, { "10:15", 7, 2 }, { "10:30", 12, 4 } }, 1, ",g,7", "226",
            { { "10:00", 5, 3 }, { "10:15", 7, 2 }, { "10:30", 12, 4 } } },
    };
    const auto nameOf = [](const Case& c) { return QStringLiteral("C_%1_R1_20231124_1.txt").arg(c.site); };
    const auto startOf = [](const char* time) { return QStringLiteral("2023-11-24T%1:00").arg(QLatin1String(time)); };

    QStringList arguments { QStringLiteral("-c"), QString::fromLatin1(kTwoSessions) + QString::fromLatin1(kOtherWays),
        QString::number(setup.ftpPort), program.File("PelmCert.pem"), setup.password };
    for (const Case& c : cases) {
        QByteArray body;
        qsizetype cut = 0;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const QByteArray line = countLine(c.site, "R1", c.lines[i].time, c.lines[i].in, c.lines[i].out);
            if (int(i) == c.cutLine) {
                ASSERT_TRUE(line.contains(c.cutAfter)) << c.mode;
                cut = body.size() + line.indexOf(c.cutAfter) + qsizetype(qstrlen(c.cutAfter));
            }
            body += line;
        }
        const QString source = program.File(QStringLiteral("other-way-%1.txt").arg(c.site));
        ASSERT_TRUE(testsupport::writeFile(source, body));
        arguments << QString::fromLatin1(c.mode) << nameOf(c) << root + nameOf(c) << source << QString::number(cut);
    }
    QByteArray output;
    ASSERT_TRUE(run(QStringLiteral("python3"), arguments, &output)) << output.toStdString();
    const QStringList said = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_TRUE(said.contains(QStringLiteral("A-WRITTEN %1 yes").arg(nameOf(c)))) << output.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("B %1 %2").arg(nameOf(c), QLatin1String(c.bAnswer))))
            << output.toStdString();
        EXPECT_EQ(said.filter(QRegularExpression(QStringLiteral("^A %1 4\\d\\d$").arg(nameOf(c)))).size(), 1)
            << output.toStdString();
    }
    EXPECT_TRUE(said.contains(QStringLiteral("DELE C_REMOVE_R1_20231124_1.txt 250"))) << output.toStdString();

    // No cut line waits in the upload folder to be taken later: every count file there ends with a line break.
    const QStringList left = QDir(root).entryList({ QStringLiteral("C_*.txt") }, QDir::Files);
    for (const QString& name : left) {
        const QByteArray bytes = testsupport::readFile(root + name);
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n')) << name.toStdString() << ": " << bytes.toStdString();
    }
    // Aged past the settle time of an open last line, as if the counter had stopped sending ten minutes ago:
    // whatever is left is taken now, and must add nothing.
    for (const QString& name : left) {
        QFile file(root + name);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(
                QDateTime::currentDateTime().addSecs(-(CountFileLines::UnterminatedSettleMinutes + 1) * 60),
                QFileDevice::FileModificationTime);
    }

    const QString dataFolder = program.File(QStringLiteral("DataStore/"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QString errorText;
        const std::vector<StoredCount> counts = waitForCounts(dataFolder, c.site, "R1", c.stored.size(), errorText);
        EXPECT_EQ(counts.size(), c.stored.size()) << errorText.toStdString();
        for (const Interval& i : c.stored)
            EXPECT_TRUE(hasCountAt(counts, startOf(i.time).toLatin1().constData(), i.in, i.out)) << i.time;
    }
    // Once the folder is empty every file has been taken: nothing more was stored than the above.
    ASSERT_TRUE(testsupport::waitFor([&] { return noCountFileIn(root); }, 90000))
        << QDir(root).entryList().join(' ').toStdString();
    for (const Case& c : cases) {
        QString errorText;
        EXPECT_EQ(storedCounts(dataFolder, errorText, c.site, "R1").size(), c.stored.size())
            << c.mode << " " << errorText.toStdString();
    }
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}

// A counter that an earlier version registered under the Windows-1252 reading of its UTF-8 name
// ("MÃœNCHEN") keeps receiving the counts of the sensor that writes "MÜNCHEN": no second counter is made.
TEST(UploadImport, CounterRegisteredUnderTheWindows1252ReadingKeepsItsCounts)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(setup.write(program));
    const QString munich = QStringLiteral("MÜNCHEN");
    const QString registered = pelm::fromAnsi(munich.toUtf8());
    {
        pelm::setProgramFolder(program.Folder().path());
        BC11ItemClass item;
        item.FileName = program.File(setup.root + QStringLiteral("/C_") + registered + "_D1_20231101_1.txt");
        item.BC11SiteID = registered;
        item.BC11DeviceID = QStringLiteral("D1");
        item.PelmSiteID = registered;
        item.PelmSiteName = registered;
        item.PelmDeviceID = QStringLiteral("D1");
        item.PelmEntranceName = QStringLiteral("Entrance D1");
        item.PelmZoneID = QStringLiteral("AX");
        item.UniqueID = registered + QStringLiteral("D1");
        PelmCollectConfigManagerClass manager;
        ASSERT_FALSE(manager.AddBC11Device(item)); // true means it failed
        pelm::setProgramFolder(QString());
    }
    ASSERT_TRUE(startServing(program, setup));
    const QByteArray body = countLine(munich, "D1", "16:30", 5, 3) + countLine(munich, "D1", "16:45", 7, 2);
    ASSERT_TRUE(upload(program, setup, { { "whole", QStringLiteral("C_%1_D1_20231124_1.txt").arg(munich), body, 0 } }));

    // The store keeps a counter's data under its site id in capitals.
    QString errorText;
    const std::vector<StoredCount> counts
        = waitForCounts(program.File(QStringLiteral("DataStore/")), registered.toUpper(), "D1", 2, errorText);
    ASSERT_EQ(counts.size(), 2u) << errorText.toStdString() << program.Output().toStdString()
                                 << testsupport::readFile(program.File("PelmPull.xml")).toStdString()
                                 << QDir(program.File(setup.root)).entryList().join(' ').toStdString()
                                 << QDir(program.File("DataStore/Data")).entryList().join(' ').toStdString();
    EXPECT_TRUE(hasCountAt(counts, "2023-11-24T16:45:00", 7, 2));
    const QString root = program.File(setup.root + QLatin1Char('/'));
    EXPECT_TRUE(testsupport::waitFor([&] { return noCountFileIn(root); }, 90000));

    const QByteArray pull = testsupport::readFile(program.File("PelmPull.xml"));
    EXPECT_EQ(pull.count("<Brindlecot:UniqueID "), 1) << pull.toStdString();
    EXPECT_FALSE(pull.contains("<Brindlecot:BC11SiteID Encryption=\"0\">" + munich.toUtf8() + "<"))
        << pull.toStdString();
    EXPECT_FALSE(QFileInfo::exists(program.File(QStringLiteral("DataStore/Data/")) + munich)) << "a second counter";
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}

// A counter sends its growing day file again and again, the line of the interval it is still counting without
// a line break, each upload answered with 226. The complete lines of every upload are in the store by the
// next import, each interval once with its counts, while the open line waits in the file; once the file has
// stayed unchanged for ten minutes (its time set back here, as if the counter had stopped sending then), the
// open line is taken too and the file archived.
TEST(UploadImport, DayFileResentWithoutAFinalLineBreakStoresItsCompleteLinesAtOnce)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(startServing(program, setup));
    const QString site = QStringLiteral("OPENL");
    const QString name = QStringLiteral("C_OPENL_L1_20231124_1.txt");
    const char* const times[] = { "16:00", "16:15", "16:30", "16:45", "17:00" };
    const char* const starts[] = { "2023-11-24T16:00:00", "2023-11-24T16:15:00", "2023-11-24T16:30:00",
        "2023-11-24T16:45:00", "2023-11-24T17:00:00" };
    // The day as sent the k-th time: k ended intervals, then the one being counted, without its line break.
    const auto dayFile = [&](int k) {
        QByteArray body;
        for (int i = 0; i < k; ++i)
            body += countLine(site, "L1", times[i], 10 + i, 5);
        return body + countLine(site, "L1", times[k], 3, 1).chopped(2);
    };
    const QString root = program.File(setup.root + QLatin1Char('/'));
    const QString dataFolder = program.File(QStringLiteral("DataStore/"));
    constexpr int Resends = 4;
    for (int k = 1; k <= Resends; ++k) {
        SCOPED_TRACE(k);
        const testing::AssertionResult sent = upload(program, setup, { { "whole", name, dayFile(k), 0 } });
        ASSERT_TRUE(sent);
        ASSERT_TRUE(QString::fromStdString(sent.message()).contains(QStringLiteral("STORED"))) << sent.message();
        QString errorText;
        const std::vector<StoredCount> counts = waitForCounts(dataFolder, site, "L1", size_t(k), errorText);
        ASSERT_EQ(counts.size(), size_t(k)) << errorText.toStdString() << program.Output().toStdString();
        for (int i = 0; i < k; ++i)
            EXPECT_TRUE(hasCountAt(counts, starts[i], 10 + i, 5)) << starts[i];
        EXPECT_FALSE(startsAt(counts, starts[k]));
        EXPECT_TRUE(QFileInfo::exists(root + name));
    }

    {
        QFile file(root + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-11 * 60), QFileDevice::FileModificationTime));
    }
    QString errorText;
    const std::vector<StoredCount> counts = waitForCounts(dataFolder, site, "L1", Resends + 1, errorText);
    ASSERT_EQ(counts.size(), size_t(Resends + 1)) << errorText.toStdString();
    EXPECT_TRUE(hasCountAt(counts, starts[Resends], 3, 1));
    EXPECT_TRUE(testsupport::waitFor([&] { return noCountFileIn(root); }, 90000));
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}
