/*
 * Drives the site model's lookup of a stored procedure's declared parameters, and its zone and
 * device writers, against a scripted server. It checks both the values bound into each call and
 * how outputs and failures come back. The factors WriteDBZone sends to ZonesSet follow what the
 * catalogue lookup returns, so the zone tests script the catalogue before each write. Every call
 * is recorded by the server, cleared with clearCalls between cases and inspected through callsOf.
 * Each test ends by checking that no command was left unreleased, on the failure paths too.
 */
#include "SiteModelFixture.h"
#include "support/tds/TdsRunChecks.h"

#include "platform/DateTime.h"

using namespace pelm;

namespace {

// Holds the catalogue query the writers issue, plus helpers that script catalogue replies, list a
// recorded call's parameter names in order, and build one fully filled zone.
class WritersTest : public SiteModelFixture {
protected:
    // The procedure name goes to the single placeholder, which the first test checks by passing a
    // name full of quotes and semicolons.
    const QString catalogue = QStringLiteral("select * from information_schema.parameters where specific_name = ?");

    static ScriptedReply parameters(const QStringList& names)
    {
        // The columns come in a different order from the first test's reply, so the lookup has to
        // find each value by column name.
        ScriptedReply reply = answer().columns(
            { "SPECIFIC_NAME", "ORDINAL_POSITION", "PARAMETER_MODE", "IS_RESULT", "PARAMETER_NAME", "DATA_TYPE" });
        int position = 1;
        // Positions count from 1, and only names starting with @int_Return are marked INOUT; for
        // example { "@int_ZoneKey", "@decInFactor" } gives row 1 IN and row 2 IN.
        for (const QString& name : names)
            reply.row({ "ZonesSet", position++, name.startsWith("@int_Return") ? "INOUT" : "IN", "NO", name, "int" });
        return reply;
    }

    // The writer tests compare these lists whole, so a parameter sent in the wrong place fails
    // them just as a missing one does.
    static QStringList names(const ScriptedCall& call)
    {
        QStringList result;
        for (const DbParameter& p : call.parameters)
            result << p.name;
        return result;
    }

    static DBZonesClass sampleZone()
    {
        // ZoneKey 0 is sent as a NULL key, the accented name is sent as wide text, and InFactor
        // 1.5 is the value a declared @decInFactor must carry.
        DBZonesClass zone;
        zone.ZoneKey = 0;
        zone.ZoneID = "EXT";
        zone.ZoneName = QStringLiteral("Entrée");
        zone.ZoneType = 3;
        zone.SiteKey = 12;
        zone.VirtualD = true;
        zone.Reportable = false;
        zone.DisplayName = "Outside";
        zone.FloorAreaSqM = 40;
        zone.Occupancy = 17;
        zone.OccupancyLimit = 250;
        zone.OccupancyResetDateTime = DateTime::encodeDateTime(2024, 6, 1, 6, 0).value();
        zone.InFactor = 1.5f;
        return zone;
    }
};

// The fixed parameters every ZonesSet call sends before any factor, in order; the tail of return
// key and error outputs always comes after the factors.
const QStringList zoneBaseNames { "@int_ZoneKey", "@vc_SiteID", "@vc_ZoneID", "@nvc_ZoneName", "@int_ZoneType",
    "@int_SiteKey", "@vc_Virtual", "@vc_Reportable", "@nvc_DisplayName", "@int_FloorAreaSqM", "@int_DoUpdate",
    "@vc_Active", "@int_Occupancy", "@int_OccupancyLimit", "@dt_OccupancyResetDateTime" };
const QStringList zoneTailNames { "@int_Return_ZoneKey", "@intErrorCode", "@strErrorMessage" };

} // namespace

// The PARAMETER_MODE text maps to 1 for "in" in either case and for anything unrecognised, 2 for
// INOUT and 3 for OUT. IS_RESULT is true for "yes" and false for "no", "NO" and NULL.
TEST_F(WritersTest, ParameterLookupBindsTheProcedureName)
{
    auto model = loadedModel();
    server.on(catalogue,
        answer()
            .columns({ "PARAMETER_NAME", "ORDINAL_POSITION", "PARAMETER_MODE", "DATA_TYPE", "IS_RESULT" })
            .row({ "@a", 1, "in", "int", "no" })
            .row({ "@b", 2, "INOUT", "varchar", "yes" })
            .row({ "@c", 3, "OUT", "datetime", DbValue() })
            .row({ "@d", 4, "OTHER", "float", "NO" }));
    SiteModelList<DBStoredProcedureParameterClass> list;
    QString error = QStringLiteral("untouched");
    // Returns 0 once rows were read and leaves the error text alone; the quote-laden name must
    // arrive unchanged as the one bound value.
    EXPECT_EQ(model->GetStoredProcedureParameters("Zones'; DROP TABLE Zones;--", list, error), 0);
    EXPECT_EQ(error, QStringLiteral("untouched"));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->PARAMETER_NAME, QStringLiteral("@a"));
    EXPECT_EQ(list[0]->PARAMETER_MODE, 1);
    EXPECT_EQ(list[1]->PARAMETER_MODE, 2);
    EXPECT_TRUE(list[1]->IS_RESULT);
    EXPECT_EQ(list[2]->PARAMETER_MODE, 3);
    EXPECT_FALSE(list[2]->IS_RESULT);
    EXPECT_EQ(list[3]->PARAMETER_MODE, 1);
    EXPECT_EQ(list[3]->ORDINAL_POSITION, 4);
    EXPECT_EQ(list[3]->DATA_TYPE, QStringLiteral("float"));

    const auto calls = callsOf(catalogue);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, ScriptedCall::Kind::Query);
    EXPECT_TIMEOUT(calls[0], 60);
    ASSERT_EQ(calls[0].parameters.size(), 1u);
    EXPECT_EQ(calls[0].parameters[0].value, DbValue("Zones'; DROP TABLE Zones;--"));

    // A procedure that does not exist: no rows, -1, the text as it was.
    server.on(catalogue, answer().columns({ "PARAMETER_NAME" }));
    list.clear();
    EXPECT_EQ(model->GetStoredProcedureParameters("Nothing", list, error), -1);
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_TRUE(list.empty());

    // A failing row stops the read; what was appended stays.
    server.on(catalogue,
        answer()
            .columns({ "PARAMETER_NAME", "ORDINAL_POSITION", "PARAMETER_MODE", "DATA_TYPE", "IS_RESULT" })
            .row({ "@a", 1, "IN", "int", "NO" })
            .row({ "@b", "two", "IN", "int", "NO" })
            .row({ "@c", 3, "IN", "int", "NO" }));
    // "two" cannot become ORDINAL_POSITION, yet the list holds 2 entries, so the second record was
    // appended before reading stopped; the result is -1 with the conversion's text.
    EXPECT_EQ(model->GetStoredProcedureParameters("ZonesSet", list, error), -1);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_NE(error, QStringLiteral("untouched"));
    // The command is released even though reading stopped partway through the rows.
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

// A factor is sent only when the catalogue lists it with this exact spelling. So the lowercase and
// uppercase names in the third case send nothing, and an empty catalogue sends none.
TEST_F(WritersTest, ZoneIsWrittenWithTheFactorsItsProcedureDeclares)
{
    auto model = loadedModel();
    server.on("ZonesSet",
        answer().output("@int_Return_ZoneKey", 812).output("@intErrorCode", 0).output("@strErrorMessage", "Saved"));
    const struct {
        QStringList declared;
        bool withIn;
        bool withOut;
    } cases[] = {
        { { "@int_ZoneKey", "@decInFactor", "@decOutFactor" }, true, true },
        { { "@int_ZoneKey", "@decInFactor" }, true, false },
        { { "@int_ZoneKey", "@decoutfactor", "@DECINFACTOR" }, false, false },
        { {}, false, false },
    };
    for (const auto& c : cases) {
        server.on(catalogue, parameters(c.declared));
        // The procedure has the factors the catalogue lists, with defaults, and nothing else: a factor sent
        // to a procedure without it would fail the call as the server fails it.
        std::vector<ScriptedParameter> procedure;
        for (const QString& name : zoneBaseNames + zoneTailNames)
            procedure.push_back({ name, false });
        for (const QString& name : c.declared) {
            if (name.startsWith(QLatin1String("@dec"), Qt::CaseInsensitive))
                procedure.push_back({ name, true });
        }
        server.declare("ZonesSet", procedure);
        server.clearCalls();
        DBZonesClass zone = sampleZone();
        QString error = QStringLiteral("before");
        // Success gives 0, the procedure's message as the text, and the returned key 812 written
        // back into the zone.
        EXPECT_EQ(model->WriteDBZone(zone, "Mall-One", error), 0);
        EXPECT_EQ(error, QStringLiteral("Saved"));
        EXPECT_EQ(zone.ZoneKey, 812);
        const auto calls = callsOf("ZonesSet");
        ASSERT_EQ(calls.size(), 1u);
        // The expected order is base names, then @decInFactor, then @decOutFactor, then the tail;
        // the second case gives the fifteen base names, @decInFactor and the three tail names.
        QStringList expected = zoneBaseNames;
        if (c.withIn)
            expected << "@decInFactor";
        if (c.withOut)
            expected << "@decOutFactor";
        expected << zoneTailNames;
        EXPECT_EQ(names(calls[0]), expected) << c.declared.join(',').toStdString();
        if (c.withIn) {
            // The float field goes out typed as Float, with the value 1.5 widened to a double.
            EXPECT_EQ(calls[0].parameter("@decInFactor")->value, DbValue(1.5));
            EXPECT_EQ(calls[0].parameter("@decInFactor")->type, DbType::Float);
        }
        if (c.withOut) {
            EXPECT_TRUE(calls[0].parameter("@decOutFactor")->value.isNull()); // exactly 1.0
        }
    }

    // This is the call from the final case, which has no factors; the remaining checks hold for
    // every zone write.
    const ScriptedCall call = callsOf("ZonesSet")[0];
    EXPECT_TIMEOUT(call, 60);
    EXPECT_PREPARED(call);
    EXPECT_TRUE(call.parameter("@int_ZoneKey")->value.isNull());
    EXPECT_EQ(call.parameter("@vc_SiteID")->value, DbValue("Mall-One"));
    // A text parameter is sized by its value: 8 for "Mall-One", and 12 for the six-character wide
    // zone name.
    EXPECT_EQ(call.parameter("@vc_SiteID")->size, 8);
    EXPECT_EQ(call.parameter("@nvc_ZoneName")->type, DbType::WideText);
    EXPECT_EQ(call.parameter("@nvc_ZoneName")->size, 12);
    // VirtualD true with VirtualO false gives "D", and Reportable false gives "N".
    EXPECT_EQ(call.parameter("@vc_Virtual")->value, DbValue("D"));
    EXPECT_EQ(call.parameter("@vc_Reportable")->value, DbValue("N"));
    EXPECT_EQ(call.parameter("@vc_Active")->value, DbValue("Y"));
    EXPECT_EQ(call.parameter("@int_DoUpdate")->value, DbValue(1));
    EXPECT_EQ(call.parameter("@int_OccupancyLimit")->value, DbValue(250));
    EXPECT_EQ(call.parameter("@int_Return_ZoneKey")->direction, DbDirection::Output);
    EXPECT_EQ(call.parameter("@intErrorCode")->direction, DbDirection::Output);
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

// Covers how the two virtual flags become one letter, and how lookup failures, NULL outputs,
// procedure codes and server errors reach the caller.
TEST_F(WritersTest, ZoneVirtualTextAndFailures)
{
    auto model = loadedModel();
    server.on(catalogue, parameters({ "@int_ZoneKey" }));
    server.on("ZonesSet", answer().output("@int_Return_ZoneKey", 5));
    const struct {
        bool o, d;
        const char* text;
    } virtuals[] = { { true, true, "Y" }, { true, false, "O" }, { false, true, "D" }, { false, false, "N" } };
    for (const auto& v : virtuals) {
        DBZonesClass zone = sampleZone();
        zone.VirtualO = v.o;
        zone.VirtualD = v.d;
        // A nonzero key goes out as it is, unlike the NULL sent for 0.
        zone.ZoneKey = 5;
        server.clearCalls();
        QString error;
        EXPECT_EQ(model->WriteDBZone(zone, QString(), error), 0);
        const ScriptedCall call = callsOf("ZonesSet")[0];
        EXPECT_EQ(call.parameter("@vc_Virtual")->value, DbValue(v.text));
        EXPECT_EQ(call.parameter("@int_ZoneKey")->value, DbValue(5));
        EXPECT_TRUE(call.parameter("@vc_SiteID")->value.isNull()); // no site id
        // An empty site id goes as NULL with size 16, against size 8 when "Mall-One" is given.
        EXPECT_EQ(call.parameter("@vc_SiteID")->size, 16);
    }

    // The lookup fails: the zone is written all the same, without factors.
    server.on(catalogue, answer().fail("SELECT permission denied"));
    // The failed lookup does not become the result: the write returns 0 and the procedure's "ok"
    // text.
    server.on("ZonesSet", verdict(0, "ok").output("@int_Return_ZoneKey", 6));
    server.clearCalls();
    DBZonesClass zone = sampleZone();
    QString error;
    EXPECT_EQ(model->WriteDBZone(zone, "A", error), 0);
    EXPECT_EQ(error, QStringLiteral("ok"));
    EXPECT_EQ(zone.ZoneKey, 6);
    EXPECT_EQ(callsOf("ZonesSet")[0].parameter("@decInFactor"), nullptr);
    // Restores a working lookup for the writes that follow.
    server.on(catalogue, parameters({ "@int_ZoneKey" }));

    // A NULL among the outputs: the zone keeps its key and the bare reason is reported.
    server.on("ZonesSet", verdict(3, "half").output("@int_Return_ZoneKey", DbValue()));
    zone.ZoneKey = 44;
    // The result is -1 even though the code output was 3, and the NULL key does not overwrite the
    // zone's key of 44.
    EXPECT_EQ(model->WriteDBZone(zone, "A", error), -1);
    EXPECT_EQ(zone.ZoneKey, 44);
    EXPECT_FALSE(error.startsWith(QStringLiteral("WriteDBZone")));
    EXPECT_NE(error, QStringLiteral("half"));

    // A code from the procedure is the result, its message alone the text.
    server.on("ZonesSet", verdict(50001, "Zone id already used").output("@int_Return_ZoneKey", 0));
    // The procedure's nonzero code is returned as the result, and the text carries no code prefix.
    EXPECT_EQ(model->WriteDBZone(zone, "A", error), 50001);
    EXPECT_EQ(error, QStringLiteral("Zone id already used"));

    server.on("ZonesSet", answer().fail("Conversion failed"));
    // An execution failure returns -1 with the server's text alone.
    EXPECT_EQ(model->WriteDBZone(zone, "A", error), -1);
    EXPECT_EQ(error, QStringLiteral("Conversion failed"));
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

TEST_F(WritersTest, DeviceIsWrittenWithItsNulls)
{
    auto model = loadedModel();
    server.on("DevicesSet", verdict(0, "Device saved").output("@int_ReturnDeviceKey", 77));
    DBDevicesClass device;
    device.DeviceID = "DEV-1";
    device.DeviceName = "Front";
    device.DeviceType = 13;
    device.Active = false;
    QString error;
    EXPECT_EQ(model->WriteDBDevice(device, QString(), error), 0);
    EXPECT_EQ(error, QStringLiteral("Device saved"));
    EXPECT_EQ(device.DeviceKey, 77);
    ScriptedCall call = callsOf("DevicesSet")[0];
    // All fourteen parameters in their exact order; @nvc_Timezone goes as "default" although the
    // test sets no timezone.
    EXPECT_EQ(names(call),
        QStringList({ "@int_DeviceKey", "@vc_SiteID", "@vc_DeviceID", "@nvc_DeviceName", "@nvc_DisplayName",
            "@int_DeviceType", "@int_PhysicalDeviceKey", "@int_DoUpdate", "@vc_Active", "@dt_ResetTime",
            "@nvc_Timezone", "@int_ReturnDeviceKey", "@intErrorCode", "@strErrorMessage" }));
    // The unset DeviceKey and the empty site id both go as NULL; an empty display name is NULL
    // with size 16.
    EXPECT_TRUE(call.parameter("@int_DeviceKey")->value.isNull());
    EXPECT_TRUE(call.parameter("@vc_SiteID")->value.isNull());
    EXPECT_TRUE(call.parameter("@nvc_DisplayName")->value.isNull());
    EXPECT_EQ(call.parameter("@nvc_DisplayName")->size, 16);
    EXPECT_TRUE(call.parameter("@int_PhysicalDeviceKey")->value.isNull());
    EXPECT_EQ(call.parameter("@vc_Active")->value, DbValue("N"));
    EXPECT_EQ(call.parameter("@nvc_Timezone")->value, DbValue("default"));
    EXPECT_EQ(call.parameter("@dt_ResetTime")->type, DbType::DateTime);
    EXPECT_TIMEOUT(call, 60);

    // A NULL key back leaves the device's key, and the verdict is still taken.
    server.on("DevicesSet", verdict(2, "Nothing changed").output("@int_ReturnDeviceKey", DbValue()));
    device.DisplayName = "Front door";
    device.PhysicalDeviceClientKey = 9;
    server.clearCalls();
    // The procedure's code 2 becomes the result with its message as the text, while the NULL key
    // leaves the device's key at 77.
    EXPECT_EQ(model->WriteDBDevice(device, "S1", error), 2);
    EXPECT_EQ(error, QStringLiteral("Nothing changed"));
    EXPECT_EQ(device.DeviceKey, 77);
    call = callsOf("DevicesSet")[0];
    // The key read back from the first write now goes out as the device key.
    EXPECT_EQ(call.parameter("@int_DeviceKey")->value, DbValue(77));
    EXPECT_EQ(call.parameter("@vc_SiteID")->value, DbValue("S1"));
    EXPECT_EQ(call.parameter("@nvc_DisplayName")->value, DbValue("Front door"));
    EXPECT_EQ(call.parameter("@nvc_DisplayName")->type, DbType::WideText);
    EXPECT_EQ(call.parameter("@int_PhysicalDeviceKey")->value, DbValue(9));

    // A negative physical key is sent as NULL, just like an unset one.
    device.PhysicalDeviceClientKey = -3;
    server.clearCalls();
    model->WriteDBDevice(device, "S1", error);
    EXPECT_TRUE(callsOf("DevicesSet")[0].parameter("@int_PhysicalDeviceKey")->value.isNull());

    // The call fails and the link is gone: the bare reason, then the connection is made good again.
    server.once("DevicesSet", answer().fail("Deadlock").dropsConnection());
    // The text is nonempty and not prefixed with the method name.
    EXPECT_EQ(model->WriteDBDevice(device, "S1", error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.startsWith(QStringLiteral("WriteDBDevice")));
    EXPECT_TRUE(model->Connection.isOpen());
    EXPECT_EQ(server.unreleasedCommands(), 0);
}
