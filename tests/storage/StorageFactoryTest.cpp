/*
 * Checks that CreateFromSettings reads General/Handler from PelmGlobal.xml and makes a FileHandler
 * for 1, a DatabaseHandler for 2 and no store for any other number. The owner default is used when
 * the key is missing or not a number.
 */
#include "StoreFixture.h"

#include "sqlstore/DatabaseHandler.h"
#include "storagefactory/StorageFactory.h"

namespace {
class StorageFactoryTest : public StoreFixture { };
}

TEST_F(StorageFactoryTest, GeneralHandlerPicksTheBackEnd)
{
    const struct {
        const char* stored; // nullptr: key missing
        int ownerDefault;
        int handler;
        bool fileStore;
        bool databaseStore;
    } cases[] = {
        { "1", 0, 1, true, false },
        { "2", 0, 2, false, true },
        { "2", 1, 2, false, true },
        { "0", 1, 0, false, false },
        { "3", 0, 3, false, false },
        { "-1", 1, -1, false, false },
        { "abc", 0, 0, false, false },
        { "abc", 1, 1, true, false },
        { nullptr, 0, 0, false, false },
        { nullptr, 1, 1, true, false },
    };
    for (const auto& c : cases) {
        Keys keys { { { "File", "Path" }, dataPath() } };
        if (c.stored)
            keys[{ "General", "Handler" }] = c.stored;
        writeGlobal(keys);
        // Starts at -99 so that a handler the call never writes fails every case.
        int handler = -99;
        QString error;
        auto storage = StorageFactory::CreateFromSettings(configPath(), 3, c.ownerDefault, handler, error);
        const std::string label = std::string(c.stored ? c.stored : "missing") + "/" + std::to_string(c.ownerDefault);
        EXPECT_EQ(handler, c.handler) << label;
        auto* file = dynamic_cast<FileHandler*>(storage.get());
        EXPECT_EQ(file != nullptr, c.fileStore) << label;
        auto* database = dynamic_cast<DatabaseHandler*>(storage.get());
        EXPECT_EQ(database != nullptr, c.databaseStore) << label;
        EXPECT_EQ(storage != nullptr, c.fileStore || c.databaseStore) << label;
        // The store takes the application type given, 3, and an owner value of 0 whatever the
        // owner default is.
        if (storage) {
            EXPECT_EQ(storage->ApplicationType, 3);
            EXPECT_EQ(storage->OwnerValue, 0);
        }
        // Getting no store for a handler number is not reported as an error.
        EXPECT_TRUE(error.isEmpty()) << label;
    }
}
