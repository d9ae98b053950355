/*
 * Helpers shared by the site-model tests: writeGlobal lays down the global settings file,
 * loadedModel builds a model from that folder and loads it on the scripted server, and callsOf and
 * sentTexts filter what the server recorded afterwards.
 */
#include "SiteModelFixture.h"

#include "core/Configuration.h"
#include "core/NameTables.h"

#include <QFile>

using namespace pelm;

void SiteModelFixture::writeGlobal(const char* handler, const QString& connectionString)
{
    // Removing the file first means no key from an earlier write survives, so leaving handler null
    // really leaves General/Handler out.
    QFile::remove(Configuration::SettingsFilePath(ApplicationType::Global, folder.path()));
    Configuration settings(ApplicationType::Global, folder.path());
    if (handler)
        settings.WriteString(QStringLiteral("General"), QStringLiteral("Handler"), QString::fromLatin1(handler));
    settings.WriteString(QStringLiteral("File"), QStringLiteral("Path"), folder.path() + QStringLiteral("Data/"));
    settings.WriteString(QStringLiteral("Database"), QStringLiteral("ConnectionString"), connectionString);
}

std::unique_ptr<DBConfigurationClass> SiteModelFixture::loadedModel()
{
    auto model = std::make_unique<DBConfigurationClass>(folder.path());
    QString error;
    EXPECT_TRUE(model->Load(connectionStringOf(server), false, 0, error)) << error.toStdString();
    // Clearing after the load leaves the recorded calls holding only what the test itself makes
    // the model send.
    server.clearCalls();
    return model;
}

std::vector<ScriptedCall> SiteModelFixture::callsOf(const QString& text) const
{
    std::vector<ScriptedCall> found;
    for (const ScriptedCall& call : server.commandCalls()) {
        // Names match without regard to case, so "zonesget" would find a call sent as "ZonesGet".
        if (call.text.compare(text, Qt::CaseInsensitive) == 0)
            found.push_back(call);
    }
    return found;
}

QStringList SiteModelFixture::sentTexts() const
{
    QStringList texts;
    for (const ScriptedCall& call : server.commandCalls()) {
        // Only procedure and query calls count; any other kind the server records is left out of
        // the list.
        if (call.kind == ScriptedCall::Kind::Procedure || call.kind == ScriptedCall::Kind::Query)
            texts.append(call.text);
    }
    return texts;
}

ScriptedReply answer() { return verdict(0, QString()); }

ScriptedReply verdict(const DbValue& code, const DbValue& message)
{
    return ScriptedReply()
        .output(QStringLiteral("@intErrorCode"), code)
        .output(QStringLiteral("@strErrorMessage"), message);
}

