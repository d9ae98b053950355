#include "reporting/AlarmPlayer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

// The shipped alarm, played by the real player, runs to its end without holding up the caller; a second
// play while it sounds starts it again.
TEST(AlarmPlayer, PlaysTheShippedSoundToItsEnd)
{
    const QString file = testsupport::programDir() + QStringLiteral("/occupancyalarm.mp3");
    ASSERT_TRUE(QFile::exists(file));
    MediaAlarmPlayer player;
    player.Play(file);
    // Play hands the sound to the audio back-end and returns; the sound itself lasts over a second.
    EXPECT_FALSE(player.Finished());
    EXPECT_TRUE(testsupport::waitFor([&] { return player.Playing() || !player.LastError().isEmpty(); }, 10000));
    player.Play(file);
    EXPECT_TRUE(testsupport::waitFor([&] { return player.Finished() || !player.LastError().isEmpty(); }, 30000));
    EXPECT_TRUE(player.LastError().isEmpty()) << player.LastError().toStdString();
    EXPECT_TRUE(player.Finished());
    EXPECT_FALSE(player.Playing());
}

// A file that is not there reports its failure without blocking.
TEST(AlarmPlayer, MissingFileFails)
{
    MediaAlarmPlayer player;
    player.Play(QStringLiteral("/nonexistent/occupancyalarm.mp3"));
    EXPECT_TRUE(testsupport::waitFor([&] { return !player.LastError().isEmpty() || player.Finished(); }, 10000));
    EXPECT_FALSE(player.Finished());
}
