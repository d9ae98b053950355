#include "collection/PelmCollectConfigManagerClass.h"

#include "collection/CollectSettingsXml.h"
#include "collection/CommaText.h"
#include "core/NameTables.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

using namespace collectxml;

namespace {

QString messageOf(const std::exception& e)
{
    if (const auto* readError = dynamic_cast<const ReadError*>(&e))
        return readError->Message();
    return QString::fromLocal8Bit(e.what());
}

// Stored folders may carry "\.\" (or "/./" in a folder written here); both stand for one delimiter.
QString withoutDotSteps(QString folder)
{
    folder.replace(QStringLiteral("\\.\\"), QStringLiteral("\\"));
    folder.replace(QStringLiteral("/./"), QStringLiteral("/"));
    return folder;
}

// The FTP root folder as read: a folder that exists or could be made now, else the program folder's
// "FTP Server Root" (not made here). A folder that is not absolute here (a drive letter of the Windows
// version, say) can be neither found nor made, so it falls back too.
QString usableRootDirectory(const QString& value)
{
    if (!value.isEmpty()) {
        const QString folder = pelm::toLocalPath(withoutDotSteps(value));
        if (QDir::isAbsolutePath(folder) && (QFileInfo(folder).isDir() || QDir().mkpath(folder)))
            return folder;
    }
    return pelm::toLocalPath(withoutDotSteps(FTPServerSettingsClass::DefaultRootDirectory()));
}

// The FTP root folder as the file holds it; an empty value stands for the default folder.
QString storedRootDirectory(const QString& value)
{
    return value.isEmpty() ? withoutDotSteps(FTPServerSettingsClass::DefaultRootDirectory()) : withoutDotSteps(value);
}

}

PelmCollectConfigManagerClass::PelmCollectConfigManagerClass()
    : Configuration(ApplicationType::Pull, pelm::programFolder())
{
    Lock lock(FileMutex());
    // Whoever comes first makes the file, so that it exists from then on; the check is made under the lock
    // because another thread may have made it since the document was loaded.
    if (!QFileInfo::exists(Path()))
        Save();
}

PelmCollectConfigManagerClass::~PelmCollectConfigManagerClass() = default;

PelmCollectConfigManagerClass& PelmCollectConfigManagerClass::GetInstance()
{
    static PelmCollectConfigManagerClass instance;
    return instance;
}

std::recursive_mutex& PelmCollectConfigManagerClass::FileMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

void PelmCollectConfigManagerClass::startOperation() { ResetError(); }

void PelmCollectConfigManagerClass::failWith(int code, const QString& message)
{
    SetLastError(code, message);
    SetFailed(true);
}

void PelmCollectConfigManagerClass::failWith(int code, const std::exception& e) { failWith(code, messageOf(e)); }

pugi::xml_node PelmCollectConfigManagerClass::checkedRoot() const
{
    const pugi::xml_node root = RootElement();
    if (NodeName(root) != QLatin1String(RootElementName))
        return pugi::xml_node();
    return root;
}

pugi::xml_node PelmCollectConfigManagerClass::collectSection(bool create)
{
    const pugi::xml_node root = checkedRoot();
    if (!root)
        return pugi::xml_node();
    return create ? findOrAppend(root, "PelmCollect") : child(root, "PelmCollect");
}

bool PelmCollectConfigManagerClass::reloadForChange(int errorCode)
{
    if (Load())
        return false;
    if (!DocumentActive()) {
        failWith(errorCode, pelm::fileNameOf(Path()) + QStringLiteral(" could not be read; it is left unchanged"));
        return false;
    }
    return true;
}

pugi::xml_node PelmCollectConfigManagerClass::sectionToChange(int errorCode)
{
    if (!reloadForChange(errorCode))
        return pugi::xml_node();
    const pugi::xml_node section = collectSection(true);
    if (!section)
        SetFailed(true);
    return section;
}

pugi::xml_node PelmCollectConfigManagerClass::sectionToRead(int errorCode, const QString& loadFailure)
{
    if (Load()) {
        if (!loadFailure.isEmpty())
            failWith(errorCode, loadFailure);
        return pugi::xml_node();
    }
    if (!DocumentActive()) {
        failWith(errorCode, pelm::fileNameOf(Path()) + QStringLiteral(" could not be read"));
        return pugi::xml_node();
    }
    const pugi::xml_node section = collectSection(false);
    if (!section)
        SetFailed(true);
    return section;
}

bool PelmCollectConfigManagerClass::WriteFTPServerSettings(FTPServerSettingsClass& settings)
{
    return operation(ErrorWrite, true, [&] {
        const pugi::xml_node section = sectionToChange(ErrorWrite);
        if (!section)
            return Failed();
        const pugi::xml_node server = findOrAppend(section, "FTPServer");
        const auto write
            = [&server](const char* key, const QString& text) { writeValue(findOrAppend(server, key), text); };
        write("Active", pelm::flagText(settings.Active));
        write("Address", settings.Address);
        write("Port", settings.Port);
        write("Username", settings.Username);
        writeSecretValue(findOrAppend(server, "Password"), settings.Password);
        write("SslCertFile", settings.SslCertFile);
        write("SslPrivKeyFile", settings.SslPrivKeyFile);
        writeSecretValue(findOrAppend(server, "SslPassPhrase"), settings.SslPassPhrase);
        write("RootDirectory", withoutDotSteps(settings.RootDirectory));
        write("DateConfigAdded", dateTimeText(pelm::now()));
        if (Save()) {
            settings.Saved = false;
        } else {
            settings.Saved = true;
            SetFailed(false);
        }
        return Failed();
    });
}

bool PelmCollectConfigManagerClass::ReadFTPServerSettings(FTPServerSettingsClass& settings)
{
    return readFTPServerSettings(settings, false);
}

bool PelmCollectConfigManagerClass::ReadStoredFTPServerSettings(FTPServerSettingsClass& settings)
{
    return readFTPServerSettings(settings, true);
}

bool PelmCollectConfigManagerClass::readFTPServerSettings(FTPServerSettingsClass& settings, bool eachOnItsOwn)
{
    return operation(ErrorRead, false, [&] {
        const pugi::xml_node section = sectionToRead(ErrorRead);
        if (!section)
            return false;
        const pugi::xml_node server = child(section, "FTPServer");
        if (!server)
            return false;
        return readFTPServerKeys(server, settings, eachOnItsOwn);
    });
}

bool PelmCollectConfigManagerClass::readFTPServerKeys(
    const pugi::xml_node& server, FTPServerSettingsClass& settings, bool eachOnItsOwn)
{
    // Keys are read in order and each lands at once, so a key that ends the read leaves the ones before it
    // read and the ones after it at the caller's values.
    const auto read = [&server, eachOnItsOwn](const char* key, bool mayBeEmpty, QString& field) {
        const pugi::xml_node element = child(server, key);
        if (!element)
            return false;
        if (!eachOnItsOwn) {
            field = readValue(element, mayBeEmpty);
            return true;
        }
        try {
            field = lenientValue(element);
        } catch (const ReadError&) {
            field.clear();
        }
        return true;
    };
    QString value;
    if (read("Active", true, value))
        settings.Active = value == QStringLiteral("Y");
    read("Address", false, settings.Address);
    read("Port", false, settings.Port);
    read("Username", false, settings.Username);
    read("Password", false, settings.Password);
    // The certificate and key are optional: an empty name means the default file, as an empty pass phrase
    // means the default pass phrase, so none of the three stops the read of the keys after it.
    read("SslCertFile", true, settings.SslCertFile);
    read("SslPrivKeyFile", true, settings.SslPrivKeyFile);
    read("SslPassPhrase", true, settings.SslPassPhrase);
    // The stored folder is what a window shows, so that OK keeps it while it is out of reach (a share that
    // is down); the server takes the folder it can use.
    if (read("RootDirectory", true, value))
        settings.RootDirectory = eachOnItsOwn ? storedRootDirectory(value) : usableRootDirectory(value);
    // The date may even be scrambled and empty; an unreadable date leaves the caller's value quietly.
    if (const pugi::xml_node element = child(server, "DateConfigAdded")) {
        const QString text = valueText(element);
        const QString date = isScrambled(element) ? DecodeValue(text) : text;
        if (const auto parsed = dateTimeByPosition(date))
            settings.DateConfigAdded = *parsed;
    }
    return true;
}

bool PelmCollectConfigManagerClass::WriteFTPServerWhiteList(const QStringList& list)
{
    return operation(ErrorWrite, true, [&] {
        const pugi::xml_node section = sectionToChange(ErrorWrite);
        if (!section)
            return Failed();
        writeValue(findOrAppend(section, "FTPServerWhiteList"), pelm::toCommaText(list));
        Save();
        return Failed();
    });
}

bool PelmCollectConfigManagerClass::ReadFTPServerWhiteList(QStringList& list)
{
    list.clear();
    return operation(ErrorRead, false, [&] {
        const pugi::xml_node section = sectionToRead(ErrorRead);
        if (!section)
            return false;
        const pugi::xml_node element = child(section, "FTPServerWhiteList");
        if (!element)
            return false;
        list = pelm::fromCommaText(readValue(element, true));
        return true;
    });
}
