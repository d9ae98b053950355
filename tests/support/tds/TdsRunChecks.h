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
        if (!tdstest::TdsRoutes::throughTds() || (parameter).type == pelm::DbType::Text                                \
            || (parameter).type == pelm::DbType::WideText) {                                                           \
            EXPECT_EQ((parameter).size, expected);                                                                     \
        }                                                                                                              \
    } while (0)
#define EXPECT_SENT_VALUE(parameter, expected)                                                                         \
    do {                                                                                                               \
        if (!tdstest::TdsRoutes::throughTds() || (parameter).direction != pelm::DbDirection::Output) {                 \
            EXPECT_EQ((parameter).value, expected);                                                                    \
        }                                                                                                              \
    } while (0)

namespace tdstest {

// Server errors delivered as messages of a call that still succeeded: only the scripted back-end can answer so.
// Through a server an error fails the statement, and the run through TDS leaves such a reply out.
inline bool errorsAmongMessagesOfASuccess(const pelm::ScriptedReply& reply)
{
    return reply.error.isEmpty()
        && std::any_of(
            reply.messages.begin(), reply.messages.end(), [](const pelm::DbMessage& m) { return !m.isInformation(); });
}

} // namespace tdstest
