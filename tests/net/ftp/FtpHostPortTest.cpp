/*
 * Checks how address and port arguments of PORT and EPRT are parsed and how PASV replies are
 * formatted, against tables of accepted and refused text. For each case the parse result must
 * equal ok, and address and port are compared only when parsing succeeded. PORT carries four
 * address bytes and two port bytes, and the port is p1 * 256 + p2: "4,1" gives 1025 and "200,10"
 * gives 51210.
 */
#include "net/ftp/FtpHostPort.h"

#include <gtest/gtest.h>

using pelm::ftp::FtpHostPort;

namespace {

struct AddressCase {
    const char* text;
    bool ok;
    const char* address;
    quint16 port;
};

TEST(FtpHostPort, ParsesPort)
{
    // Surrounding blanks are accepted. Port 0, a byte above 255, five or seven fields, a negative
    // or empty field and letters are refused.
    const std::vector<AddressCase> cases = {
        { "127,0,0,1,4,1", true, "127.0.0.1", 1025 },
        { " 192,168,1,20,200,10 ", true, "192.168.1.20", 51210 },
        { "127,0,0,1,0,0", false, "", 0 }, // port 0
        { "127,0,0,1,256,1", false, "", 0 },
        { "127,0,0,1,4", false, "", 0 },
        { "127,0,0,1,4,1,1", false, "", 0 },
        { "127,0,0,-1,4,1", false, "", 0 },
        { "127,0,0,1,4,", false, "", 0 },
        { "a,b,c,d,e,f", false, "", 0 },
        { "", false, "", 0 },
    };
    for (const auto& c : cases) {
        QHostAddress address;
        quint16 port = 0;
        EXPECT_EQ(FtpHostPort::parsePort(QString::fromLatin1(c.text), address, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address.toString(), QString::fromLatin1(c.address)) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(FtpHostPort, ParsesEprt)
{
    // EPRT takes its delimiter from the first character, so "!" works as well as "|". Family 1
    // needs an IPv4 address and 2 an IPv6 one, a host name is refused, and the port must lie in 1
    // to 65535.
    const std::vector<AddressCase> cases = {
        { "|1|127.0.0.1|1025|", true, "127.0.0.1", 1025 }, { "!1!10.1.2.3!65535!", true, "10.1.2.3", 65535 },
        { "|2|::1|2121|", true, "::1", 2121 }, { "|1|::1|2121|", false, "", 0 }, // family and address disagree
        { "|2|127.0.0.1|2121|", false, "", 0 }, { "|3|127.0.0.1|2121|", false, "", 0 },
        { "|1|127.0.0.1|0|", false, "", 0 }, { "|1|127.0.0.1|65536|", false, "", 0 },
        { "|1|127.0.0.1|1025", false, "", 0 }, { "|1|host.example|1025|", false, "", 0 },
        { "|1|127.0.0.1|1025|x|", false, "", 0 }, { " 1 127.0.0.1 1025 ", false, "", 0 }, // a blank is no delimiter
    };
    for (const auto& c : cases) {
        QHostAddress address;
        quint16 port = 0;
        EXPECT_EQ(FtpHostPort::parseEprt(QString::fromLatin1(c.text), address, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address.toString(), QString::fromLatin1(c.address)) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(FtpHostPort, FormatsPasvAndComparesMappedAddresses)
{
    // PASV splits 51210 into 200 and 10. An IPv4-mapped IPv6 address is written in its IPv4 form,
    // while a pure IPv6 address has no PASV form and yields an empty string. sameHost likewise
    // counts a mapped address as equal to its plain one.
    EXPECT_EQ(FtpHostPort::formatPasv(QHostAddress(QStringLiteral("192.168.1.20")), 51210),
        QStringLiteral("192,168,1,20,200,10"));
    EXPECT_EQ(FtpHostPort::formatPasv(QHostAddress(QStringLiteral("::ffff:127.0.0.1")), 1025),
        QStringLiteral("127,0,0,1,4,1"));
    EXPECT_TRUE(FtpHostPort::formatPasv(QHostAddress(QStringLiteral("::1")), 1025).isEmpty());
    EXPECT_TRUE(FtpHostPort::sameHost(
        QHostAddress(QStringLiteral("::ffff:10.0.0.1")), QHostAddress(QStringLiteral("10.0.0.1"))));
    EXPECT_FALSE(
        FtpHostPort::sameHost(QHostAddress(QStringLiteral("10.0.0.2")), QHostAddress(QStringLiteral("10.0.0.1"))));
}

} // namespace
