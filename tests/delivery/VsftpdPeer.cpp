#include "delivery/VsftpdPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <unistd.h>

namespace deliverytest {

namespace {
    const QString kVsftpd = QStringLiteral("/usr/sbin/vsftpd");
}

QString VsftpdPeer::unavailableReason()
{
    if (!QFile::exists(kVsftpd))
        return QStringLiteral("vsftpd is not installed");
    // Anonymous sessions are locked into their root, which needs the rights of root.
    if (geteuid() != 0)
        return QStringLiteral("vsftpd needs root to lock anonymous sessions into their folder");
    return QString();
}

VsftpdPeer::~VsftpdPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool VsftpdPeer::start(Tls tls, const QString& certificateFile, const QString& keyFile)
{
    port = testsupport::freePort();
    root = m_folder.file(QStringLiteral("root/"));
    uploadFolder = root + QStringLiteral("up/");
    const QString empty = m_folder.file(QStringLiteral("empty"));
    QDir().mkpath(uploadFolder);
    QDir().mkpath(empty);
    // vsftpd refuses an anonymous root that the anonymous user could write; the upload folder is open.
    QFile::setPermissions(m_folder.path(), QFileDevice::Permissions(0x7755));
    QFile::setPermissions(root, QFileDevice::Permissions(0x7755));
    QFile::setPermissions(uploadFolder, QFileDevice::Permissions(0x7777));
    const quint16 pasvLow = quint16(40000 + (port % 20000));
    QString config = QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                                    "background=NO\nanonymous_enable=YES\nno_anon_password=YES\n"
                                    "anon_upload_enable=YES\nwrite_enable=YES\nanon_root=%2\nftp_username=ftp\n"
                                    "nopriv_user=nobody\nlocal_enable=NO\nanon_umask=022\nsecure_chroot_dir=%3\n"
                                    "seccomp_sandbox=NO\nmax_clients=0\nmax_per_ip=0\npasv_enable=YES\n"
                                    "pasv_min_port=%4\npasv_max_port=%5\nxferlog_enable=NO\ndirmessage_enable=NO\n"
                                    "use_localtime=YES\nconnect_from_port_20=NO\n")
                         .arg(port)
                         .arg(root, empty)
                         .arg(pasvLow)
                         .arg(pasvLow + 500);
    if (tls != Tls::None) {
        // Logins and transfers in the clear are refused, so a session that works was protected throughout.
        // With TLS 1.3 the library resumes each data connection from the newest session, which after the
        // first transfer is a data connection's own; vsftpd's default asks for the control connection's.
        config += QStringLiteral("ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
                                 "force_anon_data_ssl=YES\nssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\n"
                                 "ssl_ciphers=HIGH\nrequire_ssl_reuse=NO\nrsa_cert_file=%1\nrsa_private_key_file=%2\n")
                      .arg(certificateFile, keyFile);
        if (tls == Tls::Implicit)
            config += QStringLiteral("implicit_ssl=YES\n");
    }
    const QString configFile = m_folder.file(QStringLiteral("vsftpd.conf"));
    if (!testsupport::writeFile(configFile, config.toUtf8()))
        return false;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(kVsftpd, { configFile });
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        if (m_process.state() == QProcess::NotRunning) {
            log = QString::fromUtf8(m_process.readAll());
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    log = QStringLiteral("vsftpd did not accept connections in time");
    return false;
}

} // namespace deliverytest
