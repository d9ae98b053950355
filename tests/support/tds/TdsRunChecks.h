#pragma once

#include "platform/db/DbValue.h"
#include "platform/db/ScriptedServer.h"
#include "support/tds/TdsRoutes.h"

#include <algorithm>
#include <gtest/gtest.h>

// What only the scripted back-end sees, so the TDS run leaves it out: a command's time-out (the driver keeps it),
// whether it was prepared, the size of a number or a date, and the value an output-only parameter goes out with.
#define EXPECT_TIMEOUT(call, seconds)                                                                                  \
    do {                                                                                                               \
        if (!tdstest::TdsRoutes::throughTds()) {                                                                       \
            EXPECT_EQ((call).timeoutSeconds, seconds);                                                                 \
        }                                                                                                              \
    } while (0)
#define EXPECT_PREPARED(call)                                                                                          \
    do {                                                                                                               \
        if (!tdstest::TdsRoutes::throughTds()) {                                                                       \
            EXPECT_TRUE((call).prepared);                                                                              \
        }                                                                                                              \
    } while (0)
#define EXPECT_SENT_SIZE(parameter, expected)                                                                          \
    do {                                                                                                               \
        if (!tdstest::TdsRoutes::throughTds()) {                                                                       \
            EXPECT_EQ((parameter).size, expected);                                                                     \
        } else if ((parameter).type == pelm::DbType::Text || (parameter).type == pelm::DbType::WideText) {             \
            EXPECT_EQ((parameter).size, tdstest::sizeSeenThroughTds(parameter, expected));                             \
        }                                                                                                              \
    } while (0)
#define EXPECT_SENT_VALUE(parameter, expected)                                                                         \
    do {                                                                                                               \
        if (!tdstest::TdsRoutes::throughTds() || (parameter).direction != pelm::DbDirection::Output) {                 \
            EXPECT_EQ((parameter).value, expected);                                                                    \
        }                                                                                                              \
    } while (0)

namespace tdstest {

// Through TDS the server sees the size of a procedure's local: one that receives a value has room for it, a narrow
// one for the bytes the value may take in the server's code page (as many as in UTF-8); past 4,000 wide characters or
// 8,000 bytes it is a max type, of size 0.
inline int sizeSeenThroughTds(const pelm::DbParameter& p, int size)
{
    const bool wide = p.type == pelm::DbType::WideText;
    int seen = size;
    if (p.direction != pelm::DbDirection::Output && !p.value.isNull() && size > 0) {
        const QString value = p.value.toText();
        seen = std::max(size, int(wide ? value.size() : value.toUtf8().size()));
    }
    return seen > (wide ? 4000 : 8000) ? 0 : seen;
}

// Server errors delivered as messages of a call that still succeeded: only the scripted back-end can answer so.
// Through a server an error fails the statement, and the run through TDS leaves such a reply out.
inline bool errorsAmongMessagesOfASuccess(const pelm::ScriptedReply& reply)
{
    return reply.error.isEmpty()
        && std::any_of(
            reply.messages.begin(), reply.messages.end(), [](const pelm::DbMessage& m) { return !m.isInformation(); });
}

} // namespace tdstest
