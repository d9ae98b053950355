/*
 * Checks that limit keys are the fixed prefix followed by the trimmed, upper-cased site and zone.
 */
#include "reporting/OccupancyLimitKeys.h"

#include <gtest/gtest.h>

TEST(OccupancyLimitKeys, SiteAndZoneUpperCasedAndTrimmed)
{
    struct Case {
        QString site;
        QString zone;
        QString limit;
    };
    const Case cases[] = {
        { "MALL1", "X", "OccupancyLimitMALL1X" },
        { " mall1 ", "x", "OccupancyLimitMALL1X" },
        { "\tMall 1\n", " x ", "OccupancyLimitMALL 1X" },
        { "", "X", "OccupancyLimitX" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site.toStdString());
        EXPECT_EQ(OccupancyLimitKeys::Limit(c.site, c.zone), c.limit);
        // The amber key differs from the plain key only by "Amber" before "Limit", so both share
        // the site-and-zone suffix.
        EXPECT_EQ(OccupancyLimitKeys::AmberLimit(c.site, c.zone), QString(c.limit).replace("Limit", "AmberLimit"));
    }
    // The one-argument form gives the same key as passing zone "X".
    EXPECT_EQ(OccupancyLimitKeys::Limit(" mall1 "), "OccupancyLimitMALL1X");
    EXPECT_EQ(OccupancyLimitKeys::Suffix("abc"), "ABCX");
}
