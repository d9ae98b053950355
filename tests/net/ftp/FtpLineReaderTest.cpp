/*
 * Checks how FtpLineReader cuts a byte stream into command lines. CR LF or a bare LF ends a line,
 * and a line may span reads. Bytes without an end wait, and telnet bytes before ABOR are dropped.
 * A line over the bound is reported once as too long, and the rest of it is discarded up to the
 * next line end.
 */
#include "net/ftp/FtpLineReader.h"

#include <gtest/gtest.h>
#include <vector>

using pelm::ftp::FtpLineReader;

namespace {

// "!" stands for a line reported as too long.
std::vector<std::string> splitAll(FtpLineReader& reader, const std::vector<std::string>& chunks)
{
    std::vector<std::string> out;
    // Lines are drained after every chunk, so a line split across reads shows up only once its end
    // has arrived.
    for (const auto& chunk : chunks) {
        reader.append(chunk.data(), qsizetype(chunk.size()));
        while (auto line = reader.next())
            out.push_back(line->tooLong ? std::string("!") : line->text.toStdString());
    }
    return out;
}

TEST(FtpLineReader, SplitsBoundsAndRecovers)
{
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    const std::string ten(10, 'x');
    const std::vector<Case> cases = {
        { "crlf and lf", { "USER a\r\nPASS b\nNOOP\r\n" }, { "USER a", "PASS b", "NOOP" } },
        { "split across reads", { "US", "ER a\r", "\nNO", "OP\r\n" }, { "USER a", "NOOP" } },
        { "incomplete line waits", { "NOOP" }, {} },
        { "empty line", { "\r\n" }, { "" } },
        { "telnet interrupt before ABOR",
            { "\xff\xf4\xff\xf2"
              "ABOR\r\n" },
            { "ABOR" } },
        { "exactly the bound", { ten + "\r\n" }, { ten } },
        { "one over the bound with its end", { ten + "y\r\n", "NOOP\r\n" }, { "!", "NOOP" } },
        { "over the bound without end: reported once, rest dropped",
            { ten + "yyyy", std::string(100, 'z'), std::string(100, 'z') + "\r\nNOOP\r\n" }, { "!", "NOOP" } },
    };
    for (const auto& c : cases) {
        // With a bound of 10, ten x's pass, eleven come back as "!", and the NOOP after them is
        // read normally.
        FtpLineReader reader(10);
        EXPECT_EQ(splitAll(reader, c.chunks), c.lines) << c.name;
    }
}

TEST(FtpLineReader, ClearDropsEverythingPending)
{
    FtpLineReader reader(100);
    const std::string bytes = "AUTH TLS\r\nUSER injected\r\n";
    reader.append(bytes.data(), qsizetype(bytes.size()));
    ASSERT_EQ(reader.next()->text, QByteArray("AUTH TLS"));
    // clear drops the USER line already buffered behind AUTH TLS, so bytes sent along with that
    // command are never read as a later command.
    reader.clear();
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.hasPendingBytes());
}

} // namespace
