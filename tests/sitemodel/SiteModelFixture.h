#pragma once

#include "platform/db/DbValue.h"
#include "platform/db/ScriptedServer.h"
#include "sitemodel/DBConfigurationClass.h"
#include "support/TestSupport.h"
#include "support/tds/TdsRoutes.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// A configuration folder whose global settings point at a scripted server, and models built on it.
class SiteModelFixture : public ::testing::Test {
protected:
    // General/Handler as stored (nullptr leaves the key out) and the connection string.
    void writeGlobal(const char* handler, const QString& connectionString);

    // A model built from the folder and loaded on the scripted server.
    std::unique_ptr<DBConfigurationClass> loadedModel();

    // Every call of one procedure or statement, in order.
    std::vector<pelm::ScriptedCall> callsOf(const QString& text) const;
    // The names of the procedures and statements the model sent, in order, without the probe.
    QStringList sentTexts() const;

    // The string the model gets for a scripted server: its own, or in the TDS run a TDS server's in front of it.
    QString connectionStringOf(const pelm::ScriptedServer& scripted) { return routes.connectionStringOf(scripted); }
    static bool throughTds() { return tdstest::TdsRoutes::throughTds(); }

    testsupport::TempFolder folder;
    pelm::ScriptedServer server;
    tdstest::TdsRoutes routes;
};

// What a procedure answers when it reports no error: code 0 and an empty message, as the model's procedures set
// them. A server hands an output the procedure leaves alone back as NULL, which the readers refuse.
pelm::ScriptedReply answer();

// A reply whose outputs carry a procedure's verdict.
pelm::ScriptedReply verdict(const pelm::DbValue& code, const pelm::DbValue& message);
