#include "AuthorisedCountersFixture.h"
#include "ShippedLanguage.h"

#include "shell/AuthorisedCountersExport.h"
#include "support/SmallFileSystem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QXmlStreamReader>

using namespace shelltest;
using namespace authorisedtest;

namespace {

// What Python makes of a file, run with its path: its output read as JSON.
QJsonArray pythonReadBack(const char* program, const QString& path, const QString& argument = QString())
{
    QProcess python;
    QStringList arguments { "-c", QString::fromLatin1(program), path };
    if (!argument.isEmpty())
        arguments.append(argument);
    python.start("python3", arguments);
    if (!python.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// The table as Python's csv module reads it in that encoding: one array of fields per line.
QJsonArray csvReadBack(const QString& path, const QString& encoding)
{
    return pythonReadBack("import csv,json,sys; "
                          "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding=sys.argv[2])))))",
        path, encoding);
}

// The MAC attributes of the counter list as Python's XML parser gives them back.
QStringList macsReadBack(const QString& path)
{
    QStringList macs;
    for (const auto& mac :
        pythonReadBack("import json,sys,xml.etree.ElementTree as E; "
                       "print(json.dumps([c.get('MAC') for c in E.parse(sys.argv[1]).iter('Counter')]))",
            path))
        macs.append(mac.toString());
    return macs;
}

const QByteArray Utf8Mark("\xEF\xBB\xBF");

} // namespace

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
// place, and a tab, a carriage return or a line feed as a character reference: a strict XML reader takes the list
// and gives back every id as stored but for the blanks.
TEST_F(AuthorisedCounters, TheCounterListIsReadByAStrictParserWithTabsAndLineBreaksKept)
{
    const QStringList ids { QStringLiteral("aio\x01-7\x1f&\tend"), "two\r\nlines", "line\nfeed", "carriage\rreturn",
        "\ttabs\t", QString::fromUtf8("Łódź\t1") };
    std::vector<Counter> counters;
    for (int i = 0; i < ids.size(); ++i)
        counters.push_back({ .key = i + 1, .id = ids[i], .devices = { { 11 + i, "S1", "North", "A" } } });
    script(counters);
    makeForm();
    form->ShowCounters();
    ASSERT_EQ(unitIdsInOrder(), ids);
    saveAnswer = folder.file("list.xml");
    form->ExportMALXML1->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(testsupport::strictXmlProblems({ saveAnswer }), QString());
    QStringList expected = ids;
    expected[0] = QStringLiteral("aio -7 &\tend");
    EXPECT_EQ(macsReadBack(saveAnswer), expected);
    // Everything else of the file as it was: one line per counter, CR LF after each.
    const QByteArray xml = testsupport::readFile(saveAnswer);
    EXPECT_TRUE(xml.contains("<Counter MAC=\"aio -7 &amp;&#9;end\" />\r\n")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<Counter MAC=\"two&#13;&#10;lines\" />\r\n")) << xml.toStdString();
    EXPECT_EQ(xml.count("\r\n"), ids.size() + 3);
    EXPECT_EQ(xml.count('\n'), ids.size() + 3);
    EXPECT_EQ(xml.count('\t'), 0);
}

// Through the real driver, as a site runs it: the table holds every name as the grid shows it. Names that
// Windows-1252 holds keep that code page without a mark; one it lacks makes the whole file UTF-8 behind a mark.
// Python's csv module reads each back in the encoding its first bytes give.
TEST_F(AuthorisedCounters, TheCsvTableHoldsEveryNameAsTheGridShowsItInEitherEncoding)
{
    useTdsServer();
    const struct {
        const char* name;
        std::vector<Counter> counters;
        bool marked;
        QByteArray codePageBytes; // a name as Windows-1252 writes it, in an unmarked file
    } cases[] = {
        { "Windows-1252 holds every name",
            { { .key = 1,
                  .id = QString::fromUtf8("aio-Köln"),
                  .devices = { { 11, "S1", QString::fromUtf8("Köln"), "K1", "Y", QString::fromUtf8("Straße €5 ‰") },
                      { 12, "S2", QString::fromUtf8("Zürich"), "Z1", "Y", QString::fromUtf8("Gare «Est»") } } },
                { .key = 2, .id = "aio-2", .devices = {} } },
            false,
            QByteArray("K\xF6ln,S1,Stra\xDF"
                       "e \x80"
                       "5 \x89,K1") },
        { "a name Windows-1252 lacks",
            { { .key = 1,
                  .id = "aio-1",
                  .devices = { { 11, "PL1", QString::fromUtf8("Łódź"), "L1", "Y", QString::fromUtf8("Łódź Główna") },
                      { 12, "DE1", QString::fromUtf8("Köln"), "K1", "Y", QString::fromUtf8("Köln Süd") } } },
                { .key = 2,
                    .id = QString::fromUtf8("aio-Ω"),
                    .devices = { { 21, "GR1", QString::fromUtf8("Αθήνα"), "A1", "Y", QString::fromUtf8("Αθήνα") } } },
                { .key = 3, .id = "aio-3", .devices = {} } },
            true, {} },
    };
    makeForm();
    form->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.counters);
        ASSERT_TRUE(form->RefreshCounters());
        ASSERT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        saveAnswer = folder.file(c.marked ? "marked.csv" : "plain.csv");
        form->ExportCSVTable1->trigger();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        const QByteArray bytes = testsupport::readFile(saveAnswer);
        EXPECT_EQ(bytes.startsWith(Utf8Mark), c.marked);
        if (!c.marked) {
            EXPECT_TRUE(bytes.contains(c.codePageBytes)) << bytes.toStdString();
        }
        EXPECT_FALSE(bytes.contains('?')) << bytes.toStdString();

        const QJsonArray lines = csvReadBack(saveAnswer, c.marked ? "utf-8-sig" : "cp1252");
        ASSERT_EQ(lines.size(), int(form->Rows.size()) + 1);
        EXPECT_EQ(lines[0].toArray()[0].toString(), "Authorised");
        for (int r = 1; r < lines.size(); ++r) {
            const QJsonArray fields = lines[r].toArray();
            ASSERT_EQ(fields.size(), 19) << r;
            const AuthorisedClientsTableClass& row = *form->Rows[r - 1];
            EXPECT_EQ(fields[1].toString(), row.ClientID) << r;
            if (row.FirstRow) {
                EXPECT_EQ(fields[1].toString(), cell(r, Rows::UnitID)) << r;
            }
            EXPECT_EQ(fields[2].toString(), cell(r, Rows::SiteName)) << r;
            EXPECT_EQ(fields[3].toString(), cell(r, Rows::SiteID)) << r;
            EXPECT_EQ(fields[4].toString(), cell(r, Rows::DeviceName)) << r;
            EXPECT_EQ(fields[5].toString(), cell(r, Rows::DeviceID)) << r;
        }
        const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
        if (!keep.isEmpty())
            form->grab().save(
                QDir(keep).filePath(c.marked ? "authorised-counters-marked.png" : "authorised-counters-plain.png"));
        // The grid shows the names as the database holds them.
        QStringList siteNames;
        for (const auto& row : form->Rows)
            siteNames.append(row->SiteName);
        for (const Counter& counter : c.counters) {
            for (const Device& device : counter.devices)
                EXPECT_TRUE(siteNames.contains(device.siteName)) << device.siteName.toStdString();
        }
    }

    // The French headers (with "é" and "’") fit the code page: a table of such names stays unmarked.
    script(cases[0].counters);
    ASSERT_TRUE(form->RefreshCounters());
    {
        const ShippedLanguage french("fr");
        ASSERT_TRUE(french.Active());
        saveAnswer = folder.file("french.csv");
        form->ExportCSVTable1->trigger();
    }
    EXPECT_FALSE(testsupport::readFile(saveAnswer).startsWith(Utf8Mark));
    const QJsonArray french = csvReadBack(saveAnswer, "cp1252");
    ASSERT_FALSE(french.isEmpty());
    EXPECT_EQ(french[0].toArray()[1].toString(), QString::fromUtf8("ID de l’unité"));
}

// A file that cannot be made and one that can be made but not written: each box says which, with the system's
// own reason, and no part of the file is left. The full disk is a small file system of its own.
TEST_F(AuthorisedCounters, AFailedExportNamesTheSystemsReasonAndLeavesNoPartOfTheFile)
{
    useTdsServer();
    script({ { .key = 1,
        .id = "aio-1",
        .devices = { { 11, "PL1", QString::fromUtf8("Łódź"), "L1", "Y", QString::fromUtf8("Łódź Główna") } } } });
    makeForm();
    form->ShowCounters();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();

    testsupport::SmallFileSystem disk(folder.file("disk"), 16);
    if (!disk.mounted())
        GTEST_SKIP() << disk.Problem().toStdString();
    ASSERT_TRUE(disk.fill("filler"));
    const auto diskEntries = [this] {
        return QDir(folder.file("disk")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    const struct {
        const char* name;
        QString path;
        QString english;
        QString french;
    } cases[] = {
        { "full disk", folder.file("disk/table.csv"), "Cannot write file \"%1\". No space left on device",
            QString::fromUtf8("Impossible d’écrire le fichier « %1 ». No space left on device") },
        { "no folder", folder.file("missing/table.csv"), "Cannot create file \"%1\". No such file or directory",
            QString::fromUtf8("Impossible de créer le fichier « %1 ». No such file or directory") },
        { "a folder of that name", folder.file("disk"), "Cannot create file \"%1\". Is a directory",
            QString::fromUtf8("Impossible de créer le fichier « %1 ». Is a directory") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saveAnswer = c.path;
        for (QAction* export_ : { form->ExportCSVTable1, form->ExportMALXML1 }) {
            errors.clear();
            export_->trigger();
            EXPECT_EQ(errors, QStringList({ c.english.arg(c.path) }));
            EXPECT_EQ(diskEntries(), QStringList({ "filler" }));
            EXPECT_FALSE(QFileInfo(c.path).isFile());
        }
        const ShippedLanguage french("fr");
        ASSERT_TRUE(french.Active());
        errors.clear();
        form->ExportCSVTable1->trigger();
        EXPECT_EQ(errors, QStringList({ c.french.arg(c.path) }));
    }

    // The box as the operator sees it.
    saveAnswer = folder.file("disk/table.csv");
    EXPECT_EQ(catchErrorBoxes([this] { form->ExportCSVTable1->trigger(); }, "authorised-counters-full-disk"),
        QStringList({ "Cannot write file \"" + saveAnswer + "\". No space left on device" }));
}
