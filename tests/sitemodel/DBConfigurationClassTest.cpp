#include "SiteModelFixture.h"

#include "platform/ComInit.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"

using namespace pelm;

namespace {
class DBConfigurationClassTest : public SiteModelFixture { };
}

TEST_F(DBConfigurationClassTest, BackEndAndConnectionStringComeFromTheGlobalSettings)
{
    const struct {
        const char* handler;
        int handlerType;
        bool fileStore;
    } cases[] = { { "1", 1, true }, { "2", 2, false }, { "0", 0, false }, { "7", 7, false }, { nullptr, 0, false } };
    for (const auto& c : cases) {
        writeGlobal(c.handler, QStringLiteral("Provider=Scripted;Data Source=x"));
        const int comDepth = ComInit::depth();
        {
            DBConfigurationClass model(folder.path());
            const std::string label = c.handler ? c.handler : "missing";
            EXPECT_EQ(model.HandlerType, c.handlerType) << label;
            EXPECT_EQ(dynamic_cast<FileHandler*>(model.DataHandler.get()) != nullptr, c.fileStore) << label;
            if (c.handlerType != 1 && c.handlerType != 2) {
                EXPECT_EQ(model.DataHandler, nullptr) << label;
            }
            if (model.DataHandler) {
                EXPECT_EQ(model.DataHandler->ApplicationType, 14);
            }
            EXPECT_EQ(model.ConnectionString, QStringLiteral("Provider=Scripted;Data Source=x"));
            // The connection gets its string only from a load.
            EXPECT_FALSE(model.Connection.isOpen());
            EXPECT_TRUE(model.Connection.connectionString().isEmpty());
        }
        EXPECT_EQ(ComInit::depth(), comDepth);
    }
}

TEST_F(DBConfigurationClassTest, AnEmptyFolderMeansTheProgramFolder)
{
    writeGlobal("1", QStringLiteral("Provider=Scripted;Data Source=program"));
    setProgramFolder(folder.path());
    {
        DBConfigurationClass model { QString() };
        EXPECT_EQ(model.Folder, folder.path());
        EXPECT_EQ(model.ConnectionString, QStringLiteral("Provider=Scripted;Data Source=program"));
        EXPECT_EQ(model.HandlerType, 1);
    }
    setProgramFolder(QString());
}

TEST_F(DBConfigurationClassTest, WithoutSettingsTheModelStillBuilds)
{
    DBConfigurationClass model(folder.path() + QStringLiteral("missing/"));
    EXPECT_EQ(model.HandlerType, 0);
    EXPECT_EQ(model.DataHandler, nullptr);
    EXPECT_TRUE(model.ConnectionString.isEmpty());
    EXPECT_TRUE(model.DeviceList.empty());
}

TEST_F(DBConfigurationClassTest, ProbeReopensADroppedConnectionInTheSameCall)
{
    auto model = loadedModel();
    ASSERT_EQ(server.openConnections(), 1);
    server.dropConnections();
    QString error = QStringLiteral("before");
    EXPECT_TRUE(model->CheckConnection(error));
    EXPECT_EQ(error, QStringLiteral("before")); // the failed probe itself is not reported
    EXPECT_TRUE(model->Connection.isOpen());
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Open).size(), 1u);
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Close).size(), 1u);
    const auto probes = server.calls(ScriptedCall::Kind::Execute);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].text, QStringLiteral("SELECT 1 FROM Information"));
    EXPECT_EQ(probes[0].timeoutSeconds, 60);

    // The probe passes on a healthy connection without reopening it.
    server.clearCalls();
    EXPECT_TRUE(model->CheckConnection(error));
    EXPECT_TRUE(server.calls(ScriptedCall::Kind::Open).empty());
}

TEST_F(DBConfigurationClassTest, AnOpenFailureIsAppendedWithoutSeparator)
{
    auto model = loadedModel();
    server.dropConnections();
    server.failOpen(QStringLiteral("Login failed for user 'pelm'."));
    QString error = QStringLiteral("ReadDBDevices: link gone");
    EXPECT_FALSE(model->CheckConnection(error));
    EXPECT_EQ(error, QStringLiteral("ReadDBDevices: link goneLogin failed for user 'pelm'."));
    EXPECT_FALSE(model->Connection.isOpen());
    EXPECT_FALSE(error.contains(ScriptedServer::password()));
}

TEST_F(DBConfigurationClassTest, ProcedureCallsCarryTheErrorParametersAndTheModelsTimeOut)
{
    auto model = loadedModel();
    server.on(QStringLiteral("EntranceDevicesGet"), verdict(0, QStringLiteral("All fine")));
    QString error = QStringLiteral("old");
    EXPECT_EQ(model->ReadDBEntranceDevices(error), 0);
    EXPECT_EQ(error, QStringLiteral("0 All fine"));

    const auto calls = callsOf(QStringLiteral("EntranceDevicesGet"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, ScriptedCall::Kind::Procedure);
    EXPECT_EQ(calls[0].timeoutSeconds, 60);
    EXPECT_TRUE(calls[0].prepared);
    ASSERT_EQ(calls[0].parameters.size(), 2u);
    EXPECT_EQ(calls[0].parameters[0].name, QStringLiteral("@intErrorCode"));
    EXPECT_EQ(calls[0].parameters[0].direction, DbDirection::InputOutput);
    EXPECT_EQ(calls[0].parameters[0].size, 4);
    EXPECT_EQ(calls[0].parameters[0].value, DbValue(0));
    EXPECT_EQ(calls[0].parameters[1].name, QStringLiteral("@strErrorMessage"));
    EXPECT_EQ(calls[0].parameters[1].direction, DbDirection::Output);
    EXPECT_EQ(calls[0].parameters[1].size, 256);
    EXPECT_EQ(server.unreleasedCommands(), 0);

    // An empty message still leaves the code and its blank.
    server.on(QStringLiteral("EntranceDevicesGet"), ScriptedReply());
    EXPECT_EQ(model->ReadDBEntranceDevices(error), 0);
    EXPECT_EQ(error, QStringLiteral("0 "));
}

TEST_F(DBConfigurationClassTest, LoadWithTheSameStringInOtherCaseKeepsTheOpenConnection)
{
    auto model = loadedModel();
    const QString original = server.connectionString();
    QString error;
    EXPECT_TRUE(model->Load(original.toLower(), false, 0, error));
    EXPECT_EQ(model->ConnectionString, original.toLower());
    EXPECT_EQ(model->Connection.connectionString(), original);
    EXPECT_TRUE(server.calls(ScriptedCall::Kind::Open).empty());
    EXPECT_TRUE(server.calls(ScriptedCall::Kind::Close).empty());
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Execute).size(), 1u); // probed, not reopened

    // Another server: the old connection is closed and the new string taken as passed.
    ScriptedServer other;
    EXPECT_TRUE(model->Load(other.connectionString(), false, 0, error));
    EXPECT_EQ(model->Connection.connectionString(), other.connectionString());
    EXPECT_EQ(server.openConnections(), 0);
    EXPECT_EQ(other.openConnections(), 1);
}

TEST_F(DBConfigurationClassTest, LoadEmptiesTheHierarchyButNotTheAgeBandsOrSalesLists)
{
    auto model = loadedModel();
    model->DeviceList.push_back(std::make_unique<DBDevicesClass>());
    model->PhysicalDeviceClientList.push_back(std::make_unique<DBPhysicalDeviceClientsClass>());
    model->ZoneTradingHoursList.push_back(std::make_unique<TradingHoursTableClass>());
    model->SiteList.push_back(std::make_unique<DBSitesClass>());
    model->BioAgeBandList.push_back(std::make_unique<BioAgeBandClass>());
    model->SalesGroupList.push_back(std::make_unique<SalesGroupClass>());
    model->SalesItemTypeList.push_back(std::make_unique<SalesItemTypeClass>());

    // An empty string: false, the error text as it was, the lists emptied all the same.
    QString error = QStringLiteral("kept");
    EXPECT_FALSE(model->Load(QString(), false, 0, error));
    EXPECT_EQ(error, QStringLiteral("kept"));
    EXPECT_TRUE(model->DeviceList.empty());
    EXPECT_TRUE(model->PhysicalDeviceClientList.empty());
    EXPECT_TRUE(model->ZoneTradingHoursList.empty());
    EXPECT_TRUE(model->SiteList.empty());
    EXPECT_EQ(model->BioAgeBandList.size(), 1u);
    EXPECT_EQ(model->SalesGroupList.size(), 1u);
    EXPECT_EQ(model->SalesItemTypeList.size(), 1u);
    EXPECT_TRUE(server.commandCalls().empty());
}

TEST_F(DBConfigurationClassTest, LoadReadsNothingUnlessAskedAndReportsAnOpenFailure)
{
    DBConfigurationClass model(folder.path());
    QString error;
    EXPECT_TRUE(model.Load(server.connectionString(), false, 0, error));
    EXPECT_TRUE(sentTexts().isEmpty());

    DBConfigurationClass refused(folder.path());
    server.failOpen(QStringLiteral("Server does not exist or access denied."));
    error = QStringLiteral("x");
    EXPECT_FALSE(refused.Load(server.connectionString(), true, 0, error));
    EXPECT_EQ(error, QStringLiteral("xServer does not exist or access denied."));
    EXPECT_TRUE(sentTexts().isEmpty());
}
