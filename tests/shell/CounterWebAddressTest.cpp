#include "shell/CounterWebAddress.h"

#include <gtest/gtest.h>

TEST(CounterWebAddress, AnIPAddressGivesItsHttpPage)
{
    struct Case {
        const char* address;
        const char* page;
    };
    const Case cases[] = {
        { "192.168.1.20", "http://192.168.1.20" },
        { "10.0.0.5", "http://10.0.0.5" },
        // An IPv4 peer seen through a dual-stack listener.
        { "::ffff:10.0.0.5", "http://10.0.0.5" },
        { "fe80::1", "http://[fe80::1]" },
        { "2001:db8::7", "http://[2001:db8::7]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const QUrl url = CounterWebAddress::PageFor(QString::fromLatin1(c.address));
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), "http");
        EXPECT_EQ(url.toString(), QString::fromLatin1(c.page));
        EXPECT_TRUE(url.path().isEmpty());
        EXPECT_TRUE(url.userInfo().isEmpty());
        EXPECT_FALSE(url.hasQuery());
        EXPECT_FALSE(url.hasFragment());
        EXPECT_EQ(url.port(), -1);
    }
}

// The counter has not uploaded yet: its page is "http://" alone.
TEST(CounterWebAddress, NoAddressGivesHttpAlone)
{
    const QUrl url = CounterWebAddress::PageFor(QString());
    EXPECT_EQ(url.scheme(), "http");
    EXPECT_TRUE(url.host().isEmpty());
    EXPECT_EQ(url.toString(), "http://");
}

// The uploader list is a plain file: whatever it holds may only ever become an http page of an IP
// address, or nothing.
TEST(CounterWebAddress, ATextThatIsNoIPAddressIsRefused)
{
    const char* hostile[] = {
        "evil.example.com",
        "192.168.1.20/admin",
        "192.168.1.20@evil.example.com",
        "evil.example.com#192.168.1.20",
        "192.168.1.20:8080",
        "192.168.1.20?x=1",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "192.168.1.20; rm -rf ~",
        "$(reboot)",
        "`reboot`",
        "192.168.1.20\nhttp://evil",
        "192.168.1.20 & calc",
        "\"192.168.1.20\"",
        "../../etc",
        "%31%39%32.168.1.20",
        "[::1]/x",
    };
    for (const char* text : hostile) {
        SCOPED_TRACE(text);
        const QUrl url = CounterWebAddress::PageFor(QString::fromLatin1(text));
        EXPECT_FALSE(url.isValid());
        EXPECT_TRUE(url.isEmpty());
    }
}
