// One file, more than one writer: a counter sends its file again while the server still holds its earlier
// try open. The newer upload writes the file alone, the earlier one hears that it failed, and an upload
// that ends badly learns whether the file is still its own to mend. An earlier try that a newer request
// ends is still the file's only writer at its end, and is told so before the newer request touches the file.
#include "FtpTestSupport.h"

#include "platform/OpenUploads.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace ftptest;

namespace {

const QByteArray kName = "C_SITE1_DEV2_20231124_1.txt";

class FtpUploadWritersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.start(false)) << h.server.lastError().toStdString();
        path = h.root + QString::fromLatin1(kName);
    }

    void login(RawClient& client)
    {
        ASSERT_TRUE(client.connectTo(h.port));
        ASSERT_EQ(answerCode(client.readAnswer()), QStringLiteral("220"));
        ASSERT_TRUE(client.login(ServerHarness::kUser, ServerHarness::kPassword));
    }

    // Starts an upload of the file and sends its first bytes; answers its data connection.
    std::unique_ptr<QTcpSocket> beginUpload(RawClient& client, const QByteArray& command, const QByteArray& first)
    {
        auto data = client.openPassive();
        if (!data)
            return nullptr;
        if (answerCode(client.command(command + ' ' + kName)) != QLatin1String("150"))
            return nullptr;
        data->write(first);
        data->flush();
        return data;
    }

    bool fileEnds(const QByteArray& tail)
    {
        return testsupport::waitFor([&] { return testsupport::readFile(path).endsWith(tail); });
    }

    // Does what the program's listener does with an upload that broke off while it was its file's sole writer
    // (cuts the file back to its complete lines, or removes it when none, keeping what was there before the
    // upload), and keeps what each ended upload's file held at the moment it was reported.
    void mendBrokenOffUploads()
    {
        QObject::connect(&h.server, &pelm::ftp::FtpServer::uploadFinished,
            [this](const pelm::ftp::FtpClientInfo&, const QString& localPath, qint64, bool complete, qint64 writtenFrom,
                bool soleWriter) {
                const QByteArray bytes = testsupport::readFile(localPath);
                atEnd.append(bytes);
                if (complete || !soleWriter)
                    return;
                const qsizetype keep = std::max<qsizetype>(bytes.lastIndexOf('\n') + 1, writtenFrom);
                if (keep == 0)
                    QFile::remove(localPath);
                else if (keep < bytes.size())
                    QFile::resize(localPath, keep);
            });
    }

    ServerHarness h;
    QString path;
    QList<QByteArray> atEnd; // each ended upload's file as it was when reported
};

// The earlier try still runs when the re-send begins: it ends at once with a failure, nothing it sends later
// reaches the file, and the re-send is stored exactly as sent, also when the earlier try's client drops out
// afterwards.
TEST_F(FtpUploadWritersTest, ANewerUploadOfTheFileEndsTheEarlierOne)
{
    RawClient first;
    RawClient second;
    login(first);
    login(second);
    auto firstData = beginUpload(first, "STOR", "S,D,SN1,2023-11-24,09:00,g,1,1\r\nS,D,SN1,2023-11-24,09:15,g,");
    ASSERT_TRUE(firstData);
    ASSERT_TRUE(fileEnds("09:15,g,"));

    const QByteArray resent = "S,D,SN1,2023-11-24,09:00,g,1,1\r\nS,D,SN1,2023-11-24,09:15,g,2,2";
    auto secondData = beginUpload(second, "STOR", resent.left(20));
    ASSERT_TRUE(secondData);
    EXPECT_EQ(
        first.readAnswer(), QStringLiteral("426 Transfer aborted: another session writes or removes the same file."));
    ASSERT_EQ(h.uploads.size(), 1);
    EXPECT_FALSE(h.uploads.first().complete);
    EXPECT_TRUE(h.uploads.first().soleWriter);
    EXPECT_TRUE(pelm::OpenUploads::contains(path));

    // Bytes of the earlier try still under way go nowhere.
    firstData->write("9,9\r\nGARBAGE");
    firstData->flush();
    secondData->write(resent.mid(20));
    secondData->disconnectFromHost();
    EXPECT_EQ(answerCode(second.readAnswer()), QStringLiteral("226"));
    first.socket().abort();
    ASSERT_TRUE(testsupport::waitFor([&] { return h.disconnects.size() == 1; }));
    EXPECT_EQ(testsupport::readFile(path), resent);
    ASSERT_EQ(h.uploads.size(), 2);
    EXPECT_TRUE(h.uploads.last().complete);
    EXPECT_FALSE(pelm::OpenUploads::contains(path));
    EXPECT_EQ(h.logs.filter(QStringLiteral("another session writes or removes the same file")).size(), 1);
}

// An upload cut off (its control connection dropped) is its file's sole writer only when nothing else wrote
// the file since it began.
TEST_F(FtpUploadWritersTest, ACutUploadIsSoleWriterOnlyWhenNothingElseWroteTheFile)
{
    struct Case {
        const char* what;
        std::function<void(const QString& path)> meanwhile;
        bool soleWriter;
    };
    const Case cases[] = {
        { "nothing", [](const QString&) {}, true },
        { "another writer began and finished",
            [](const QString& p) {
                pelm::OpenUploads::add(p);
                pelm::OpenUploads::remove(p);
            },
            false },
        { "another writer is still open", [](const QString& p) { pelm::OpenUploads::add(p); }, false },
        { "another file was renamed onto its name",
            [this](const QString& p) {
                ASSERT_TRUE(testsupport::writeFile(h.root + "other.txt", "A,B\r\n"));
                ASSERT_TRUE(QFile::remove(p));
                ASSERT_TRUE(QFile::rename(h.root + "other.txt", p));
            },
            false },
        { "someone else added to it",
            [](const QString& p) {
                QFile f(p);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write("X\r\n");
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.uploads.clear();
        RawClient client;
        login(client);
        auto data = beginUpload(client, "STOR", "1,2,3\r\n4,5");
        ASSERT_TRUE(data);
        ASSERT_TRUE(fileEnds("4,5"));
        c.meanwhile(path);
        client.socket().abort();
        ASSERT_TRUE(testsupport::waitFor([&] { return !h.uploads.isEmpty(); }));
        EXPECT_FALSE(h.uploads.first().complete);
        EXPECT_EQ(h.uploads.first().soleWriter, c.soleWriter);
        if (pelm::OpenUploads::contains(path))
            pelm::OpenUploads::remove(path); // the open writer of the case
        EXPECT_FALSE(pelm::OpenUploads::contains(path));
    }
}

// Where an upload's own bytes begin: at 0 for STOR, at the restart position after REST, at the old end for
// APPE. A listener that mends a cut upload never touches what was there before.
TEST_F(FtpUploadWritersTest, AnUploadSaysWhereItsBytesBegin)
{
    RawClient client;
    login(client);
    struct Case {
        QByteArray before;
        QByteArray rest;
        QByteArray command;
        qint64 writtenFrom;
    };
    const Case cases[] = {
        { "old,line\r\nold", "", "STOR", 0 },
        { "old,line\r\nold", "REST 4", "STOR", 4 },
        { "old,line\r\nold", "", "APPE", 13 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString() + " " + c.rest.toStdString());
        h.uploads.clear();
        ASSERT_TRUE(testsupport::writeFile(path, c.before));
        auto data = client.openPassive();
        ASSERT_TRUE(data);
        if (!c.rest.isEmpty()) {
            EXPECT_EQ(answerCode(client.command(c.rest)), QStringLiteral("350"));
        }
        EXPECT_EQ(answerCode(client.command(c.command + ' ' + kName)), QStringLiteral("150"));
        data->write("new\r\n");
        data->disconnectFromHost();
        EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("226"));
        ASSERT_EQ(h.uploads.size(), 1);
        EXPECT_EQ(h.uploads.first().writtenFrom, c.writtenFrom);
        EXPECT_TRUE(h.uploads.first().soleWriter);
    }
}

// While a file is being uploaded it keeps its name: renamed away, the rest of the data would go to the other
// name, and its client would still hear that the transfer completed.
TEST_F(FtpUploadWritersTest, AFileBeingUploadedIsNotRenamedAway)
{
    RawClient uploader;
    RawClient other;
    login(uploader);
    login(other);
    auto data = beginUpload(uploader, "STOR", "1,2,");
    ASSERT_TRUE(data);
    ASSERT_TRUE(fileEnds("1,2,"));
    EXPECT_EQ(answerCode(other.command("RNFR " + kName)), QStringLiteral("350"));
    EXPECT_EQ(answerCode(other.command("RNTO moved.txt")), QStringLiteral("450"));
    data->write("3\r\n");
    data->disconnectFromHost();
    EXPECT_EQ(answerCode(uploader.readAnswer()), QStringLiteral("226"));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("1,2,3\r\n"));
    EXPECT_FALSE(QFileInfo::exists(h.root + "moved.txt"));
}

// Every newer write of the file ends the earlier try that still runs, and that try is still the file's only
// writer then: it is reported before the newer request touches a byte, so its cut last line is removed
// first. The newer write then finds only complete lines: an APPE that sends the lines again follows the last
// complete one instead of being glued onto the cut one, a resume inside the cut line finds it gone, a file
// renamed onto the name or a removal takes the name as asked. Bytes the earlier try sends later go nowhere.
TEST_F(FtpUploadWritersTest, ANewerWriteEndsTheRunningUploadWhichIsMendedFirst)
{
    mendBrokenOffUploads();
    const QByteArray earlier = "1,2,3\r\n4,5";
    struct Case {
        const char* what;
        QList<QByteArray> before; // commands of the newer session before the one that writes
        QByteArray command; // with the file's name after it
        QByteArray data; // sent on a data connection; none for a command without one
        const char* answer; // to the command, after its data
        std::optional<QByteArray> file; // as it is afterwards; nullopt when it is gone
    };
    const Case cases[] = {
        { "STOR", {}, "STOR", "1,2,3\r\n4,5,6\r\n", "226", QByteArray("1,2,3\r\n4,5,6\r\n") },
        { "APPE", {}, "APPE", "4,5,6\r\n", "226", QByteArray("1,2,3\r\n4,5,6\r\n") },
        { "REST at the last complete line", { "REST 7" }, "STOR", "4,5,6\r\n", "226",
            QByteArray("1,2,3\r\n4,5,6\r\n") },
        { "REST inside the cut line", { "REST 9" }, "STOR", "", "554", QByteArray("1,2,3\r\n") },
        { "RNTO onto it", { "RNFR resent.tmp" }, "RNTO", "", "250", QByteArray("1,2,3\r\n4,5,6") },
        { "DELE", {}, "DELE", "", "250", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.uploads.clear();
        atEnd.clear();
        ASSERT_TRUE(testsupport::writeFile(h.root + "resent.tmp", "1,2,3\r\n4,5,6"));
        RawClient first;
        RawClient second;
        login(first);
        login(second);
        auto firstData = beginUpload(first, "STOR", earlier);
        ASSERT_TRUE(firstData);
        ASSERT_TRUE(fileEnds("4,5"));

        std::unique_ptr<QTcpSocket> secondData;
        const bool withData = c.command == "STOR" || c.command == "APPE";
        if (withData) {
            secondData = second.openPassive();
            ASSERT_TRUE(secondData);
        }
        for (const QByteArray& line : c.before)
            EXPECT_EQ(answerCode(second.command(line)), QStringLiteral("350"));
        QString answer = second.command(c.command + ' ' + kName);
        if (answerCode(answer) == QLatin1String("150")) {
            secondData->write(c.data);
            secondData->disconnectFromHost();
            answer = second.readAnswer();
        }
        EXPECT_EQ(answerCode(answer), QLatin1String(c.answer)) << answer.toStdString();

        EXPECT_EQ(answerCode(first.readAnswer()), QStringLiteral("426"));
        ASSERT_GE(h.uploads.size(), 1);
        EXPECT_FALSE(h.uploads.first().complete);
        EXPECT_TRUE(h.uploads.first().soleWriter);
        ASSERT_GE(atEnd.size(), 1);
        EXPECT_EQ(atEnd.first(), earlier);

        firstData->write(",6\r\nGARBAGE");
        firstData->flush();
        EXPECT_EQ(answerCode(first.command("NOOP")), QStringLiteral("200"));
        EXPECT_EQ(answerCode(second.command("NOOP")), QStringLiteral("200"));
        if (c.file) {
            EXPECT_EQ(testsupport::readFile(path), *c.file);
        } else {
            EXPECT_FALSE(QFileInfo::exists(path));
        }
        EXPECT_FALSE(pelm::OpenUploads::contains(path));
        QFile::remove(path);
    }
}

// A request that is refused anyway (a restart position past the end, a name the server refuses) ends
// nothing: the earlier try goes on, and when it breaks off it is cut back to its complete lines as any
// broken-off upload is. A resume of a file that is not there creates none.
TEST_F(FtpUploadWritersTest, ARefusedRequestLeavesTheRunningUploadAlone)
{
    mendBrokenOffUploads();
    struct Case {
        const char* what;
        QByteArray rest;
        bool refuseName;
        const char* answer;
    };
    const Case cases[] = {
        { "REST past the end", "REST 100", false, "554" },
        { "a refused name", "", true, "553" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.uploads.clear();
        h.refuseUploads = false;
        RawClient first;
        RawClient second;
        login(first);
        login(second);
        auto firstData = beginUpload(first, "STOR", "1,2,3\r\n4,5");
        ASSERT_TRUE(firstData);
        ASSERT_TRUE(fileEnds("4,5"));

        h.refuseUploads = c.refuseName;
        auto secondData = second.openPassive();
        ASSERT_TRUE(secondData);
        if (!c.rest.isEmpty()) {
            EXPECT_EQ(answerCode(second.command(c.rest)), QStringLiteral("350"));
        }
        EXPECT_EQ(answerCode(second.command("STOR " + kName)), QLatin1String(c.answer));
        EXPECT_TRUE(h.uploads.isEmpty());
        EXPECT_TRUE(pelm::OpenUploads::contains(path));

        firstData->write(",6\r\n7,8");
        ASSERT_TRUE(fileEnds("7,8"));
        first.socket().abort();
        ASSERT_TRUE(testsupport::waitFor([&] { return !h.uploads.isEmpty(); }));
        EXPECT_FALSE(h.uploads.first().complete);
        EXPECT_TRUE(h.uploads.first().soleWriter);
        EXPECT_EQ(testsupport::readFile(path), QByteArray("1,2,3\r\n4,5,6\r\n"));
        EXPECT_FALSE(pelm::OpenUploads::contains(path));
        QFile::remove(path);
    }

    h.refuseUploads = false;
    RawClient client;
    login(client);
    auto data = client.openPassive();
    ASSERT_TRUE(data);
    EXPECT_EQ(answerCode(client.command("REST 5")), QStringLiteral("350"));
    EXPECT_EQ(answerCode(client.command("STOR " + kName)), QStringLiteral("554"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
