#include "core/PelmXMLMessage.h"

#include "core/ArchiveLock.h"
#include "core/DeviceAccessors.h"
#include "core/MonthlyArchive.h"
#include "core/NameTables.h"
#include "core/XmlText.h"
#include "platform/AnsiText.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/SaveFileCommit.h"
#include "platform/TextUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

// Comments, processing instructions and a document type in a loaded file are kept and written back.
constexpr unsigned LoadOptions
    = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

const char* const SectionNames[] = { "Configuration", "Counts", "Alerts", "Parameters", "Delivery", "Weather" };

// The values of a message carry what sensors sent; a character that no XML reader takes is kept out.
QByteArray utf8(const QString& text) { return pelm::xmlSafeText(text).toUtf8(); }

bool fitsAnsi(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    return pelm::toAnsi(QString(QChar(c))) != "?";
}

// Writes a value for the single-byte file form. A character that the code page cannot hold becomes a
// character reference, so no name or id is turned into "?" on its way through a day file.
void appendEscaped(QString& out, const char* value, bool attribute)
{
    const QString text = QString::fromUtf8(value);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        switch (c) {
        case u'&':
            out += QLatin1String("&amp;");
            continue;
        case u'<':
            out += QLatin1String("&lt;");
            continue;
        case u'>':
            out += QLatin1String("&gt;");
            continue;
        case u'"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            if (!attribute && (c == u'\n' || c == u'\t'))
                out += QChar(c);
            else if (c == u'\n' || c == u'\t' || c == u'\r')
                out += QStringLiteral("&#%1;").arg(int(c));
            else
                // XML 1.0 forbids the other control characters even as references (a loaded message that
                // held one as a reference would otherwise pass it on).
                out += QLatin1Char(' ');
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += QStringLiteral("&#%1;").arg(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
            ++i;
            continue;
        }
        if (fitsAnsi(c))
            out += QChar(c);
        else
            out += QStringLiteral("&#%1;").arg(int(c));
    }
}

void appendAttributes(QString& out, pugi::xml_node node)
{
    for (pugi::xml_attribute attribute : node.attributes()) {
        out += QLatin1Char(' ');
        out += QString::fromUtf8(attribute.name());
        out += QLatin1String("=\"");
        appendEscaped(out, attribute.value(), true);
        out += QLatin1Char('"');
    }
}

// An element whose only children are empty texts (a child text set to "") is written as an empty element.
bool hasContent(pugi::xml_node element)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() != pugi::node_pcdata || *child.value())
            return true;
    return false;
}

// The document's text with no formatting between the nodes, empty elements as "<Name/>".
void appendNode(QString& out, pugi::xml_node node)
{
    switch (node.type()) {
    case pugi::node_element:
        out += QLatin1Char('<');
        out += QString::fromUtf8(node.name());
        appendAttributes(out, node);
        if (!hasContent(node)) {
            out += QLatin1String("/>");
            return;
        }
        out += QLatin1Char('>');
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            appendNode(out, child);
        out += QLatin1String("</");
        out += QString::fromUtf8(node.name());
        out += QLatin1Char('>');
        return;
    case pugi::node_pcdata:
        appendEscaped(out, node.value(), false);
        return;
    case pugi::node_cdata:
        out += QLatin1String("<![CDATA[") + QString::fromUtf8(node.value()) + QLatin1String("]]>");
        return;
    case pugi::node_comment:
        out += QLatin1String("<!--") + QString::fromUtf8(node.value()) + QLatin1String("-->");
        return;
    case pugi::node_pi:
        out += QLatin1String("<?") + QString::fromUtf8(node.name());
        if (*node.value())
            out += QLatin1Char(' ') + QString::fromUtf8(node.value());
        out += QLatin1String("?>");
        return;
    case pugi::node_declaration:
        out += QLatin1String("<?") + QString::fromUtf8(node.name());
        appendAttributes(out, node);
        out += QLatin1String("?>");
        return;
    case pugi::node_doctype:
        out += QLatin1String("<!DOCTYPE ") + QString::fromUtf8(node.value()) + QLatin1Char('>');
        return;
    default:
        return;
    }
}

// Every line ends with CR LF, the last one too; a lone CR or LF counts as a line end.
QString withCrLfLines(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    if (!out.isEmpty() && !out.endsWith(QLatin1String("\r\n")))
        out += QLatin1String("\r\n");
    return out;
}

struct ByteArrayWriter : pugi::xml_writer {
    QByteArray bytes;
    void write(const void* data, size_t size) override
    {
        bytes.append(static_cast<const char*>(data), qsizetype(size));
    }
};

// An attribute value for the file form: plain printable ASCII goes as it is; anything else takes the same
// escaping and code-page conversion as the whole document's form.
void appendAttributeValue(QByteArray& out, const QByteArray& value)
{
    const bool plain = std::all_of(value.begin(), value.end(),
        [](char c) { return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"'; });
    if (plain) {
        out += value;
        return;
    }
    QString escaped;
    appendEscaped(escaped, value.constData(), true);
    out += pelm::toAnsi(escaped);
}

void appendElement(QByteArray& out, const char* name, const DayDocumentParts::Attributes& attributes, bool empty)
{
    out += '<';
    out += name;
    for (const auto& [attribute, value] : attributes) {
        out += ' ';
        out += attribute;
        out += "=\"";
        appendAttributeValue(out, value);
        out += '"';
    }
    out += empty ? "/>\r\n" : ">\r\n";
}

// The UTF-8 text of stored bytes, decoded as loadFromBytes decodes them.
QByteArray utf8TextOf(const QByteArray& bytes)
{
    const bool plainAscii = pelm::detectBom(bytes) == pelm::TextBom::None
        && std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return plainAscii ? bytes : pelm::decodeTextWithBom(bytes).toUtf8();
}

bool isEmptyElement(pugi::xml_node node, const char* name)
{
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0 && !node.first_attribute()
        && !node.first_child();
}

DayDocumentParts::Attributes attributesOf(pugi::xml_node node)
{
    DayDocumentParts::Attributes attributes;
    for (pugi::xml_attribute a : node.attributes())
        attributes.emplace_back(QByteArray(a.name()), QByteArray(a.value()));
    return attributes;
}

std::time_t fileTimeOf(const QString& path) { return std::time_t(QFileInfo(path).lastModified().toSecsSinceEpoch()); }

}

void TrimAtControlChar(QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).category() == QChar::Other_Control) {
            text.truncate(i);
            return;
        }
    }
}

PelmXMLMessage::PelmXMLMessage()
{
    try {
        m_document = std::make_unique<pugi::xml_document>();
        pugi::xml_node declaration = m_document->append_child(pugi::node_declaration);
        declaration.append_attribute("version").set_value("1.0");
        declaration.append_attribute("encoding").set_value("UTF-8");
        declaration.append_attribute("standalone").set_value("yes");
        m_root = m_document->append_child("Brindlecot");
        pugi::xml_node* sections[] = { &m_configuration, &m_counts, &m_alerts, &m_parameters, &m_delivery, &m_weather };
        for (size_t i = 0; i < std::size(sections); ++i)
            *sections[i] = m_root.append_child(SectionNames[i]);
        m_valid = m_root && m_weather;
    } catch (const std::exception&) {
        m_valid = false;
    }
    if (!m_document)
        m_document = std::make_unique<pugi::xml_document>();
}

PelmXMLMessage::~PelmXMLMessage() = default;

namespace {

// The date-time text into its 19 characters; false for a year outside 0 to 9999, which the general format
// writes.
bool writeDateTimeText(const pelm::DateTime::Parts& p, char (&text)[19])
{
    if (p.year < 0 || p.year > 9999)
        return false;
    // Every count stored writes three of these; written by hand, as the general format would.
    const auto put = [&text](int at, int count, int number) {
        for (int i = at + count - 1; i >= at; --i, number /= 10)
            text[i] = char('0' + number % 10);
    };
    put(0, 4, p.year);
    text[4] = '-';
    put(5, 2, p.month);
    text[7] = '-';
    put(8, 2, p.day);
    text[10] = 'T';
    put(11, 2, p.hour);
    text[13] = ':';
    put(14, 2, p.minute);
    text[16] = ':';
    put(17, 2, p.second);
    return true;
}

}

QString PelmXMLMessage::formatDateTime(double value)
{
    const auto p = pelm::DateTime(value).decode();
    char text[19];
    if (!writeDateTimeText(p, text))
        return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
    return QString::fromLatin1(text, sizeof text);
}

bool PelmXMLMessage::formatDateTimeInto(double value, char (&text)[19])
{
    return writeDateTimeText(pelm::DateTime(value).decode(), text);
}

QByteArray PelmXMLMessage::formatDateTimeBytes(double value)
{
    const auto p = pelm::DateTime(value).decode();
    char text[19];
    if (!writeDateTimeText(p, text))
        return formatDateTime(value).toLatin1();
    return QByteArray(text, sizeof text);
}

void PelmXMLMessage::SetHeader(const QString& id, const QString& version, const QString& serialNumber, int clientType,
    const QString& endPoint, const QString& session)
{
    if (m_headerSet || !m_valid)
        return;
    if (!m_root || !m_configuration)
        return;
    pugi::xml_attribute attribute = m_root.attribute("ID");
    if (!attribute)
        attribute = m_root.append_attribute("ID");
    attribute.set_value(utf8(pelm::upperFull(id)).constData());
    SetChildText(m_configuration, QStringLiteral("ClientName"), ClientTypeToString(clientType));
    SetChildText(m_configuration, QStringLiteral("ClientIndex"), QString::number(clientType));
    SetChildText(m_configuration, QStringLiteral("Version"), version);
    SetChildText(m_configuration, QStringLiteral("SerialNumber"), serialNumber);
    SetChildText(m_configuration, QStringLiteral("EndPoint"), endPoint);
    SetChildText(m_configuration, QStringLiteral("Session"), session);
    m_headerSet = true;
}

void PelmXMLMessage::SetChildText(pugi::xml_node element, const QString& name, const QString& text)
{
    if (!element)
        return;
    const QByteArray childName = utf8(name);
    pugi::xml_node child = element.child(childName.constData());
    if (!child)
        child = element.append_child(childName.constData());
    child.text().set(utf8(text).constData());
}

pugi::xml_node PelmXMLMessage::findDevice(const QByteArray& upperSiteId, const QByteArray& upperDeviceId) const
{
    for (pugi::xml_node device : m_counts.children("Device")) {
        if (std::strcmp(device.attribute("SiteID").value(), upperSiteId.constData()) == 0
            && std::strcmp(device.attribute("DeviceID").value(), upperDeviceId.constData()) == 0)
            return device;
    }
    return {};
}

void PelmXMLMessage::AddDevice(const QString& siteId, const QString& siteName, const QString& deviceId,
    const QString& deviceName, const QString& linkId, const QString& primaryZoneId, const QString& secondaryZoneId,
    int deviceType, const QString& serial)
{
    if (!m_valid || !m_counts)
        return;
    QString site = siteId.isEmpty() ? m_defaultSiteId : siteId;
    QString name = siteName.isEmpty() ? m_defaultSiteName : siteName;
    QString device = deviceId;
    QString devName = deviceName;
    TrimAtControlChar(site);
    TrimAtControlChar(name);
    TrimAtControlChar(device);
    TrimAtControlChar(devName);
    const QByteArray upperSite = utf8(pelm::upperFull(site));
    const QByteArray upperDevice = utf8(pelm::upperFull(device));
    if (findDevice(upperSite, upperDevice))
        return;
    pugi::xml_node element = m_counts.append_child("Device");
    element.append_attribute("DeviceName").set_value(utf8(devName).constData());
    element.append_attribute("DeviceID").set_value(upperDevice.constData());
    element.append_attribute("LinkID").set_value(utf8(pelm::upperFull(linkId)).constData());
    element.append_attribute("PrimaryZoneID").set_value(utf8(pelm::upperFull(primaryZoneId)).constData());
    element.append_attribute("SecondaryZoneID").set_value(utf8(pelm::upperFull(secondaryZoneId)).constData());
    element.append_attribute("DeviceType").set_value(deviceType);
    element.append_attribute("SiteID").set_value(upperSite.constData());
    element.append_attribute("SiteName").set_value(utf8(name).constData());
    element.append_attribute("Serial").set_value(utf8(serial).constData());
}

void PelmXMLMessage::AddCount(const QString& siteId, const QString& deviceId, double start, double end, int in, int out,
    const QString& status, int output, double inserted)
{
    if (!m_valid || !m_counts)
        return;
    pugi::xml_node device;
    if (!siteId.isEmpty() && !deviceId.isEmpty()) {
        device = findDevice(utf8(pelm::upperFull(siteId)), utf8(pelm::upperFull(deviceId)));
    } else {
        auto devices = m_counts.children("Device");
        auto first = devices.begin();
        if (first != devices.end() && std::next(first) == devices.end())
            device = *first;
    }
    if (!device)
        return;

    const QByteArray startText = utf8(formatDateTime(start));
    const QByteArray endText = utf8(formatDateTime(end));
    pugi::xml_node stored;
    for (pugi::xml_node child = device.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element
            && std::strcmp(child.attribute("StartTime").value(), startText.constData()) == 0) {
            stored = child;
            break;
        }
    }
    if (!stored) {
        pugi::xml_node count = device.append_child("Count");
        count.append_attribute("StartTime").set_value(startText.constData());
        count.append_attribute("EndTime").set_value(endText.constData());
        count.append_attribute("In").set_value(in);
        count.append_attribute("Out").set_value(out);
        count.append_attribute("Status").set_value(utf8(status).constData());
        count.append_attribute("Output").set_value(output);
        count.append_attribute("Inserted").set_value(utf8(formatDateTime(inserted)).constData());
    } else if (std::strcmp(stored.attribute("EndTime").value(), endText.constData()) == 0) {
        // The same interval again: the larger in and the larger out win, each for itself.
        const auto storedOut = pelm::tryParseInt(QString::fromUtf8(stored.attribute("Out").value()));
        if (!storedOut)
            return;
        if (*storedOut < out)
            stored.attribute("Out").set_value(out);
        const auto storedIn = pelm::tryParseInt(QString::fromUtf8(stored.attribute("In").value()));
        if (!storedIn)
            return;
        if (*storedIn < in)
            stored.attribute("In").set_value(in);
    }
    // A start time stored with another end keeps its count: one count per start time.
    m_holdsData = true;
}

void PelmXMLMessage::AddCountNow(
    const QString& siteId, const QString& deviceId, double start, double end, int in, int out, const QString& status)
{
    AddCount(siteId, deviceId, start, end, in, out, status, 0, pelm::now().value());
}

bool PelmXMLMessage::loadFromBytes(const QByteArray& bytes)
{
    try {
        // A stored day is plain ASCII: its bytes are already the UTF-8 the parser takes. Anything else is
        // decoded by its byte-order mark, or as the ANSI code page without one.
        const bool plainAscii = pelm::detectBom(bytes) == pelm::TextBom::None
            && std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const QByteArray text = plainAscii ? bytes : pelm::decodeTextWithBom(bytes).toUtf8();
        auto document = std::make_unique<pugi::xml_document>();
        const pugi::xml_parse_result parsed
            = document->load_buffer(text.constData(), size_t(text.size()), LoadOptions, pugi::encoding_utf8);
        if (!parsed) {
            m_valid = false;
            return false;
        }
        m_document = std::move(document);
        m_root = m_document->document_element();
        m_configuration = m_root.child("Configuration");
        m_counts = m_root.child("Counts");
        m_alerts = m_root.child("Alerts");
        m_parameters = m_root.child("Parameters");
        m_delivery = m_root.child("Delivery");
        m_weather = pugi::xml_node();
        if (!m_counts) {
            m_valid = false;
            return false;
        }
        bool data = false;
        for (pugi::xml_node device = m_counts.first_child(); device && !data; device = device.next_sibling())
            data = bool(device.first_child());
        for (pugi::xml_node section : { m_alerts, m_parameters, m_delivery })
            data = data || (section && section.first_child());
        if (data)
            m_holdsData = true;
        return true;
    } catch (const std::exception&) {
        m_valid = false;
        return false;
    }
}

bool PelmXMLMessage::LoadFromFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        m_valid = false;
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_valid = false;
        return false;
    }
    return loadFromBytes(bytes);
}

int PelmXMLMessage::Merge(const PelmXMLMessage& other)
{
    const QString siteId = pelm::upperFull(GetMessageSiteID(*this, 0));
    const QString deviceId = pelm::upperFull(GetMessageDeviceID(*this, 0));
    if (siteId != pelm::upperFull(GetMessageSiteID(other, 0))
        || deviceId != pelm::upperFull(GetMessageDeviceID(other, 0)))
        return 0;
    DeviceCountList theirs;
    if (GetMessageCounts(other, 0, theirs) == 0)
        return 0;
    DeviceCountList ours;
    if (GetMessageCounts(*this, 0, ours) == 0)
        return 0;
    int added = 0;
    for (const DeviceCountItemClass& count : theirs) {
        const bool known = std::any_of(ours.begin(), ours.end(), [&](const DeviceCountItemClass& mine) {
            return mine.StartTime == count.StartTime && mine.EndTime == count.EndTime;
        });
        if (known)
            continue;
        AddCount(siteId, deviceId, count.StartTime, count.EndTime, count.In, count.Out, count.Status, count.Output,
            count.Inserted);
        ++added;
    }
    return added;
}

QByteArray PelmXMLMessage::fileBytes() const
{
    QString text;
    text.reserve(4096);
    for (pugi::xml_node node = m_document->first_child(); node; node = node.next_sibling())
        appendNode(text, node);
    text.replace(QLatin1String("><"), QLatin1String(">\r\n<"));
    return pelm::toAnsi(withCrLfLines(text));
}

namespace {

// The day is in the archive now; the archive's new name is made to last before the plain file goes, or a
// power cut could keep the removal and lose the rename, and with it the day.
void removeFoldedDayFile(const QString& path)
{
    pelm::syncFolder(path.left(path.lastIndexOf(QLatin1Char('/')) + 1));
    QFile::remove(path);
}

} // namespace

bool PelmXMLMessage::writeDayFile(const QString& path, const QByteArray& bytes)
{
    // Written beside and renamed over the old file, so a crash never leaves half a document.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return pelm::commitSaveFile(file);
}

bool PelmXMLMessage::SaveToFile(const QString& path)
{
    if (!m_valid)
        return false;
    try {
        return writeDayFile(path, fileBytes());
    } catch (const std::exception&) {
        return false;
    }
}

bool PelmXMLMessage::SaveToStream(QIODevice& stream)
{
    if (!m_valid)
        return false;
    try {
        ByteArrayWriter writer;
        m_document->save(writer, "", pugi::format_raw, pugi::encoding_utf8);
        return stream.write(writer.bytes) == writer.bytes.size();
    } catch (const std::exception&) {
        return false;
    }
}

bool PelmXMLMessage::ArchiveExists(const QString& path) const
{
    return QFileInfo(MonthlyArchive::archivePathFor(path)).isFile();
}

PelmXMLMessage::ArchiveFailureAction PelmXMLMessage::OnArchiveFileFailure(const QString&, const QString&)
{
    return ArchiveFailureAction::Ignore;
}

bool PelmXMLMessage::LoadFromArchive(const QString& path, QString& errorText)
{
    try {
        const QString archivePath = MonthlyArchive::archivePathFor(path);
        if (!QFileInfo(archivePath).isFile())
            return false;

        // A day that cannot be read because the archive stayed busy or is damaged is a failure of the
        // message, not "no day stored yet": an owner that went on would save its new counts over the
        // stored day.
        ArchiveLock lock(archivePath);
        if (!lock.owned()) {
            errorText = lock.errorText();
            m_valid = false;
            return false;
        }
        MonthlyArchive archive;
        if (!archive.open(archivePath, false, errorText)) {
            m_valid = false;
            return false;
        }
        return LoadFromOpenArchive(archive, path, errorText);
    } catch (const std::exception& e) {
        m_valid = false;
        errorText = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool PelmXMLMessage::LoadFromOpenArchive(MonthlyArchive& archive, const QString& path, QString& errorText)
{
    try {
        const QString name = pelm::fileNameOf(path);
        const QFileInfo plain(path);
        const bool plainExists = plain.isFile();
        const auto entry = archive.find(name);
        // The newer-file rule: the archived day replaces a plain day file only when it is newer.
        const bool entryWins = entry
            && (!plainExists || (entry->hasTime && entry->modified > MonthlyArchive::entryTimeOf(fileTimeOf(path))));
        if (entryWins) {
            for (int attempt = 1;; ++attempt) {
                QByteArray data;
                QString reason;
                if (archive.read(*entry, data, reason)) {
                    // An older plain day file is left where it is: its counts reach the archive when
                    // the day is next stored, and are not deleted unread.
                    return loadFromBytes(data);
                }
                errorText = reason;
                if (OnArchiveFileFailure(name, reason) != ArchiveFailureAction::Retry || attempt >= 3)
                    break;
            }
        }
        if (!plainExists)
            return false;

        // A plain day file left beside the archive (a save whose move failed) is the day. It is folded
        // into the archive before it is deleted, so a reader that saves nothing loses none of its
        // counts; one that does not load stays where it is.
        const QByteArray bytes = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        if (!LoadFromFile(path))
            return false;
        QString foldError;
        if (archive.put(name, bytes, fileTimeOf(path), foldError) && archive.commit(foldError))
            removeFoldedDayFile(path);
        else
            errorText = foldError;
        return true;
    } catch (const std::exception& e) {
        m_valid = false;
        errorText = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool PelmXMLMessage::SaveToArchive(const QString& path)
{
    if (!m_valid)
        return false;
    try {
        // The plain day file is the exchange file of this archive, so it too is only touched under
        // the archive's lock.
        ArchiveLock lock(MonthlyArchive::archivePathFor(path));
        if (!lock.owned())
            return false;
        MonthlyArchive archive;
        return SaveToOpenArchive(archive, path);
    } catch (const std::exception&) {
        return false;
    }
}

bool PelmXMLMessage::SaveToOpenArchive(MonthlyArchive& archive, const QString& path)
{
    if (!m_valid)
        return false;
    try {
        const QString archivePath = MonthlyArchive::archivePathFor(path);
        const QByteArray bytes = fileBytes();
        // The day goes straight into the archive. The plain day file is written only when that fails, so
        // the day waits beside the archive for the next load; a crash before the archive is replaced
        // leaves the old archive whole, and the caller, told nothing, still holds the counts. Writing the
        // plain file first as well would cost a second synced write and a delete for every day saved.
        QString errorText;
        const bool opened = archive.isOpen() || archive.open(archivePath, !QFileInfo::exists(archivePath), errorText);
        if (opened && archive.put(pelm::fileNameOf(path), bytes, std::time(nullptr), errorText)
            && archive.commit(errorText)) {
            // An older plain day file is superseded by the day just archived.
            if (QFileInfo::exists(path))
                removeFoldedDayFile(path);
            return true;
        }
        writeDayFile(path, bytes);
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool PelmXMLMessage::PutIntoOpenArchive(MonthlyArchive& archive, const QString& path, QString& errorText)
{
    if (!m_valid) {
        errorText = QStringLiteral("The day %1 is not a valid data message").arg(path);
        return false;
    }
    try {
        return archive.put(pelm::fileNameOf(path), fileBytes(), std::time(nullptr), errorText);
    } catch (const std::exception& e) {
        errorText = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool PelmXMLMessage::ParseDayDocument(const QByteArray& bytes, DayDocumentParts& parts)
{
    try {
        const QByteArray text = utf8TextOf(bytes);
        pugi::xml_document document;
        if (!document.load_buffer(text.constData(), size_t(text.size()), LoadOptions, pugi::encoding_utf8))
            return false;
        // Exactly the declaration this program writes, then the root.
        pugi::xml_node declaration = document.first_child();
        if (declaration.type() != pugi::node_declaration || std::strcmp(declaration.name(), "xml") != 0)
            return false;
        const DayDocumentParts::Attributes declared = attributesOf(declaration);
        const DayDocumentParts::Attributes expected
            = { { "version", "1.0" }, { "encoding", "UTF-8" }, { "standalone", "yes" } };
        if (declared != expected)
            return false;
        const pugi::xml_node root = declaration.next_sibling();
        if (root.type() != pugi::node_element || std::strcmp(root.name(), "Brindlecot") != 0 || root.first_attribute()
            || root.next_sibling())
            return false;
        pugi::xml_node section = root.first_child();
        if (!isEmptyElement(section, "Configuration"))
            return false;
        const pugi::xml_node counts = section.next_sibling();
        if (counts.type() != pugi::node_element || std::strcmp(counts.name(), "Counts") != 0
            || counts.first_attribute())
            return false;
        const pugi::xml_node device = counts.first_child();
        if (device.type() != pugi::node_element || std::strcmp(device.name(), "Device") != 0 || device.next_sibling())
            return false;
        section = counts;
        for (const char* name : { "Alerts", "Parameters", "Delivery", "Weather" }) {
            section = section.next_sibling();
            if (!isEmptyElement(section, name))
                return false;
        }
        if (section.next_sibling())
            return false;
        DayDocumentParts read;
        read.device = attributesOf(device);
        for (pugi::xml_node count = device.first_child(); count; count = count.next_sibling()) {
            if (count.type() != pugi::node_element || std::strcmp(count.name(), "Count") != 0 || count.first_child())
                return false;
            read.counts.push_back(attributesOf(count));
        }
        parts = std::move(read);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool PelmXMLMessage::IsPlainDayDocumentValue(const char* text, qsizetype size)
{
    return std::all_of(text, text + size,
        [](char c) { return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"'; });
}

QByteArray PelmXMLMessage::DayDocumentBytes(const DayDocumentParts& parts)
{
    constexpr auto& Head = DayDocumentHead;
    constexpr auto& DeviceEnd = DayDocumentDeviceEnd;
    constexpr auto& Tail = DayDocumentTail;
    // The length of an element: "<", its name, each ` name="value"`, and "/>\r\n" or ">\r\n".
    bool allPlain = true;
    const auto elementSize = [&](qsizetype name, const DayDocumentParts::Attributes& attributes, bool empty) {
        qsizetype size = 1 + name + (empty ? 4 : 3);
        for (const auto& [attribute, value] : attributes) {
            allPlain = allPlain && IsPlainDayDocumentValue(value.constData(), value.size());
            size += 4 + attribute.size() + value.size();
        }
        return size;
    };
    qsizetype size
        = qsizetype(sizeof Head - 1) + elementSize(6, parts.device, parts.counts.empty()) + qsizetype(sizeof Tail - 1);
    if (!parts.counts.empty())
        size += qsizetype(sizeof DeviceEnd - 1);
    for (const DayDocumentParts::Attributes& count : parts.counts)
        size += elementSize(5, count, true);

    QByteArray out;
    if (!allPlain) {
        // Values to escape take the general way.
        out.reserve(size + 64);
        out += Head;
        appendElement(out, "Device", parts.device, parts.counts.empty());
        if (!parts.counts.empty()) {
            for (const DayDocumentParts::Attributes& count : parts.counts)
                appendElement(out, "Count", count, true);
            out += DeviceEnd;
        }
        out += Tail;
        return out;
    }
    // Every day document written goes through here: its bytes are laid down in one buffer of the exact size.
    out.resize(size);
    char* at = out.data();
    const auto put = [&at](const char* text, qsizetype length) {
        std::memcpy(at, text, size_t(length));
        at += length;
    };
    const auto putElement
        = [&](const char* name, qsizetype nameLength, const DayDocumentParts::Attributes& attributes, bool empty) {
              *at++ = '<';
              put(name, nameLength);
              for (const auto& [attribute, value] : attributes) {
                  *at++ = ' ';
                  put(attribute.constData(), attribute.size());
                  put("=\"", 2);
                  put(value.constData(), value.size());
                  *at++ = '"';
              }
              if (empty)
                  put("/>\r\n", 4);
              else
                  put(">\r\n", 3);
          };
    put(Head, sizeof Head - 1);
    putElement("Device", 6, parts.device, parts.counts.empty());
    if (!parts.counts.empty()) {
        for (const DayDocumentParts::Attributes& count : parts.counts)
            putElement("Count", 5, count, true);
        put(DeviceEnd, sizeof DeviceEnd - 1);
    }
    put(Tail, sizeof Tail - 1);
    return out;
}
