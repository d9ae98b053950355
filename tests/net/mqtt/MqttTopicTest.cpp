/*
 * Checks MqttTopic's filter matching and its validity checks for filters, topic names and UTF-8,
 * each through a list of inputs and expected answers.
 */
#include "net/mqtt/MqttTopic.h"

#include <QString>
#include <gtest/gtest.h>

using pelm::mqtt::MqttTopic;

namespace {

struct MatchCase {
    const char* filter;
    const char* topic;
    bool matches;
};

TEST(MqttTopic, MatchesFiltersWithWildcards)
{
    // Levels split at every '/', so a leading or trailing slash makes an empty level: '+' matches
    // an empty level ("a//c", "a/"), and "+/+" matches "/a". "a/#" also matches its parent "a" but
    // not "ab". A filter that starts with a wildcard does not match topics beginning with '$', but
    // a filter that names "$SYS" does.
    const MatchCase cases[] = {
        { "a/b/c", "a/b/c", true },
        { "a/b/c", "a/b/cd", false },
        { "a/b/c", "a/b", false },
        { "a/+/c", "a/b/c", true },
        { "a/+/c", "a//c", true },
        { "a/+/c", "a/b/c/d", false },
        { "a/+", "a/", true },
        { "a/+", "a", false },
        { "+", "a", true },
        { "+", "a/b", false },
        { "+/+", "/a", true },
        { "a/#", "a", true },
        { "a/#", "a/b/c", true },
        { "a/#", "ab", false },
        { "#", "a/b", true },
        { "#", "/", true },
        { "/GikenTrastem/PassernetAIO/+/+", "/GikenTrastem/PassernetAIO/123/456", true },
        { "/GikenTrastem/PassernetAIO/+/+", "GikenTrastem/PassernetAIO/123/456", false },
        { "/GikenTrastem/PassernetAIO/+/+", "/GikenTrastem/PassernetAIO/123", false },
        { "#", "$SYS/x", false },
        { "+/x", "$SYS/x", false },
        { "$SYS/#", "$SYS/x", true },
        { "a/", "a/", true },
        { "a/", "a", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MqttTopic::matches(c.filter, c.topic), c.matches) << c.filter << " vs " << c.topic;
}

TEST(MqttTopic, ChecksFiltersAndNames)
{
    // The second argument is a length bound: "abcdef" has 6 bytes, which is over 5.
    EXPECT_TRUE(MqttTopic::isValidFilter("a/+/#", 100));
    EXPECT_TRUE(MqttTopic::isValidFilter("#", 100));
    EXPECT_FALSE(MqttTopic::isValidFilter("a/#/b", 100));
    EXPECT_FALSE(MqttTopic::isValidFilter("a+", 100));
    EXPECT_FALSE(MqttTopic::isValidFilter("a/b#", 100));
    EXPECT_FALSE(MqttTopic::isValidFilter("", 100));
    EXPECT_FALSE(MqttTopic::isValidFilter("abcdef", 5));

    EXPECT_TRUE(MqttTopic::isValidName("a/b", 100));
    EXPECT_FALSE(MqttTopic::isValidName("a/+", 100));
    EXPECT_FALSE(MqttTopic::isValidName("a/#", 100));
    EXPECT_FALSE(MqttTopic::isValidName("", 100));
    // The explicit length keeps the embedded NUL inside the array instead of ending the string
    // there.
    EXPECT_FALSE(MqttTopic::isValidName(QByteArray("a\0b", 3), 100));
}

TEST(MqttTopic, ChecksUtf8)
{
    // The valid input covers 2-, 3- and 4-byte sequences.
    EXPECT_TRUE(MqttTopic::isValidUtf8(QString::fromUtf8("caf\u00e9/\u20ac/\U0001F600").toUtf8()));
    EXPECT_FALSE(MqttTopic::isValidUtf8("\xC3")); // cut short
    EXPECT_FALSE(MqttTopic::isValidUtf8("\xC0\xAF")); // overlong "/"
    EXPECT_FALSE(MqttTopic::isValidUtf8("\xED\xA0\x80")); // surrogate
    EXPECT_FALSE(MqttTopic::isValidUtf8("\xF4\x90\x80\x80")); // beyond U+10FFFF
    EXPECT_FALSE(MqttTopic::isValidUtf8("\xFF"));
}

} // namespace
