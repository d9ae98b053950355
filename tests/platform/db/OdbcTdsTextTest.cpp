#include "platform/db/DbCommand.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbError.h"
#include "platform/db/ScriptedServer.h"
#include "support/tds/TdsServerTest.h"

#include <gtest/gtest.h>

using namespace pelm;
using tdstest::TdsColumnType;

// Texts of any characters and any length through the real FreeTDS driver, against the TDS server of the tests
// announcing a single-byte collation and then a UTF-8 one: the driver converts narrow texts to the code page the
// server announced, so what it does with a text depends on that collation.
class OdbcTdsTextTest : public tdstest::TdsServerTest {
protected:
    std::unique_ptr<DbConnection> connect(const QByteArray& collation)
    {
        tds.setCollation(collation);
        auto connection = std::make_unique<DbConnection>(tds.connectionString());
        connection->open();
        return connection;
    }

    static const char* nameOf(const QByteArray& collation)
    {
        return tdstest::isUtf8Collation(collation) ? "UTF-8 collation" : "Latin-1 collation";
    }
};

namespace {

const QByteArray Latin1 = tdstest::latin1Collation();
const QByteArray Utf8 = tdstest::utf8Collation();

// A day of counts as the store sends it: one element per interval, past 8,000 bytes at about 70 intervals.
QString dataMessage(int characters)
{
    QString xml = QStringLiteral("<Message Site=\"Zürich €\">");
    for (int i = 0; xml.size() < characters; ++i)
        xml += QStringLiteral("<C T=\"%1\" I=\"%2\" O=\"%3\"/>").arg(i).arg(i * 7 % 100).arg(i * 3 % 100);
    xml.truncate(characters - 10);
    return xml + QStringLiteral("</Message>");
}

// Whether a long text arrived whole; a failure tells how much arrived and where it went wrong, not the whole text.
::testing::AssertionResult whole(const DbValue& value, const QString& sent)
{
    if (value.kind() != DbValue::Kind::Text)
        return ::testing::AssertionFailure() << "not a text: " << value.display().left(40).toStdString();
    const QString got = value.toText();
    if (got == sent)
        return ::testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < got.size() && at < sent.size() && got[at] == sent[at])
        ++at;
    return ::testing::AssertionFailure() << got.size() << " of " << sent.size() << " characters arrived, the first "
                                         << at << " as sent";
}

} // namespace

// No call fails or is cut because of the characters it carries. A procedure's narrow parameter holds what the
// server's code page holds, as the server converts it for any client ("?" for a character Windows-1252 lacks, every
// character under UTF-8, each in as many bytes as it takes); wide parameters and the markers of a statement hold
// every character under either collation. The sizes are the texts' lengths in characters, as the store declares
// them, so a size counted in bytes would cut.
TEST_F(OdbcTdsTextTest, TextsOutsideTheServersCodePageReachItAsItsTypesHoldThem)
{
    struct Case {
        QString text;
        QString inLatin1Varchar;
    };
    const std::vector<Case> cases = {
        { QStringLiteral("Łódź"), QStringLiteral("?ód?") },
        { QStringLiteral("Москва"), QStringLiteral("??????") },
        { QStringLiteral("東京"), QStringLiteral("??") },
        { QStringLiteral("€"), QStringLiteral("€") },
        { QStringLiteral("Zürich"), QStringLiteral("Zürich") },
    };
    server.onCall("EventLogAdd", [](const ScriptedCall& call) {
        const DbValue narrow = call.parameter("@strText")->value;
        const DbValue wide = call.parameter("@strWide")->value;
        return ScriptedReply().columns({ "Narrow", "Wide" }).row({ narrow, wide }).output("@strEcho", narrow);
    });
    const QString insert = QStringLiteral("INSERT INTO Sites (Name, Wide) VALUES (?, ?)");
    server.on(insert, ScriptedReply());
    for (const QByteArray& collation : { Latin1, Utf8 }) {
        SCOPED_TRACE(nameOf(collation));
        auto connection = connect(collation);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text.toStdString());
            const int size = int(c.text.size());
            const QString narrow = collation == Utf8 ? c.text : c.inLatin1Varchar;
            server.clearCalls();

            DbCommand procedure(*connection, DbCommandKind::StoredProcedure, QStringLiteral("EventLogAdd"));
            procedure.addParameter("@strText", DbType::Text, DbDirection::Input, size, c.text);
            procedure.addParameter("@strWide", DbType::WideText, DbDirection::Input, size, c.text);
            procedure.addParameter("@strEcho", DbType::Text, DbDirection::Output, 20);
            DbRecordSet* rows = nullptr;
            ASSERT_NO_THROW(rows = &procedure.open());
            const ScriptedCall call = server.calls(ScriptedCall::Kind::Procedure).at(0);
            EXPECT_EQ(call.parameter("@strText")->value, DbValue(narrow));
            EXPECT_EQ(call.parameter("@strWide")->value, DbValue(c.text));
            // And back: a narrow output and result columns read whole.
            EXPECT_EQ(procedure.parameter("@strEcho").value, DbValue(narrow));
            EXPECT_EQ(rows->field("Narrow").value(), DbValue(narrow));
            EXPECT_EQ(rows->field("Wide").value(), DbValue(c.text));

            DbCommand statement(*connection, DbCommandKind::Text, insert);
            statement.addParameter("Name", DbType::Text, DbDirection::Input, size, c.text);
            statement.addParameter("Wide", DbType::WideText, DbDirection::Input, size, c.text);
            ASSERT_NO_THROW(statement.execute());
            const ScriptedCall query = server.calls(ScriptedCall::Kind::Query).at(0);
            EXPECT_EQ(query.parameters.at(0).value, DbValue(c.text));
            EXPECT_EQ(query.parameters.at(1).value, DbValue(c.text));
        }
        EXPECT_NO_THROW(connection->execute(QStringLiteral("SELECT 1 FROM Information")));
        connection->close();
    }
}

// Texts past what the driver declares for a plain text (4,000 wide characters, 8,000 narrow bytes) arrive whole in
// a procedure and in a statement, and a procedure's narrow local makes room for the bytes of its value (4,001 "ü"
// are 8,002 bytes in UTF-8). Long texts come back whole as a narrow output and as narrow and wide columns.
TEST_F(OdbcTdsTextTest, LongTextsArriveWholeAndComeBackWhole)
{
    struct Case {
        const char* what;
        QString text;
    };
    const std::vector<Case> cases = {
        { "4,000 characters", QString(4000, u'ü') },
        { "4,001 characters", QString(4001, u'ü') },
        { "8,001 characters", QString(8001, u'x') },
        { "a 9,000-character narrow text", QStringLiteral("Zürich € ").repeated(1000) },
        { "a 100,000-character data message", dataMessage(100000) },
    };
    tds.setColumnType("Narrow", TdsColumnType::VarCharMax);
    server.onCall("ProcessXml", [](const ScriptedCall& call) {
        const DbValue narrow = call.parameter("@xml_XmlData")->value;
        const DbValue wide = call.parameter("@strWide")->value;
        return ScriptedReply().columns({ "Narrow", "Wide" }).row({ narrow, wide }).output("@strEcho", narrow);
    });
    const QString update = QStringLiteral("UPDATE Messages SET Body = ?, Wide = ? WHERE MessageID = ?");
    server.on(update, ScriptedReply());
    for (const QByteArray& collation : { Latin1, Utf8 }) {
        SCOPED_TRACE(nameOf(collation));
        auto connection = connect(collation);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const int size = int(c.text.size());
            server.clearCalls();

            DbCommand procedure(*connection, DbCommandKind::StoredProcedure, QStringLiteral("ProcessXml"));
            procedure.addParameter("@xml_XmlData", DbType::Text, DbDirection::Input, size, c.text);
            procedure.addParameter("@strWide", DbType::WideText, DbDirection::Input, size, c.text);
            procedure.addParameter("@strEcho", DbType::Text, DbDirection::Output, 0);
            DbRecordSet* rows = nullptr;
            ASSERT_NO_THROW(rows = &procedure.open());
            const ScriptedCall call = server.calls(ScriptedCall::Kind::Procedure).at(0);
            EXPECT_TRUE(whole(call.parameter("@xml_XmlData")->value, c.text));
            EXPECT_TRUE(whole(call.parameter("@strWide")->value, c.text));
            EXPECT_TRUE(whole(procedure.parameter("@strEcho").value, c.text));
            EXPECT_TRUE(whole(rows->field("Narrow").value(), c.text));
            EXPECT_TRUE(whole(rows->field("Wide").value(), c.text));

            DbCommand statement(*connection, DbCommandKind::Text, update);
            statement.addParameter("Body", DbType::Text, DbDirection::Input, size, c.text);
            statement.addParameter("Wide", DbType::WideText, DbDirection::Input, size, c.text);
            statement.addParameter("MessageID", DbType::Integer, DbDirection::Input, 0, 7);
            ASSERT_NO_THROW(statement.execute());
            const ScriptedCall query = server.calls(ScriptedCall::Kind::Query).at(0);
            EXPECT_TRUE(whole(query.parameters.at(0).value, c.text));
            EXPECT_TRUE(whole(query.parameters.at(1).value, c.text));
            EXPECT_EQ(query.parameters.at(2).value, DbValue(7));
        }
        connection->close();
    }
}
