/*
 * Tests the id check that keeps client and site ids from naming paths outside the store, first
 * over a table of ids and then through the store's client calls, which must refuse bad ids and
 * write only an event log.
 */
#include "StoreFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {
class PathIds : public StoreFixture { };
}

TEST_F(PathIds, TheIdCheck)
{
    const struct {
        QString id;
        bool safe;
    } cases[] = {
        { "AB:CD:12", true },
        { "SITE 1", true },
        { "Caf\u00e9-7", true },
        { "a.b", true },
        { "x_y-z", true },
        { "", false },
        { ".", false },
        { "..", false },
        { "../x", false },
        { "a/b", false },
        { "a\\b", false },
        { "..\\..\\x", false },
        { "a..b", false },
        { QString("a") + QChar(0) + "b", false },
        { "tab\there", false },
        { "line\nbreak", false },
        { QString("del") + QChar(0x7F), false },
        { QString("c1") + QChar(0x85), false },
    };
    // Accepted ids may hold spaces, colons, inner dots and non-ASCII letters; refused ones are
    // empty, all dots, contain either slash or two dots in a row, or hold a control character such
    // as NUL, tab, newline, DEL (0x7F) or 0x85.
    for (const auto& c : cases)
        EXPECT_EQ(FileHandler::IsSafePathId(c.id), c.safe) << c.id.toStdString();
}

TEST_F(PathIds, BadClientIdsAreRefusedAndNothingIsWrittenOutside)
{
    writeDefaultGlobal();
    auto store = makeStore();
    // Four ids, each refused by four calls, so sixteen refusals reach the event log.
    for (const QString& id : { QString("../../escaped"), QString("a/b"), QString("..\\x"), QString("bad\x01") }) {
        bool authorised = false, blacklisted = false;
        QString error;
        EXPECT_FALSE(
            store->RegisterMessageClient(13, "1", id, "s", "e", "", 0, 0, false, 0, authorised, blacklisted, error))
            << id.toStdString();
        EXPECT_TRUE(error.contains("Refused client id")) << error.toStdString();
        EXPECT_FALSE(store->SetLastDataStamp(id, 1.0));
        EXPECT_FALSE(store->SetDevices(id, {}));
        PhysicalDeviceClientFileClass record;
        record.Identity = id;
        error.clear();
        EXPECT_FALSE(store->WriteClientFile(record, error));
        EXPECT_FALSE(error.isEmpty());
    }
    // Only the event log was written, and only inside the data folder.
    QStringList written;
    // Lists every file under the root, hidden ones included, as paths relative to the root.
    QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << it.next().mid(root().size());
    written.sort();
    EXPECT_EQ(written, (QStringList { "conf/PelmGlobal.xml", "data/Events/20240315.pelmlog" }));
    const auto lines = eventLines("20240315");
    EXPECT_EQ(lines.size(), 16);
    for (const QByteArray& line : lines) {
        // Every event line splits into seven fields on the separator byte, with the same value in
        // the fourth and the refusal text in the sixth.
        const auto fields = line.split('\xAC');
        ASSERT_EQ(fields.size(), 7);
        EXPECT_EQ(fields[3], "3");
        EXPECT_TRUE(fields[5].startsWith("Refused client id")) << fields[5].data();
    }
}
