/*
 * Builds the path of the install's defaults file and reads single keys from its FTPServer section,
 * with the empty text as the fallback passed to the reader.
 */
#include "collection/CollectionDefaults.h"

#include "core/Configuration.h"
#include "platform/Paths.h"

namespace {
QString readDefault(const QString& key)
{
    // A new Configuration is opened on every call, so each read sees the file as it is at that
    // moment.
    Configuration defaults(CollectionDefaults::FilePath());
    return defaults.ReadString(QStringLiteral("FTPServer"), key, QString());
}
}

QString CollectionDefaults::FileName() { return QStringLiteral("PelmDefaults.xml"); }

QString CollectionDefaults::FilePath() { return pelm::joinPath(pelm::programFolder(), FileName()); }

QString CollectionDefaults::FtpPassword() { return readDefault(QStringLiteral("Password")); }

QString CollectionDefaults::TlsPassPhrase() { return readDefault(QStringLiteral("SslPassPhrase")); }
