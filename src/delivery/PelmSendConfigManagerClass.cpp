/*
 * Writes FTP sites into the send settings document. AddFTPSite builds the section and the sites
 * list when they are missing, then appends a site with every field. UpdateFTPSite finds a site by
 * its Name text and rewrites its other fields. Both rely on the Fields table and plainValue, whose
 * indexes must stay in step, and on writeField, which sets the encryption attribute on each
 * element. Each operation starts with ResetError, turns a thrown exception into its own error
 * code, and ends with a save whose outcome is the answer.
 */
#include "delivery/PelmSendConfigManagerClass.h"

#include "platform/Paths.h"

#include <QFileInfo>
#include <exception>
#include <stdexcept>

namespace {

enum class FieldKind { Text, Secret, Integer, Flag };

// One child element of a site: its unqualified name, how its value is written, and whether an
// update may create it.
struct Field {
    const char* Name;
    FieldKind Kind;
    // An update adds the element when an older site lacks it; the other fields stay missing.
    bool AddedOnUpdate;
};

// The children of a site, in the order an added site has them.
constexpr Field Fields[] = {
    { "Name", FieldKind::Text, false },
    { "Address", FieldKind::Text, false },
    { "Port", FieldKind::Integer, false },
    { "Username", FieldKind::Text, false },
    { "Password", FieldKind::Secret, false },
    { "Passive", FieldKind::Flag, false },
    { "Directory", FieldKind::Text, true },
    { "SSLTLS", FieldKind::Flag, false },
    { "EncryptDataChannel", FieldKind::Flag, false },
    { "AuthenticationType", FieldKind::Integer, false },
    { "SSL2", FieldKind::Flag, false },
    { "SSL3", FieldKind::Flag, false },
    { "TLS1", FieldKind::Flag, false },
    { "TLS11", FieldKind::Flag, false },
    { "CertificateFilename", FieldKind::Text, false },
    { "CertificatePassword", FieldKind::Secret, false },
    { "ImplicitSSL", FieldKind::Flag, false },
    { "UseSFTP", FieldKind::Flag, true },
    { "SSHPrivateKeyFile", FieldKind::Text, true },
    { "Passphrase", FieldKind::Secret, true },
};

// The value of one field as text, with the index following the order of Fields. An index outside 0
// to 19 throws, and the callers report that as ErrorAdd or ErrorUpdate.
QString plainValue(const FTPSettingsClass& site, int index)
{
    // Flags are stored as "1" or "0" and numbers in decimal, so a Port of 21 gives "21".
    auto flag = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
    switch (index) {
    case 0:
        return site.Name;
    case 1:
        return site.Address;
    case 2:
        return QString::number(site.Port);
    case 3:
        return site.Username;
    case 4:
        return site.Password;
    case 5:
        return flag(site.Passive);
    case 6:
        return site.Directory;
    case 7:
        return flag(site.SSLTLS);
    case 8:
        return flag(site.EncryptDataChannel);
    case 9:
        return QString::number(site.AuthenticationType);
    case 10:
        return flag(site.SSL2);
    case 11:
        return flag(site.SSL3);
    case 12:
        return flag(site.TLS1);
    case 13:
        return flag(site.TLS11);
    case 14:
        return site.CertificateFilename;
    case 15:
        return site.CertificatePassword;
    case 16:
        return flag(site.ImplicitSSL);
    case 17:
        return flag(site.UseSFTP);
    case 18:
        return site.SSHPrivateKeyFile;
    case 19:
        return site.Passphrase;
    }
    throw std::logic_error("unknown FTP site field");
}

// The element's attribute and text for one field.
void writeField(pugi::xml_node element, const FTPSettingsClass& site, int index)
{
    // Every field carries the encryption attribute: "1" for the three Secret fields and "0" for
    // the rest. Only secrets have their text passed through EncodeValue, so a Password is stored
    // encoded while a Port of 21 is stored as "21".
    const bool secret = Fields[index].Kind == FieldKind::Secret;
    const QString value = plainValue(site, index);
    Configuration::SetAttribute(
        element, Configuration::EncryptionAttribute, secret ? QStringLiteral("1") : QStringLiteral("0"));
    Configuration::SetNodeText(element, secret ? Configuration::EncodeValue(value) : value);
}

// The qualified element name of a field. Both operations and PelmSendManagerClass look fields up
// in this same form.
QString fieldElementName(int index) { return Configuration::QualifiedName(QString::fromLatin1(Fields[index].Name)); }

QString messageOf(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

// 20 entries, matching plainValue's cases 0 to 19.
constexpr int FieldCount = int(sizeof(Fields) / sizeof(Fields[0]));

}

// An empty folder means the program folder.
PelmSendConfigManagerClass::PelmSendConfigManagerClass(const QString& folder)
    : Configuration(SettingsType, folder.isEmpty() ? pelm::programFolder() : folder)
{
}

bool PelmSendConfigManagerClass::finishWithSave()
{
    // A site that could not be written to disk is a failure for the caller too; the reason is the save's.
    Save();
    return Failed();
}

bool PelmSendConfigManagerClass::AddFTPSite(const FTPSettingsClass& site)
{
    ResetError();
    try {
        pugi::xml_node root = RootElement();
        // A root with another name is reported as a failure with no error code, and nothing is
        // added.
        if (NodeName(root) != QLatin1String(RootElementName)) {
            SetFailed(true);
            return true;
        }
        // A document holding only the root gets the section and the sites list here, so the first
        // site added creates the whole path.
        pugi::xml_node section = FindChild(root, QString::fromLatin1(SectionElement));
        if (!section)
            section = AppendChild(root, QString::fromLatin1(SectionElement));
        pugi::xml_node sites = FindChild(section, QString::fromLatin1(SitesElement));
        if (!sites)
            sites = AppendChild(section, QString::fromLatin1(SitesElement));
        // A new site element is added whatever sites already exist, so two sites may end up with
        // the same name.
        pugi::xml_node element = AppendChild(sites, QString::fromLatin1(SiteElement));
        if (!element)
            throw std::runtime_error("the site element could not be added");
        // All 20 fields are written in the order of Fields, including those marked AddedOnUpdate.
        for (int i = 0; i < FieldCount; ++i) {
            pugi::xml_node child = AppendChild(element, fieldElementName(i));
            if (!child)
                throw std::runtime_error("a site field could not be added");
            writeField(child, site, i);
        }
    } catch (const std::exception& e) {
        // An exception from the field table or from a failed append becomes ErrorAdd with its
        // message, and no save is made.
        SetLastError(ErrorAdd, messageOf(e));
        SetFailed(true);
        return true;
    }
    return finishWithSave();
}

bool PelmSendConfigManagerClass::UpdateFTPSite(const FTPSettingsClass& site)
{
    ResetError();
    try {
        pugi::xml_node root = RootElement();
        pugi::xml_node section;
        // A root with another name is treated like a document without the section and is reported
        // as ErrorUpdateNoSection.
        if (NodeName(root) == QLatin1String(RootElementName))
            section = FindChild(root, QString::fromLatin1(SectionElement));
        if (!section) {
            SetLastError(ErrorUpdateNoSection, QString());
            SetFailed(true);
            return true;
        }
        pugi::xml_node sites = FindChild(section, QString::fromLatin1(SitesElement));
        if (!sites) {
            SetLastError(ErrorUpdateNoSites, QString());
            SetFailed(true);
            return true;
        }
        pugi::xml_node element;
        // Only element children named SiteElement count. The first one whose Name text equals the
        // record's name exactly, letter case included, is the one rewritten.
        for (pugi::xml_node candidate = sites.first_child(); candidate; candidate = candidate.next_sibling()) {
            if (candidate.type() != pugi::node_element || NodeName(candidate) != QLatin1String(SiteElement))
                continue;
            if (NodeText(FindChild(candidate, fieldElementName(0))) == site.Name) {
                element = candidate;
                break;
            }
        }
        // When no site matches, the answer is false with no error, and nothing is saved.
        if (!element)
            return false;
        // The name identifies the site and is left as it is.
        for (int i = 1; i < FieldCount; ++i) {
            pugi::xml_node child = FindChild(element, fieldElementName(i));
            if (!child) {
                // A field missing from an older site is added only when AddedOnUpdate marks it,
                // such as Directory or UseSFTP. A missing Port, for example, stays missing.
                if (!Fields[i].AddedOnUpdate)
                    continue;
                child = AppendChild(element, fieldElementName(i));
                if (!child)
                    throw std::runtime_error("a site field could not be added");
            }
            writeField(child, site, i);
        }
    } catch (const std::exception& e) {
        // Any exception becomes ErrorUpdate with its message, and no save is made.
        SetLastError(ErrorUpdate, messageOf(e));
        SetFailed(true);
        return true;
    }
    return finishWithSave();
}
