#pragma once

#include "net/ftp/FtpAuthResult.h"
#include "net/ftp/FtpClientInfo.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct ssl_ctx_st;

namespace pelm::ftp {

// What every control connection of one server run shares: fixed when the server is activated.
struct FtpSessionSettings {
    QString bannerLine; // the complete first answer, e.g. "220 Pelm FTP Server Ready"
    QString rootFolder; // home folder when the authenticator names none
    // Control connections after AUTH and data connections under PROT P share it, so sessions resume
    // across them. None: AUTH is refused and only plain FTP is served.
    std::shared_ptr<ssl_ctx_st> tls;
    int idleTimeoutMs = 300000; // control connection without a command
    int dataTimeoutMs = 300000; // data connection without progress
    int connectTimeoutMs = 60000; // data connection (and TLS handshakes) to come up
    int maxLineLength = 4096;
    int maxFailedLogins = 3; // then the connection is closed
    // Never throw: the server wraps the caller's hooks.
    std::function<FtpAuthResult(const FtpClientInfo&, const QString& userName, const QString& password)> authenticate;
    std::function<bool(const FtpClientInfo&, const QString& localPath)> validateUpload;
};

} // namespace pelm::ftp
