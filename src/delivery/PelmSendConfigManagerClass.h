#pragma once

#include "core/Configuration.h"
#include "delivery/FTPSettingsClass.h"

#include <pugixml.hpp>

// The send settings document "PelmSend.xml" of the program folder: the FTP sites that data can be
// delivered to, one "Brindlecot:FTPSite" element per site under "Brindlecot:PelmSend" /
// "Brindlecot:FTPSites", one child per field of FTPSettingsClass. The three secrets (Password,
// CertificatePassword, Passphrase) are stored scrambled, and the file is readable by its owner only.
//
// Both operations answer true on failure; the reason stays in LastError() until the next operation.
class PelmSendConfigManagerClass : public Configuration {
public:
    static constexpr int SettingsType = 1; // "PelmSend"
    static constexpr int ErrorUpdate = 20053;
    static constexpr int ErrorUpdateNoSites = 20054;
    static constexpr int ErrorUpdateNoSection = 20055;
    static constexpr int ErrorAdd = 20060;

    static constexpr const char* SectionElement = "Brindlecot:PelmSend";
    static constexpr const char* SitesElement = "Brindlecot:FTPSites";
    static constexpr const char* SiteElement = "Brindlecot:FTPSite";

    // Loads "PelmSend.xml" of the folder (the program folder when empty); a missing file starts as a
    // document holding the root alone and is written by the first site added.
    explicit PelmSendConfigManagerClass(const QString& folder = QString());

    // Appends the site with all its fields and saves. It does not look for a site of the same name.
    bool AddFTPSite(const FTPSettingsClass& site);
    // Rewrites the first site of the record's name and saves; no site of that name is no failure.
    bool UpdateFTPSite(const FTPSettingsClass& site);

private:
    bool finishWithSave();
};
