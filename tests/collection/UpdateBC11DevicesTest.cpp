/*
 * Tests PelmCollectConfigManagerClass::UpdateBC11Devices, which takes pairs of a direction as
 * loaded and its replacement and rewrites the stored entry each old direction was read from. The
 * fixture stores two directions under the same site and device and reads them back into before.
 * changed() builds a replacement with new columns and entrance name and Stored cleared. The tests
 * check the return value (false when all pairs were written, true after any failure), each
 * replacement's Stored flag, LastError, and the stored entries as readDirections sees them
 * afterwards.
 */
#include "ImportTestSupport.h"

#include "collection/PelmCollectConfigManagerClass.h"

#include <gtest/gtest.h>

namespace {

using namespace importtest;

class UpdateDirections : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both directions share site, device and path and differ only in their columns.
        addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2, program.path() + QStringLiteral("C_a.txt"));
        addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 3, 4, program.path() + QStringLiteral("C_a.txt"));
        before = readDirections();
    }
    // A new record for the entry a loaded direction came from, with other columns and entrance name.
    std::unique_ptr<BC11ItemClass> changed(const BC11ItemClass& from, int in, int out, const QString& entrance)
    {
        auto item = std::make_unique<BC11ItemClass>();
        // Assign copies every field of the loaded direction before the changes. Stored is cleared
        // so the tests can see UpdateBC11Devices set it.
        BC11ItemClass::Assign(*item, from);
        item->BC11InCol = in;
        item->BC11OutCol = out;
        item->PelmEntranceName = entrance;
        item->Stored = false;
        return item;
    }

    collecttest::ProgramFolder program;
    BC11ItemList before;
};

TEST_F(UpdateDirections, EachDirectionRewritesTheEntryItWasReadFrom)
{
    auto first = changed(*before[0], 3, 4, QStringLiteral("was one"));
    auto second = changed(*before[1], 1, 2, QStringLiteral("was two"));
    PelmCollectConfigManagerClass manager;
    // The columns are swapped between the two directions. The result shows each entry rewritten in
    // place from its own pair, keeping file order.
    EXPECT_FALSE(manager.UpdateBC11Devices({ { before[0].get(), first.get() }, { before[1].get(), second.get() } }));
    EXPECT_TRUE(first->Stored);
    EXPECT_TRUE(second->Stored);
    const BC11ItemList after = readDirections();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]->PelmEntranceName, "was one");
    EXPECT_EQ(after[0]->BC11InCol, 3);
    EXPECT_EQ(after[1]->PelmEntranceName, "was two");
    EXPECT_EQ(after[1]->BC11InCol, 1);
}

TEST_F(UpdateDirections, AnEntryIsTakenOnce)
{
    // Two directions read from entries of the same key: each takes its own, in file order.
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2, program.path() + QStringLiteral("C_a.txt"));
    // The third stored direction has the same key and columns as the first. Updating before[2]
    // must therefore land on the third entry, with the middle one keeping its entrance name.
    before = readDirections();
    auto a = changed(*before[0], 1, 2, QStringLiteral("A"));
    auto b = changed(*before[2], 1, 2, QStringLiteral("B"));
    PelmCollectConfigManagerClass manager;
    EXPECT_FALSE(manager.UpdateBC11Devices({ { before[0].get(), a.get() }, { before[2].get(), b.get() } }));
    const BC11ItemList after = readDirections();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0]->PelmEntranceName, "A");
    EXPECT_EQ(after[1]->PelmEntranceName, "Door 3");
    EXPECT_EQ(after[2]->PelmEntranceName, "B");
}

TEST_F(UpdateDirections, AGoneEntryFailsWithoutHoldingBackTheOthers)
{
    BC11ItemClass gone;
    gone.BC11SiteID = QStringLiteral("OPX");
    gone.BC11DeviceID = QStringLiteral("07");
    // No stored entry has columns 7 and 8, so this direction matches nothing.
    gone.BC11InCol = 7;
    gone.BC11OutCol = 8;
    auto kept = changed(*before[1], 3, 4, QStringLiteral("renamed"));
    auto lost = changed(gone, 7, 8, QStringLiteral("nowhere"));
    PelmCollectConfigManagerClass manager;
    // The unmatched pair comes first. The second is still written, the call returns true, and
    // LastError reports ErrorUpdateNoMatch.
    EXPECT_TRUE(manager.UpdateBC11Devices({ { &gone, lost.get() }, { before[1].get(), kept.get() } }));
    EXPECT_EQ(manager.LastError().code, PelmCollectConfigManagerClass::ErrorUpdateNoMatch);
    EXPECT_TRUE(kept->Stored);
    EXPECT_FALSE(lost->Stored);
    const BC11ItemList after = readDirections();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1]->PelmEntranceName, "renamed");
}

} // namespace
