#pragma once

#include "platform/db/DbValue.h"
#include "platform/db/ScriptedServer.h"
#include "sitemodel/DBConfigurationClass.h"
#include "support/TestSupport.h"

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

    testsupport::TempFolder folder;
    pelm::ScriptedServer server;
};

// A reply whose outputs carry a procedure's verdict.
pelm::ScriptedReply verdict(const pelm::DbValue& code, const pelm::DbValue& message);
// The reply of a procedure that ran without complaint: code 0 and an empty message, as the database's
// procedures set them. A reply without them leaves both NULL, which a reader takes as a failure.
pelm::ScriptedReply succeeded();
