#pragma once

#include "delivery/FTPSettingsClass.h"
#include "support/TestSupport.h"

#include <QString>

namespace deliverytest {

// Points the program folder at a fresh folder for one test and back afterwards; the client looks for
// "root.pem" there and the site window writes its test file there.
class ProgramFolderScope {
public:
    ProgramFolderScope();
    ~ProgramFolderScope();
    ProgramFolderScope(const ProgramFolderScope&) = delete;
    ProgramFolderScope& operator=(const ProgramFolderScope&) = delete;
    QString path() const { return m_folder.path(); }
    // Makes the certificate a trusted authority of the program.
    bool trust(const QString& certificateFile) const;

private:
    testsupport::TempFolder m_folder;
    QString m_previous;
};

// A site on 127.0.0.1 with anonymous login.
FTPSettingsClass anonymousSite(quint16 port, bool tls = false, bool implicitTls = false);

} // namespace deliverytest
