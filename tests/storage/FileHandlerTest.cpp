/*
 * Checks the file store's frame. This covers where it finds its data folder from the File/Path
 * setting in PelmGlobal.xml and how later changes to that file reach stores already built. It also
 * covers the id each store gets, the order of its client list, its own settings in the program
 * folder and calls whose answers are fixed. Each test writes the settings through the fixture
 * before making stores. Several tests then register clients to see which folder the client file
 * lands in.
 */
#include "StoreFixture.h"

#include "platform/DateTime.h"
#include "storage/FileSignature.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <thread>

using pelm::DateTime;

namespace {
class FileStoreFrame : public StoreFixture { };
}

// Backslashes become slashes and a final slash is added. An empty path, or no settings file at
// all, gives the program folder.
TEST_F(FileStoreFrame, DataPathFromFilePath)
{
    const struct {
        QString stored;
        QString expected;
    } cases[] = {
        { root() + "data", root() + "data/" },
        { root() + "data/", root() + "data/" },
        { root() + "data\\sub\\", root() + "data/sub/" },
        { "", programPath() },
    };
    for (const auto& c : cases) {
        writeGlobal({ { { "File", "Path" }, c.stored } });
        auto store = makeStore();
        EXPECT_EQ(store->DataPath(), c.expected) << c.stored.toStdString();
    }
    QFile::remove(configPath() + "PelmGlobal.xml");
    EXPECT_EQ(makeStore()->DataPath(), programPath());
}

// A store built with an empty configuration folder reads its settings from the program folder, so
// the file is copied there first.
TEST_F(FileStoreFrame, EmptyConfigurationFolderMeansProgramFolder)
{
    writeGlobal({});
    QFile::copy(configPath() + "PelmGlobal.xml", programPath() + "PelmGlobal.xml");
    FileHandler store("", 0, 14);
    EXPECT_EQ(store.DataPath(), programPath());
}

// A new path applies to the next write, so C2 lands under "two". The loaded list keeps C1 until
// ReloadClients, which then counts only the client in the new folder.
TEST_F(FileStoreFrame, ChangedPathTakesEffectAtTheNextOperation)
{
    writeGlobal({ { { "File", "Path" }, root() + "one" } });
    auto store = makeStore();
    bool authorised = false, blacklisted = false;
    QString error;
    ASSERT_TRUE(
        store->RegisterMessageClient(13, "1", "C1", "S", "E", "", 0, 0, false, 0, authorised, blacklisted, error));
    EXPECT_EQ(store->ReloadClients(), 1);

    writeGlobal({ { { "File", "Path" }, root() + "two" } });
    ASSERT_TRUE(
        store->RegisterMessageClient(13, "1", "C2", "S", "E", "", 0, 0, false, 0, authorised, blacklisted, error));
    EXPECT_TRUE(QFileInfo::exists(root() + "two/Clients/C2.pelmclient"));
    EXPECT_FALSE(QFileInfo::exists(root() + "one/Clients/C2.pelmclient"));
    // The loaded list keeps the clients of the old path until it is reloaded.
    EXPECT_EQ(store->GetClientList().size(), 1u);
    EXPECT_EQ(store->GetClientList()[0].Identity, "C1");
    EXPECT_EQ(store->ReloadClients(), 1);
    EXPECT_EQ(store->GetClientList()[0].Identity, "C2");
}

// Each step changes the settings file in another way, and both stores must follow every change at
// their next registration, whichever store meets it first.
TEST_F(FileStoreFrame, AKeptDataPathFollowsEveryChangeOfTheSettingsFile)
{
    // Copies are trusted once the file's last change lies a little (more than a tick of the file system's
    // clock) before the read, so that the steps below meet kept copies rather than fresh reads.
    pelm::FileSignature::setTimestampGrainMs(20);
    // The destructor puts the default grain back even when an assertion ends the test early, so
    // later tests do not inherit the 20 ms grain.
    struct RestoreGrain {
        ~RestoreGrain() { pelm::FileSignature::setTimestampGrainMs(0); }
    } restore;
    // Longer than a tick of the file system's clock, so a later write has a later time.
    const auto afterATick = [] { QThread::msleep(50); };

    auto first = makeStore();
    auto second = makeStore();
    int next = 0;
    // Numbering the clients C1, C2 and onwards makes every registration write a new file, whose
    // folder shows which path the store used.
    const auto registersIn = [&](FileHandler& store, const QString& folder) {
        const QString id = QStringLiteral("C%1").arg(++next);
        bool authorised = false, blacklisted = false;
        QString error;
        EXPECT_TRUE(
            store.RegisterMessageClient(13, "1", id, "S", "E", "", 0, 0, false, 0, authorised, blacklisted, error));
        EXPECT_TRUE(QFileInfo::exists(root() + folder + "/Clients/" + id + ".pelmclient")) << folder.toStdString();
    };

    writeGlobal({ { { "File", "Path" }, root() + "one" } });
    afterATick();
    registersIn(*first, "one");
    registersIn(*first, "one");
    registersIn(*second, "one");

    // Replaced by a rename with a text of the same length.
    writeGlobal({ { { "File", "Path" }, root() + "two" } });
    const QString settings = configPath() + "PelmGlobal.xml";
    ASSERT_TRUE(QFile::copy(settings, settings + ".new"));
    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_TRUE(QFile::rename(settings + ".new", settings));
    afterATick();
    registersIn(*first, "two");
    registersIn(*second, "two");

    // Written in place with another length.
    writeGlobal({ { { "File", "Path" }, root() + "three" } });
    afterATick();
    registersIn(*first, "three");
    registersIn(*first, "three");

    // Written in place with the same length, a tick later.
    writeGlobal({ { { "File", "Path" }, root() + "four!" } });
    // "four!" has as many characters as "three", so the file's size alone does not reveal this
    // change.
    registersIn(*second, "four!");
    registersIn(*first, "four!");

    // Removed: the program folder.
    ASSERT_TRUE(QFile::remove(settings));
    registersIn(*first, "prog");
}

// The settings are rewritten from another thread after the store has already read them, and the
// next registration must use the new folder.
TEST_F(FileStoreFrame, AChangeOfTheDataPathInOneThreadReachesAStoreInAnother)
{
    writeGlobal({ { { "File", "Path" }, root() + "one" } });
    auto store = makeStore();
    EXPECT_EQ(store->DataPath(), root() + "one/");
    std::thread writer([this] { writeGlobal({ { { "File", "Path" }, root() + "elsewhere" } }); });
    writer.join();
    bool authorised = false, blacklisted = false;
    QString error;
    ASSERT_TRUE(
        store->RegisterMessageClient(13, "1", "C1", "S", "E", "", 0, 0, false, 0, authorised, blacklisted, error));
    EXPECT_EQ(store->DataPath(), root() + "elsewhere/");
    EXPECT_TRUE(QFileInfo::exists(root() + "elsewhere/Clients/C1.pelmclient"));
}

// Each store gets its own id: upper-case hex in groups of 8, 4, 4, 4 and 12 characters inside
// braces.
TEST_F(FileStoreFrame, InstanceIdIsABracedUpperCaseGuid)
{
    writeDefaultGlobal();
    auto first = makeStore();
    auto second = makeStore();
    const QRegularExpression form("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
    EXPECT_TRUE(form.match(first->InstanceId()).hasMatch()) << first->InstanceId().toStdString();
    EXPECT_NE(first->InstanceId(), second->InstanceId());
}

// The first store writes three client files and is destroyed with its scope before the second
// store loads them. The list comes out by creation time (100, 200, 300), giving B, C, A rather
// than the order written.
TEST_F(FileStoreFrame, ClientListIsSortedByCreationAtConstruction)
{
    writeDefaultGlobal();
    {
        auto store = makeStore();
        EXPECT_EQ(store->ReloadClients(), 0);
        EXPECT_TRUE(store->GetClientList().empty());
        const struct {
            const char* id;
            double created;
        } clients[] = { { "A", 300.0 }, { "B", 100.0 }, { "C", 200.0 } };
        for (const auto& c : clients) {
            PhysicalDeviceClientFileClass record;
            record.Identity = c.id;
            record.CreatedDateTime = c.created;
            QString error;
            ASSERT_TRUE(store->WriteClientFile(record, error));
        }
    }
    auto store = makeStore();
    const auto& list = store->GetClientList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Identity, "B");
    EXPECT_EQ(list[1].Identity, "C");
    EXPECT_EQ(list[2].Identity, "A");
}

TEST_F(FileStoreFrame, CompareClientsByCreated)
{
    PhysicalDeviceClientFileClass early, late;
    early.CreatedDateTime = 1.5;
    late.CreatedDateTime = 2.5;
    EXPECT_EQ(CompareClientsByCreated(early, late), -1);
    EXPECT_EQ(CompareClientsByCreated(late, early), 1);
    EXPECT_EQ(CompareClientsByCreated(early, early), 0);
}

// The settings file is PelmSettings.xml in the program folder. GetAllSettings lists the four named
// settings in a fixed order, and a name outside those four can still be set and read back. The
// error text stays untouched.
TEST_F(FileStoreFrame, StoreSettingsLiveInTheProgramFolder)
{
    writeDefaultGlobal();
    auto store = makeStore();
    QString value = "x";
    EXPECT_TRUE(store->GetSetting("ProcessNewXML", value));
    EXPECT_EQ(value, "");

    ParameterList settings;
    QString error = "kept";
    EXPECT_TRUE(store->GetAllSettings(settings, error));
    ASSERT_EQ(settings.size(), 4u);
    EXPECT_EQ(settings[0].Parameter, "ProcessNewXML");
    EXPECT_EQ(settings[1].Parameter, "StoreProcessedXML");
    EXPECT_EQ(settings[2].Parameter, "StoreFailedXML");
    EXPECT_EQ(settings[3].Parameter, "DefaultAuthorisation");
    EXPECT_EQ(error, "kept");

    int code = -1;
    EXPECT_TRUE(store->SetSetting("StoreFailedXML", "Y", code, error));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(store->SetSetting("SomethingElse", "42", code, error));
    EXPECT_TRUE(QFileInfo::exists(programPath() + "PelmSettings.xml"));
    EXPECT_TRUE(store->GetSetting("SomethingElse", value));
    EXPECT_EQ(value, "42");
    settings.clear();
    store->GetAllSettings(settings, error);
    EXPECT_EQ(settings[2].Value, "Y");
}

// Each call here gives a fixed answer and leaves the flags, code, row count, xml and error text
// with the values they had.
TEST_F(FileStoreFrame, FixedAnswersTouchNoOutArgument)
{
    writeDefaultGlobal();
    auto store = makeStore();
    bool valid = false, siblings = true;
    EXPECT_TRUE(store->CheckDuplicateDevice("S", "D", "C", valid, siblings));
    EXPECT_TRUE(valid);
    EXPECT_TRUE(siblings);
    QString error = "kept";
    int code = 7, rows = 9;
    EXPECT_FALSE(store->CleanEventLog(100, rows, code, error));
    EXPECT_FALSE(store->IncrementRealTimeCounts(1, 1, 1, 1, 1, error));
    EXPECT_EQ(store->ChangeUserPassword(1, "a", "b", code, error), -1);
    QString xml = "x";
    EXPECT_EQ(store->ExtractFlowXml("T", xml, 1, 2, error), 0);
    EXPECT_EQ(xml, "x");
    ReportingPermissionList reporting;
    EXPECT_TRUE(store->GetReporting(reporting, error));
    EXPECT_TRUE(reporting.empty());
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(code, 7);
    EXPECT_EQ(rows, 9);
}
