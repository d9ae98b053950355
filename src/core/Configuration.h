#pragma once

#include "core/EventErrorCode.h"
#include "platform/ComInit.h"

#include <QString>
#include <pugixml.hpp>

// One XML settings document bound to one file. Every settings file of the program goes through this
// class: the files named after an application type ("PelmGlobal.xml", "PelmPush.xml", ...), the file
// store's "PelmSettings.xml" and the documents of the classes derived from it.
//
// Shape of a file:
//   <?xml version="1.0" standalone="yes"?>
//   <Brindlecot:PelmConfig xmlns:Brindlecot="...">
//     <Brindlecot:Section>
//       <Brindlecot:Key Encryption="0">value</Brindlecot:Key>
//     </Brindlecot:Section>
//   </Brindlecot:PelmConfig>
// "Encryption" absent or "0" marks a plain value; any other value (the empty text included) marks a
// scrambled one: the value's ANSI bytes in Base64, written backwards.
//
// Nothing is written until a changed object is saved or destroyed. A save replaces the file in one step
// (a temporary file beside it, then a rename) and leaves it readable and writable by its owner only,
// since settings files hold passwords and connection strings.
//
// No exception leaves the class: failures set the failed flag and the last error, and reads answer their
// default. An object belongs to the thread that made it.
class Configuration {
public:
    static constexpr int ErrorLoad = 20016;
    static constexpr int ErrorSave = 20017;
    static constexpr int ErrorTypedRead = 20018;
    static constexpr int ErrorTypedWrite = 20019;
    static constexpr int ErrorKeyMissing = 20020;
    static constexpr int ErrorWriteValue = 20021;
    static constexpr int ErrorReadValue = 20022;
    static constexpr int ErrorNotActive = 20023;

    static constexpr const char* RootElementName = "Brindlecot:PelmConfig";
    static constexpr const char* NamespacePrefix = "Brindlecot";
    // The one namespace URI every document of the program declares for the prefix; nothing reads it.
    static constexpr const char* NamespaceUri = "urn:brindlecot:pelmview:config";
    static constexpr const char* EncryptionAttribute = "Encryption";

    // The settings file of an application type in a folder: folder + "/" + type name + ".xml".
    Configuration(int applicationType, const QString& folder);
    // A full path; one stored with "\" is understood too.
    explicit Configuration(const QString& path);
    // No file and no document: a subclass calls Open later.
    Configuration();
    virtual ~Configuration();

    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    static QString SettingsFilePath(int applicationType, const QString& folder);

    // Each answers the failed flag: true after a failure.
    bool Load();
    bool Open(const QString& path);
    bool Save();

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue);
    int ReadInteger(const QString& section, const QString& key, int defaultValue);
    bool ReadBool(const QString& section, const QString& key, bool defaultValue);

    // The outcome is in Failed() and LastError().
    void WriteString(const QString& section, const QString& key, const QString& value, bool scrambled = false);
    void WriteInteger(const QString& section, const QString& key, int value, bool scrambled = false);
    void WriteBool(const QString& section, const QString& key, bool value, bool scrambled = false);

    // The scrambled form of a value and back; the empty text stays empty.
    static QString EncodeValue(const QString& text);
    static QString DecodeValue(const QString& text);

    // The lookup and store steps under the typed operations. WriteValue answers true on failure.
    QString ReadValue(const QString& section, const QString& key);
    bool WriteValue(const QString& section, const QString& key, bool scrambled, const QString& text);

    // Error state; owners and subclasses read and reset it.
    const EventErrorCode& LastError() const { return m_lastError; }
    void SetLastError(int code, const QString& message) { m_lastError.Set(code, message); }
    bool Failed() const { return m_failed; }
    void SetFailed(bool failed) { m_failed = failed; }
    // 20001 with an empty message and the failed flag clear.
    void ResetError();
    // Set by every successful write of this class; DiscardChanges clears it.
    bool Changed() const { return m_changed; }
    // Forgets the writes not yet saved, so that the destructor does not try again a save whose failure the
    // owner has already told: a second try that worked would store what the operator was told was not.
    void DiscardChanges() { m_changed = false; }
    // Why the file, which exists, could not be read at the last load (it cannot be opened, or it is no
    // well-formed XML, such as a file cut short); empty when it was read or did not exist. The document is
    // then inactive, so nothing is written over the file.
    const QString& ReadProblem() const { return m_readProblem; }
    const QString& Path() const { return m_path; }

    // The loaded document, for subclasses that keep their own elements in it. After a file that could
    // not be read or parsed the document is empty and not active.
    pugi::xml_document& Document() { return m_document; }
    const pugi::xml_document& Document() const { return m_document; }
    bool DocumentActive() const { return m_active; }
    pugi::xml_node RootElement() const { return m_document.document_element(); }

    // Small helpers over pugixml in this program's text type.
    static QString QualifiedName(const QString& name); // "Brindlecot:" + name
    static QString NodeName(const pugi::xml_node& node);
    // The first child element with exactly this (qualified) name, or a null node.
    static pugi::xml_node FindChild(const pugi::xml_node& parent, const QString& name);
    static pugi::xml_node AppendChild(pugi::xml_node parent, const QString& name);
    // The element's text: its text and CDATA children joined.
    static QString NodeText(const pugi::xml_node& node);
    // Replaces the element's children by one text (none for the empty text).
    static void SetNodeText(pugi::xml_node node, const QString& text);
    static bool HasAttribute(const pugi::xml_node& node, const char* name);
    static QString AttributeText(const pugi::xml_node& node, const char* name);
    // Sets the attribute in place, or appends it after the existing ones.
    static void SetAttribute(pugi::xml_node node, const char* name, const QString& value);
    // Empties the document and starts it as every new document of the program: declaration with version
    // "1.0" and standalone "yes", and a root element of that name declaring the "Brindlecot" namespace.
    static pugi::xml_node StartDocument(pugi::xml_document& document, const char* rootName = RootElementName);
    // The document formatted as it is written to disk: one element per line, two blanks per level.
    static QByteArray FormatDocument(const pugi::xml_document& document);

private:
    // First, so that it is undone last: after the save and the release of the document.
    pelm::ComScope m_com;

protected:
    pugi::xml_document m_document;
    bool m_active = false;
    QString m_path;
    EventErrorCode m_lastError;
    bool m_failed = false;

private:
    QString fileName() const;
    void fail(int code, const QString& message);

    bool m_changed = false;
    QString m_readProblem;
};
