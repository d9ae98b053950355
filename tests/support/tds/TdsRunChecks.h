#pragma once

#include "platform/db/DbValue.h"
#include "support/tds/TdsRoutes.h"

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
