/*
 * Builds the scripted-server setting for SQL store tests, writes the global configuration the
 * store reads, and turns recorded server calls into a short letter string. SetUp creates the
 * config and program folders and registers the program folder. makeStore writes a configuration
 * naming the main server and, optionally, the mirror, then builds a DatabaseHandler from it.
 * TearDown destroys the store first, waits for the routes to go idle, and checks that neither
 * server keeps commands or connections before stopping the routes and clearing the program folder.
 */
#include "SqlStoreFixture.h"

#include "platform/Paths.h"

#include <QDir>

void SqlStoreFixture::SetUp()
{
    QDir().mkpath(configPath());
    QDir().mkpath(programPath());
    pelm::setProgramFolder(programPath());
}

void SqlStoreFixture::TearDown()
{
    // The store goes first because its destruction releases the commands and closes the
    // connections that the counts below check.
    store.reset();
    // Through TDS the scripted sessions close when the server sees the client go.
    EXPECT_TRUE(routes.waitIdle());
    EXPECT_EQ(main.unreleasedCommands(), 0);
    EXPECT_EQ(mirror.unreleasedCommands(), 0);
    EXPECT_EQ(main.openConnections(), 0);
    EXPECT_EQ(mirror.openConnections(), 0);
    routes.stop();
    // Clears the program folder registered in SetUp, so a later test doesn't keep this test's
    // temporary path.
    pelm::setProgramFolder(QString());
}

void SqlStoreFixture::writeGlobal(
    const QString& folder, const QString& mainString, const QString& mirrorString, int minimumLogLevel)
{
    QByteArray xml = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                     "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
                     "  <Brindlecot:Database>\n";
    // An empty string leaves its element out, so makeStore(false) gives a configuration with only
    // the main ConnectionString.
    if (!mainString.isEmpty())
        xml += "    <Brindlecot:ConnectionString Encryption=\"0\">" + mainString.toHtmlEscaped().toUtf8()
            + "</Brindlecot:ConnectionString>\n";
    if (!mirrorString.isEmpty())
        xml += "    <Brindlecot:MirrorConnectionString Encryption=\"0\">" + mirrorString.toHtmlEscaped().toUtf8()
            + "</Brindlecot:MirrorConnectionString>\n";
    xml += "  </Brindlecot:Database>\n  <Brindlecot:General>\n    <Brindlecot:MinimumLogLevel Encryption=\"0\">"
        + QByteArray::number(minimumLogLevel) + "</Brindlecot:MinimumLogLevel>\n  </Brindlecot:General>\n";
    xml += "</Brindlecot:PelmConfig>\n";
    // A fatal failure here leaves only writeGlobal, so a caller such as makeStore still goes on to
    // build its store.
    ASSERT_TRUE(testsupport::writeFile(folder + "PelmGlobal.xml", xml));
}

std::unique_ptr<DatabaseHandler> SqlStoreFixture::makeStore(bool withMirror)
{
    writeGlobal(configPath(), connectionStringOf(main), withMirror ? connectionStringOf(mirror) : QString());
    return std::make_unique<DatabaseHandler>(configPath(), 0, 14);
}

// Maps each call to its letter in recorded order, so an open, a probe, a query and a close give
// "OEQC".
std::string callKinds(const std::vector<pelm::ScriptedCall>& calls)
{
    std::string kinds;
    for (const pelm::ScriptedCall& c : calls) {
        switch (c.kind) {
        case pelm::ScriptedCall::Kind::Open:
            kinds += 'O';
            break;
        case pelm::ScriptedCall::Kind::Close:
            kinds += 'C';
            break;
        case pelm::ScriptedCall::Kind::Execute:
            kinds += 'E';
            break;
        case pelm::ScriptedCall::Kind::Query:
            kinds += 'Q';
            break;
        case pelm::ScriptedCall::Kind::Procedure:
            kinds += 'P';
            break;
        case pelm::ScriptedCall::Kind::ProcedureList:
            kinds += 'L';
            break;
        case pelm::ScriptedCall::Kind::Cancel:
            kinds += 'X';
            break;
        }
    }
    return kinds;
}
