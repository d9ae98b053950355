#pragma once

#include "support/TestSupport.h"

#include <QProcess>
#include <QString>

namespace deliverytest {

// vsftpd on 127.0.0.1 at a free port with a configuration of its own: anonymous logins whose root
// holds the writable folder "up". With a certificate it speaks only TLS: AUTH TLS before the login, or TLS
// from the first byte when implicit.
class VsftpdPeer {
public:
    enum class Tls { None, Explicit, Implicit };

    VsftpdPeer() = default;
    ~VsftpdPeer();
    VsftpdPeer(const VsftpdPeer&) = delete;
    VsftpdPeer& operator=(const VsftpdPeer&) = delete;

    // Empty when vsftpd can run here; else why the tests that need it are skipped.
    static QString unavailableReason();

    // False when it did not come up; the log then says why.
    bool start(Tls tls, const QString& certificateFile = QString(), const QString& keyFile = QString());

    quint16 port = 0;
    QString root; // anonymous root, "/" of the server, with a trailing "/"
    QString uploadFolder; // root + "up/"
    QString log;

private:
    testsupport::TempFolder m_folder;
    QProcess m_process;
};

} // namespace deliverytest
