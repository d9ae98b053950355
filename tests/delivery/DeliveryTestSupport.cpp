/*
 * Helpers for delivery tests: a scope that points the program folder at its own temporary folder
 * and restores the saved one, and a local anonymous site.
 */
#include "delivery/DeliveryTestSupport.h"

#include "platform/Paths.h"

#include <QFile>

namespace deliverytest {

ProgramFolderScope::ProgramFolderScope()
    : m_previous(pelm::programFolder())
{
    pelm::setProgramFolder(m_folder.path());
}

ProgramFolderScope::~ProgramFolderScope() { pelm::setProgramFolder(m_previous); }

bool ProgramFolderScope::trust(const QString& certificateFile) const
{
    // QFile::copy does not overwrite, so this fails once root.pem exists.
    return QFile::copy(certificateFile, m_folder.file(QStringLiteral("root.pem")));
}

FTPSettingsClass anonymousSite(quint16 port, bool tls, bool implicitTls)
{
    FTPSettingsClass site;
    site.Name = QStringLiteral("Test site");
    site.Address = QStringLiteral("127.0.0.1");
    site.Port = port;
    site.Username = QStringLiteral("anonymous");
    site.SSLTLS = tls;
    site.ImplicitSSL = implicitTls;
    return site;
}

} // namespace deliverytest
