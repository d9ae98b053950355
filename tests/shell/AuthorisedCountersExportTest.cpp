#include "AuthorisedCountersFixture.h"
#include "ShippedLanguage.h"

#include "shell/AuthorisedCountersExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QXmlStreamReader>

using namespace shelltest;
using namespace authorisedtest;

TEST_F(AuthorisedCounters, ExportsAreReadBackByACsvReaderAndAnXmlParser)
{
    const QString oddId = "aio,\"1\"&<2>";
    script({ { .key = 1,
                 .id = oddId,
                 .devices = { { 11, "S,1", "Main, \"East\" & Co", "A" }, { 12, "S2", "Line\nbreak", "B" } } },
        { .key = 2, .id = "aio-2", .devices = {}, .created = 1.0, .lastConnection = 1.0 } });
    makeForm();
    form->ShowCounters();
    useManualClock(pelm::DateTime::encodeDateTime(2024, 3, 7, 9, 30));

    // A cancelled dialog writes nothing.
    const QString csvPath = folder.file("table.csv");
    form->ExportCSVTable1->trigger();
    EXPECT_EQ(offeredNames, QStringList({ "AuthorisedCounters-07032024.csv" }));
    EXPECT_FALSE(QFile::exists(csvPath));

    saveAnswer = csvPath;
    form->ExportCSVTable1->trigger();
    const QByteArray csv = testsupport::readFile(csvPath);
    EXPECT_TRUE(csv.endsWith("\r\n"));
    EXPECT_EQ(csv.count("\r\n"), 4); // the line break inside a value is not a line end of its own
    QProcess python;
    python.start("python3",
        { "-c",
            "import csv,json,sys; "
            "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='cp1252')))))",
            csvPath });
    ASSERT_TRUE(python.waitForFinished(30000));
    const QJsonArray lines = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(lines.size(), 4);
    for (const auto& line : lines)
        EXPECT_EQ(line.toArray().size(), 19);
    const QJsonArray header = lines[0].toArray();
    EXPECT_EQ(header[0].toString(), "Authorised");
    EXPECT_EQ(header[18].toString(), "Counter Type");
    const QJsonArray first = lines[1].toArray();
    EXPECT_EQ(first[0].toString(), "Y");
    EXPECT_EQ(first[1].toString(), oddId);
    EXPECT_EQ(first[2].toString(), "Main, \"East\" & Co");
    EXPECT_EQ(first[3].toString(), "S,1");
    EXPECT_EQ(first[6].toString(), "2023/03/15");
    EXPECT_EQ(first[10].toString(), "11");
    EXPECT_EQ(first[14].toString(), "2023/03/16 06:00:00");
    EXPECT_EQ(first[15].toString(), "");
    EXPECT_EQ(lines[2].toArray()[2].toString(), "Line\nbreak");
    const QJsonArray bare = lines[3].toArray();
    EXPECT_EQ(bare[1].toString(), "aio-2");
    EXPECT_EQ(bare[2].toString(), "");
    EXPECT_EQ(bare[6].toString(), ""); // created at 1.0: no date
    EXPECT_EQ(bare[10].toString(), "0");

    // The counter list: one element per counter, its id whole.
    saveAnswer = folder.file("list.xml");
    form->ExportMALXML1->trigger();
    EXPECT_EQ(offeredNames.last(), "ExportedMAL07032024.xml");
    const QByteArray xml = testsupport::readFile(saveAnswer);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<root>\r\n"));
    EXPECT_TRUE(xml.endsWith("</root>\r\n"));
    QXmlStreamReader reader(xml);
    QStringList macs;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QStringLiteral("Counter"))
            macs.append(reader.attributes().value("MAC").toString());
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(macs, QStringList({ oddId, "aio-2" }));

    // A header click reorders both exports.
    press(Qt::LeftButton, 0, Rows::CreatedDate);
    form->ExportMALXML1->trigger();
    EXPECT_LT(testsupport::readFile(saveAnswer).indexOf("aio-2"), testsupport::readFile(saveAnswer).indexOf("aio,"));

    // A file that cannot be written is reported; nothing else changes.
    saveAnswer = folder.file("missing/folder/list.xml");
    form->ExportMALXML1->trigger();
    {
        const ShippedLanguage french("fr");
        ASSERT_TRUE(french.Active());
        form->ExportMALXML1->trigger();
    }
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith("Cannot create file \"" + saveAnswer + "\". ")) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith(
        QString::fromUtf8("Impossible de créer le fichier « ") + saveAnswer + QString::fromUtf8(" ». ")))
        << errors[1].toStdString();
}

TEST(AuthorisedCountersExportTest, FieldsAndEmptyLists)
{
    const struct {
        const char* value;
        const char* field;
    } cases[] = {
        { "plain", "plain" },
        { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "two\r\nlines", "\"two\r\nlines\"" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AuthorisedCountersExport::CsvField(QString::fromLatin1(c.value)), QString::fromLatin1(c.field))
            << c.value;
    EXPECT_EQ(AuthorisedCountersExport::XmlAttributeText("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");

    AuthorisedClientsTableList noRows;
    const QByteArray csv = AuthorisedCountersExport::CsvTable(noRows, {});
    EXPECT_EQ(csv.count("\r\n"), 1);
    DBPhysicalDevicesAuthorisedList noClients;
    EXPECT_EQ(AuthorisedCountersExport::CounterList(noClients),
        QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<root>\r\n</root>\r\n"));

    // Non-ASCII ids stay whole in the UTF-8 list.
    noClients.push_back(std::make_unique<DBPhysicalDevicesAuthorisedClass>());
    noClients.back()->ClientID = QString::fromUtf8("Zürich-計数");
    QXmlStreamReader reader(AuthorisedCountersExport::CounterList(noClients));
    while (!reader.atEnd()
        && !(reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QStringLiteral("Counter"))) { }
    EXPECT_EQ(reader.attributes().value("MAC").toString(), QString::fromUtf8("Zürich-計数"));
}

// A unit id holding control characters (a counter's bytes as they came) is written with blanks in their
// place: a strict XML reader takes the list, and the other characters stay as they were.
TEST_F(AuthorisedCounters, TheCounterListWithAControlCharacterIsReadByAStrictParser)
{
    const QString id = QStringLiteral("aio\x01-7\x1f&\tend");
    script({ { .key = 1, .id = id, .devices = { { 11, "S1", "North", "A" } } } });
    makeForm();
    form->ShowCounters();
    ASSERT_EQ(form->Clients.size(), 1u);
    ASSERT_EQ(form->Clients[0]->ClientID, id);
    saveAnswer = folder.file("list.xml");
    form->ExportMALXML1->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(testsupport::strictXmlProblems({ saveAnswer }), QString());
    EXPECT_TRUE(testsupport::readFile(saveAnswer).contains("<Counter MAC=\"aio -7 &amp;\tend\" />\r\n"))
        << testsupport::readFile(saveAnswer).toStdString();
}
