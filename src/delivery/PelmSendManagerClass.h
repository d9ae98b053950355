#pragma once

#include "delivery/FTPSettingsClass.h"
#include "delivery/PelmSendConfigManagerClass.h"

#include <QStringList>

// Keeps the FTP sites in the send settings document and knows their names, so that a new site can be
// given a name no other site has. The known names are those of the document's sites when the manager is
// made, plus every site added through it.
class PelmSendManagerClass {
public:
    // The configuration manager stays the caller's and must outlive this object.
    explicit PelmSendManagerClass(PelmSendConfigManagerClass& configuration);

    bool AddFTPSite(const FTPSettingsClass& site);
    bool UpdateFTPSite(const FTPSettingsClass& site);
    // True when no known name equals the name, letter case aside.
    bool IsSiteNameUnique(const QString& name) const;

    PelmSendConfigManagerClass& Configuration() const { return m_configuration; }
    const QStringList& KnownNames() const { return m_knownNames; }

private:
    PelmSendConfigManagerClass& m_configuration;
    QStringList m_knownNames;
};
