// One file, more than one writer: a counter sends its file again while the server still holds its earlier
// try open. The newer upload writes the file alone, the earlier one hears that it failed, and an upload
// that ends badly learns whether the file is still its own to mend.
#include "FtpTestSupport.h"

#include "platform/OpenUploads.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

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

    ServerHarness h;
    QString path;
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
    EXPECT_EQ(first.readAnswer(), QStringLiteral("426 Transfer aborted: a newer upload of the same file has begun."));
    ASSERT_EQ(h.uploads.size(), 1);
    EXPECT_FALSE(h.uploads.first().complete);
    EXPECT_FALSE(h.uploads.first().soleWriter);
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
    EXPECT_EQ(h.logs.filter(QStringLiteral("a newer upload of the same file has begun")).size(), 1);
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

// While a file is being uploaded, no other session removes it: the upload's data would go into a file that
// is gone, and its client would still hear "226". A file renamed onto its name is a newer write of it (an
// uploader that sends under a temporary name delivers its re-send so): the running upload ends as failed and
// the renamed file stays whole.
TEST_F(FtpUploadWritersTest, AFileBeingUploadedIsNotRemovedAndARenameOntoItEndsTheUpload)
{
    RawClient uploader;
    RawClient other;
    login(uploader);
    login(other);
    auto data = beginUpload(uploader, "STOR", "1,2,");
    ASSERT_TRUE(data);
    ASSERT_TRUE(fileEnds("1,2,"));
    EXPECT_EQ(answerCode(other.command("DELE " + kName)), QStringLiteral("450"));
    EXPECT_EQ(answerCode(other.command("RNFR " + kName)), QStringLiteral("350"));
    EXPECT_EQ(answerCode(other.command("RNTO moved.txt")), QStringLiteral("450"));
    data->write("3\r\n");
    data->disconnectFromHost();
    EXPECT_EQ(answerCode(uploader.readAnswer()), QStringLiteral("226"));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("1,2,3\r\n"));

    h.uploads.clear();
    data = beginUpload(uploader, "STOR", "1,2,3\r\n4,");
    ASSERT_TRUE(data);
    ASSERT_TRUE(fileEnds("4,"));
    ASSERT_TRUE(testsupport::writeFile(h.root + "resent.tmp", "1,2,3\r\n4,5,6"));
    EXPECT_EQ(answerCode(other.command("RNFR resent.tmp")), QStringLiteral("350"));
    EXPECT_EQ(answerCode(other.command("RNTO " + kName)), QStringLiteral("250"));
    EXPECT_EQ(answerCode(uploader.readAnswer()), QStringLiteral("426"));
    ASSERT_EQ(h.uploads.size(), 1);
    EXPECT_FALSE(h.uploads.first().soleWriter);
    data->write("GARBAGE");
    data->flush();
    EXPECT_EQ(answerCode(uploader.command("NOOP")), QStringLiteral("200"));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("1,2,3\r\n4,5,6"));
    EXPECT_FALSE(pelm::OpenUploads::contains(path));

    // Once no upload runs, it may go.
    EXPECT_EQ(answerCode(other.command("DELE " + kName)), QStringLiteral("250"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
