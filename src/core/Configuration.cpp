#include "core/Configuration.h"

#include "core/Base64Coder.h"
#include "core/NameTables.h"
#include "core/XmlText.h"
#include "platform/AnsiText.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// Comments and processing instructions are kept so that a rewrite loses nothing of a hand-edited file;
// a text of blanks alone is kept when it is an element's only content, since it can be a value.
constexpr unsigned ParseOptions = pugi::parse_full | pugi::parse_ws_pcdata_single;

class ByteWriter : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override
    {
        bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
    QByteArray bytes;
};

// A document that declares ISO-8859-1 is read as such, so it must be written back the same way.
pugi::xml_encoding encodingToWrite(const pugi::xml_document& document)
{
    for (const pugi::xml_node& node : document.children()) {
        if (node.type() != pugi::node_declaration)
            continue;
        const QString encoding = QString::fromUtf8(node.attribute("encoding").value());
        if (pelm::sameTextAscii(encoding, QStringLiteral("ISO-8859-1"))
            || pelm::sameTextAscii(encoding, QStringLiteral("latin1")))
            return pugi::encoding_latin1;
        break;
    }
    return pugi::encoding_utf8;
}

// Element names must stay well-formed XML, or the next load of the file would fail and every setting in
// it would be lost.
bool isValidNamePart(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
        const bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        if (!(letter || (i > 0 && other)))
            return false;
    }
    return true;
}

QString messageOf(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

}

Configuration::Configuration(int applicationType, const QString& folder)
    : m_path(SettingsFilePath(applicationType, folder))
{
    Load();
}

Configuration::Configuration(const QString& path)
    : m_path(pelm::toLocalPath(path))
{
    Load();
}

Configuration::Configuration() = default;

Configuration::~Configuration()
{
    // A failure here stays in the object; there is nobody left to tell.
    if (m_changed)
        Save();
}

QString Configuration::SettingsFilePath(int applicationType, const QString& folder)
{
    return pelm::joinPath(folder, ApplicationTypeToString(applicationType) + QStringLiteral(".xml"));
}

void Configuration::ResetError()
{
    m_lastError.Set(EventErrorCode::NoError, QString());
    m_failed = false;
}

QString Configuration::fileName() const { return pelm::fileNameOf(m_path); }

void Configuration::fail(int code, const QString& message)
{
    m_lastError.Set(code, message);
    m_failed = true;
}

bool Configuration::Load()
{
    m_failed = false;
    m_readProblem.clear();
    try {
        const QFileInfo info(m_path);
        if (!m_path.isEmpty() && info.exists()) {
            // A file that cannot be read or parsed is not reported here: the document stays empty and
            // inactive, so every later read and write fails and the file is never overwritten.
            m_document.reset();
            m_active = false;
            QFile file(m_path);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                if (file.error() == QFileDevice::NoError) {
                    const pugi::xml_parse_result result = m_document.load_buffer(
                        bytes.constData(), static_cast<size_t>(bytes.size()), ParseOptions, pugi::encoding_auto);
                    if (result) {
                        m_active = true;
                    } else {
                        m_document.reset(); // pugixml keeps what it parsed before the error
                        m_readProblem = QStringLiteral("not well-formed XML (%1 at byte %2 of %3)")
                                            .arg(QString::fromUtf8(result.description()))
                                            .arg(result.offset)
                                            .arg(bytes.size());
                    }
                } else {
                    m_readProblem = file.errorString();
                }
            } else {
                m_readProblem = file.errorString();
            }
        } else if (StartDocument(m_document)) {
            m_active = true;
        } else {
            m_active = false;
            fail(ErrorLoad, fileName() + QStringLiteral("|Cannot create the document"));
        }
    } catch (const std::exception& e) {
        fail(ErrorLoad, fileName() + QLatin1Char('|') + messageOf(e));
    }
    return m_failed;
}

bool Configuration::Open(const QString& path)
{
    m_path = pelm::toLocalPath(path);
    return Load();
}

bool Configuration::Save()
{
    m_failed = false;
    try {
        // Writing out an inactive document would replace a file we could not read with an empty one.
        if (!m_active) {
            fail(ErrorSave, fileName() + QStringLiteral("|The document is not active"));
            return m_failed;
        }
        if (m_path.isEmpty()) {
            fail(ErrorSave, QStringLiteral("|No file name"));
            return m_failed;
        }
        const QByteArray bytes = FormatDocument(m_document);
        // QSaveFile writes a temporary file beside the old one and renames it over it, so a crash or a full
        // disk never leaves half a file; it refuses to replace a file the user made read-only.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly)) {
            fail(ErrorSave, fileName() + QLatin1Char('|') + file.errorString());
            return m_failed;
        }
        // The write is buffered, and commit() in this Qt version renames even when the final flush failed
        // (a full disk, a size limit), which would put a cut-off file in place of the old one; so the
        // flush is checked here, before the rename.
        if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size()
            || !file.flush()) {
            const QString reason = file.errorString();
            file.cancelWriting();
            fail(ErrorSave, fileName() + QLatin1Char('|') + reason);
            return m_failed;
        }
        if (!file.commit())
            fail(ErrorSave, fileName() + QLatin1Char('|') + file.errorString());
    } catch (const std::exception& e) {
        fail(ErrorSave, fileName() + QLatin1Char('|') + messageOf(e));
    }
    return m_failed;
}

QString Configuration::ReadValue(const QString& section, const QString& key)
{
    if (!m_active) {
        fail(ErrorNotActive, QString());
        return QString();
    }
    try {
        const pugi::xml_node root = RootElement();
        if (NodeName(root) != QLatin1String(RootElementName))
            return QString();
        const pugi::xml_node sectionNode = FindChild(root, QualifiedName(section));
        if (!sectionNode)
            return QString();
        const pugi::xml_node keyNode = FindChild(sectionNode, QualifiedName(key));
        if (!keyNode)
            return QString();
        for (const pugi::xml_node& child : keyNode.children()) {
            if (child.type() == pugi::node_element) {
                fail(ErrorReadValue,
                    section + QLatin1Char(':') + key + QStringLiteral("|The element holds elements, not a value"));
                return QString();
            }
        }
        const QString text = NodeText(keyNode);
        const pugi::xml_attribute encryption = keyNode.attribute(EncryptionAttribute);
        if (!encryption || std::strcmp(encryption.value(), "0") == 0)
            return text;
        return DecodeValue(text);
    } catch (const std::exception& e) {
        fail(ErrorReadValue, section + QLatin1Char(':') + key + QLatin1Char('|') + messageOf(e));
        return QString();
    }
}

QString Configuration::ReadString(const QString& section, const QString& key, const QString& defaultValue)
{
    m_failed = false;
    try {
        const QString value = ReadValue(section, key);
        return value.isEmpty() ? defaultValue : value;
    } catch (const std::exception& e) {
        fail(ErrorTypedRead, messageOf(e));
        return defaultValue;
    }
}

int Configuration::ReadInteger(const QString& section, const QString& key, int defaultValue)
{
    m_failed = false;
    try {
        return pelm::parseIntOr(ReadValue(section, key), defaultValue);
    } catch (const std::exception& e) {
        fail(ErrorTypedRead, messageOf(e));
        return defaultValue;
    }
}

bool Configuration::ReadBool(const QString& section, const QString& key, bool defaultValue)
{
    m_failed = false;
    try {
        return pelm::parseIntOr(ReadValue(section, key), defaultValue ? 1 : 0) != 0;
    } catch (const std::exception& e) {
        fail(ErrorTypedRead, messageOf(e));
        return defaultValue;
    }
}

bool Configuration::WriteValue(const QString& section, const QString& key, bool scrambled, const QString& text)
{
    try {
        if (!m_active) {
            fail(ErrorWriteValue, section + QLatin1Char(':') + key + QStringLiteral("|The document is not active"));
            return true;
        }
        pugi::xml_node root = RootElement();
        if (NodeName(root) != QLatin1String(RootElementName))
            return m_failed;
        if (!isValidNamePart(section) || !isValidNamePart(key)) {
            fail(ErrorWriteValue, section + QLatin1Char(':') + key + QStringLiteral("|Not a valid element name"));
            return true;
        }
        // A scrambled value is written in base64 and can hold anything; a plain one is written as it is.
        if (!scrambled && !pelm::xmlCanHold(text)) {
            fail(ErrorWriteValue,
                section + QLatin1Char(':') + key + QStringLiteral("|The value holds a character XML cannot hold"));
            return true;
        }
        const QString sectionName = QualifiedName(section);
        pugi::xml_node sectionNode = FindChild(root, sectionName);
        if (!sectionNode)
            sectionNode = AppendChild(root, sectionName);
        pugi::xml_node keyNode;
        if (sectionNode) {
            const QString keyName = QualifiedName(key);
            keyNode = FindChild(sectionNode, keyName);
            if (!keyNode)
                keyNode = AppendChild(sectionNode, keyName);
        }
        if (!keyNode) {
            fail(ErrorKeyMissing, section + QLatin1Char(':') + key);
            return true;
        }
        SetAttribute(keyNode, EncryptionAttribute, scrambled ? QStringLiteral("1") : QStringLiteral("0"));
        SetNodeText(keyNode, scrambled ? EncodeValue(text) : text);
        m_changed = true;
        return false;
    } catch (const std::exception& e) {
        fail(ErrorWriteValue, section + QLatin1Char(':') + key + QLatin1Char('|') + messageOf(e));
        return true;
    }
}

void Configuration::WriteString(const QString& section, const QString& key, const QString& value, bool scrambled)
{
    m_failed = WriteValue(section, key, scrambled, value);
}

void Configuration::WriteInteger(const QString& section, const QString& key, int value, bool scrambled)
{
    try {
        m_failed = WriteValue(section, key, scrambled, QString::number(value));
    } catch (const std::exception& e) {
        fail(ErrorTypedWrite, messageOf(e));
    }
}

void Configuration::WriteBool(const QString& section, const QString& key, bool value, bool scrambled)
{
    m_failed = WriteValue(section, key, scrambled, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString Configuration::EncodeValue(const QString& text)
{
    if (text.isEmpty())
        return QString();
    QByteArray encoded = Base64Coder::EncodeBytes(pelm::toAnsi(text));
    std::reverse(encoded.begin(), encoded.end());
    return QString::fromLatin1(encoded);
}

QString Configuration::DecodeValue(const QString& text)
{
    if (text.isEmpty())
        return QString();
    QByteArray stored = pelm::toAnsi(text);
    std::reverse(stored.begin(), stored.end());
    const QByteArray decoded = Base64Coder::DecodeBytes(stored);
    const qsizetype end = decoded.indexOf('\0');
    return pelm::fromAnsi(end < 0 ? decoded : decoded.left(end));
}

QString Configuration::QualifiedName(const QString& name)
{
    return QLatin1String(NamespacePrefix) + QLatin1Char(':') + name;
}

QString Configuration::NodeName(const pugi::xml_node& node) { return QString::fromUtf8(node.name()); }

pugi::xml_node Configuration::FindChild(const pugi::xml_node& parent, const QString& name)
{
    const QByteArray wanted = name.toUtf8();
    for (const pugi::xml_node& child : parent.children()) {
        if (child.type() == pugi::node_element && wanted == child.name())
            return child;
    }
    return pugi::xml_node();
}

pugi::xml_node Configuration::AppendChild(pugi::xml_node parent, const QString& name)
{
    // Blank text kept from a hand-written empty element would otherwise sit beside the new element and
    // spoil the indentation of the saved file.
    pugi::xml_node child = parent.first_child();
    while (child) {
        const pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_pcdata && QByteArray(child.value()).trimmed().isEmpty())
            parent.remove_child(child);
        child = next;
    }
    return parent.append_child(name.toUtf8().constData());
}

QString Configuration::NodeText(const pugi::xml_node& node)
{
    QByteArray text;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    }
    return QString::fromUtf8(text);
}

void Configuration::SetNodeText(pugi::xml_node node, const QString& text)
{
    while (node.first_child())
        node.remove_child(node.first_child());
    // The writers that fill elements directly (the collection settings) go through here: a character no
    // XML reader takes is written as a blank rather than spoil the whole file.
    if (!text.isEmpty())
        node.append_child(pugi::node_pcdata).set_value(pelm::xmlSafeText(text).toUtf8().constData());
}

bool Configuration::HasAttribute(const pugi::xml_node& node, const char* name)
{
    return static_cast<bool>(node.attribute(name));
}

QString Configuration::AttributeText(const pugi::xml_node& node, const char* name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

void Configuration::SetAttribute(pugi::xml_node node, const char* name, const QString& value)
{
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        attribute = node.append_attribute(name);
    attribute.set_value(pelm::xmlSafeText(value).toUtf8().constData());
}

pugi::xml_node Configuration::StartDocument(pugi::xml_document& document, const char* rootName)
{
    document.reset();
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("standalone").set_value("yes");
    pugi::xml_node root = document.append_child(rootName);
    root.append_attribute((QByteArray("xmlns:") + NamespacePrefix).constData()).set_value(NamespaceUri);
    return root;
}

QByteArray Configuration::FormatDocument(const pugi::xml_document& document)
{
    ByteWriter writer;
    document.save(writer, "  ", pugi::format_indent, encodingToWrite(document));
    return writer.bytes;
}
