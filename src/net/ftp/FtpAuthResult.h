#pragma once

#include <QString>

namespace pelm::ftp {

// What the authentication hook answers for one login.
struct FtpAuthResult {
    bool accepted = false;
    // The user's home folder; the client sees it as "/" and can never leave it. Empty means the
    // server's root folder.
    QString homeFolder;
};

} // namespace pelm::ftp
