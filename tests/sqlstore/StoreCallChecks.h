#pragma once

#include "platform/db/ScriptedServer.h"
#include "support/tds/TdsRunChecks.h"

#include <gtest/gtest.h>
#include <vector>

// One parameter as a call should have sent it.
struct ExpectedParameter {
    const char* name;
    pelm::DbType type;
    pelm::DbDirection direction;
    int size;
    pelm::DbValue value;
};

// Every parameter of the call, in the order the store created them.
inline void expectParameters(const pelm::ScriptedCall& call, const std::vector<ExpectedParameter>& expected)
{
    ASSERT_EQ(call.parameters.size(), expected.size()) << call.text.toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        const pelm::DbParameter& p = call.parameters[i];
        const ExpectedParameter& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p.name, QString::fromLatin1(e.name));
        EXPECT_EQ(p.type, e.type);
        EXPECT_EQ(p.direction, e.direction);
        EXPECT_SENT_SIZE(p, e.size);
        EXPECT_SENT_VALUE(p, e.value);
    }
}

// The recorded calls of one procedure or statement.
inline std::vector<pelm::ScriptedCall> callsOf(const pelm::ScriptedServer& server, const QString& text)
{
    std::vector<pelm::ScriptedCall> found;
    for (const pelm::ScriptedCall& c : server.commandCalls()) {
        if (c.text == text)
            found.push_back(c);
    }
    return found;
}
