/*
 * Tests pelm::toCommaText and pelm::fromCommaText, which turn a string list into one
 * comma-separated text and back. The first table must hold both ways, writing and reading. The
 * second only reads, covering texts the writer does not make, such as blanks between items,
 * unclosed quotes and an embedded NUL.
 */
#include "collection/CommaText.h"

#include <gtest/gtest.h>

namespace {

// A list together with the exact text the writer must give for it; reading that text must give the
// same list back.
struct WriteCase {
    QStringList items;
    QString text;
};

TEST(CommaText, WritesTheListAndReadsItBack)
{
    // Items holding a blank, comma, quote or tab are quoted, with inner quotes doubled. An empty
    // list gives an empty text, but a list of one empty item gives two quotes. Empty items
    // elsewhere are just nothing between commas, so "a," stands for two items.
    const WriteCase cases[] = { WriteCase { {}, QString() }, WriteCase { { QString() }, QStringLiteral("\"\"") },
        WriteCase { { QStringLiteral("10.0.0.1-10.0.0.20"), QStringLiteral("192.168.1.*") },
            QStringLiteral("10.0.0.1-10.0.0.20,192.168.1.*") },
        WriteCase { { QStringLiteral("a b") }, QStringLiteral("\"a b\"") },
        WriteCase { { QStringLiteral("a,b"), QStringLiteral("c") }, QStringLiteral("\"a,b\",c") },
        WriteCase { { QStringLiteral("say \"hi\"") }, QStringLiteral("\"say \"\"hi\"\"\"") },
        WriteCase { { QStringLiteral("tab\there") }, QStringLiteral("\"tab\there\"") },
        WriteCase { { QStringLiteral("a"), QString(), QStringLiteral("b") }, QStringLiteral("a,,b") },
        WriteCase { { QStringLiteral("a"), QString() }, QStringLiteral("a,") },
        WriteCase { { QString(), QStringLiteral("a") }, QStringLiteral(",a") },
        WriteCase { { QStringLiteral("caf\u00e9") }, QStringLiteral("caf\u00e9") } };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(pelm::toCommaText(c.items), c.text);
        EXPECT_EQ(pelm::fromCommaText(c.text), c.items);
    }
}

// A text and the list the reader must make of it, for texts that need not come back the same when
// written again.
struct ReadCase {
    QString text;
    QStringList items;
};

TEST(CommaText, SplitsAsStored)
{
    const ReadCase cases[] = { // Outside quotes blanks and control characters split too, and blanks around items go.
        ReadCase { QStringLiteral("a b,c"), { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") } },
        ReadCase { QStringLiteral("  a ,  b  "), { QStringLiteral("a"), QStringLiteral("b") } },
        ReadCase { QStringLiteral("a\r\nb"), { QStringLiteral("a"), QStringLiteral("b") } },
        ReadCase { QStringLiteral("\"x y\", z"), { QStringLiteral("x y"), QStringLiteral("z") } },
        ReadCase { QStringLiteral("\"a\"\"b\""), { QStringLiteral("a\"b") } },
        // A quote that is never closed takes the rest of the text.
        ReadCase { QStringLiteral("\"open, end"), { QStringLiteral("open, end") } },
        // Text right after a closing quote starts the next item.
        ReadCase { QStringLiteral("\"ab\"cd"), { QStringLiteral("ab"), QStringLiteral("cd") } },
        ReadCase { QStringLiteral("a , , b"), { QStringLiteral("a"), QString(), QStringLiteral("b") } },
        ReadCase { QStringLiteral("a, "), { QStringLiteral("a") } }, ReadCase { QStringLiteral("   "), {} },
        ReadCase { QStringLiteral(","), { QString(), QString() } },
        ReadCase { QString::fromUtf16(u"a\0,b", 4), { QStringLiteral("a") } }
    };
    // A blank after the last comma gives no empty last item: "a, " reads as one item, while "a,"
    // in the first table reads as two. A lone comma gives two empty items. The NUL case has length
    // 4 and reads only "a", so the text ends at the NUL.
    for (const ReadCase& c : cases)
        EXPECT_EQ(pelm::fromCommaText(c.text), c.items) << c.text.toStdString();
}

} // namespace
