/*
 * Keeps a list of known site names alongside the configuration manager. The constructor gathers
 * the Name text of every site element in the document, and each successful add appends its name.
 * This lets IsSiteNameUnique check a new name before the site is added.
 */
#include "delivery/PelmSendManagerClass.h"

#include "platform/TextUtils.h"

PelmSendManagerClass::PelmSendManagerClass(PelmSendConfigManagerClass& configuration)
    : m_configuration(configuration)
{
    const pugi::xml_node section = Configuration::FindChild(
        configuration.RootElement(), QString::fromLatin1(PelmSendConfigManagerClass::SectionElement));
    const pugi::xml_node sites
        = Configuration::FindChild(section, QString::fromLatin1(PelmSendConfigManagerClass::SitesElement));
    const QString siteName = QString::fromLatin1(PelmSendConfigManagerClass::SiteElement);
    const QString nameElement = Configuration::QualifiedName(QStringLiteral("Name"));
    for (pugi::xml_node site = sites.first_child(); site; site = site.next_sibling()) {
        if (site.type() == pugi::node_element && Configuration::NodeName(site) == siteName)
            m_knownNames.append(Configuration::NodeText(Configuration::FindChild(site, nameElement)));
    }
}

bool PelmSendManagerClass::AddFTPSite(const FTPSettingsClass& site)
{
    const bool failed = m_configuration.AddFTPSite(site);
    // The name is recorded only when the add succeeded, which the configuration signals by
    // answering false.
    if (!failed)
        m_knownNames.append(site.Name);
    return failed;
}

// An update leaves the site's name as it is, so the known names need no change.
bool PelmSendManagerClass::UpdateFTPSite(const FTPSettingsClass& site) { return m_configuration.UpdateFTPSite(site); }

bool PelmSendManagerClass::IsSiteNameUnique(const QString& name) const
{
    // Both sides go through pelm::upperFull, so "Main" and "MAIN" count as the same name.
    const QString wanted = pelm::upperFull(name);
    for (const QString& known : m_knownNames) {
        if (pelm::upperFull(known) == wanted)
            return false;
    }
    return true;
}
