#pragma once

#include "platform/ComInit.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <pugixml.hpp>
#include <utility>
#include <vector>

class MonthlyArchive;
class QIODevice;

// Cuts a text before its first control character (Unicode category Cc).
void TrimAtControlChar(QString& text);

// A day document of the file store in its plain form (no header, one Device of Count elements, the other
// sections empty), as its attributes: names and values in UTF-8, in document order. A store that writes
// many days reads and writes them in this form without building their documents.
struct DayDocumentParts {
    using Attributes = std::vector<std::pair<QByteArray, QByteArray>>;
    Attributes device;
    std::vector<Attributes> counts;
};

// The XML data message: the document in which counts travel and in which the file store keeps a device's
// day. It holds an optional header, devices identified by site id and device id, and their interval
// counts. A message belongs to the thread that made it and takes no locks; the month archive
// operations serialise themselves on the archive (ArchiveLock).
class PelmXMLMessage {
public:
    // The zip component's answers to a failure on one archived file.
    enum class ArchiveFailureAction { Retry = 0, Ignore = 1, Abort = 2 };

    PelmXMLMessage();
    ~PelmXMLMessage();
    PelmXMLMessage(const PelmXMLMessage&) = delete;
    PelmXMLMessage& operator=(const PelmXMLMessage&) = delete;

    void SetHeader(const QString& id, const QString& version, const QString& serialNumber, int clientType,
        const QString& endPoint, const QString& session);
    static void SetChildText(pugi::xml_node element, const QString& name, const QString& text);
    void AddDevice(const QString& siteId, const QString& siteName, const QString& deviceId, const QString& deviceName,
        const QString& linkId, const QString& primaryZoneId, const QString& secondaryZoneId, int deviceType,
        const QString& serial);
    // Of two counts of one interval the larger in and the larger out win, each for itself; a count whose
    // start is already stored with another end is dropped.
    void AddCount(const QString& siteId, const QString& deviceId, double start, double end, int in, int out,
        const QString& status, int output, double inserted);
    void AddCountNow(const QString& siteId, const QString& deviceId, double start, double end, int in, int out,
        const QString& status);

    bool LoadFromFile(const QString& path);
    // Adds the counts of the other message's first device that this message's first device lacks.
    // Throws MessageFormatError when either message has no first device with its ids.
    int Merge(const PelmXMLMessage& other);
    // The file form: single-byte ANSI text, one tag a line, every line ended by CR LF, no byte-order mark.
    bool SaveToFile(const QString& path);
    // The document as UTF-8 XML, declaration included.
    bool SaveToStream(QIODevice& stream);

    // Month archives of day documents; the day file's path names the archive.
    bool ArchiveExists(const QString& path) const;
    bool LoadFromArchive(const QString& path, QString& errorText);
    // LoadFromArchive on an archive that the caller has opened and whose ArchiveLock it holds, so that a
    // reader of many days opens the archive once. A plain day file folded into the archive commits it,
    // which closes it (MonthlyArchive::isOpen); the caller opens it again for the next day.
    bool LoadFromOpenArchive(MonthlyArchive& archive, const QString& path, QString& errorText);
    bool SaveToArchive(const QString& path);
    // SaveToArchive into an archive whose ArchiveLock the caller holds, opened by the caller (the one a
    // day was just loaded from) or not yet open. The archive is closed afterwards.
    bool SaveToOpenArchive(MonthlyArchive& archive, const QString& path);
    // Puts the day's file form into an open archive whose ArchiveLock the caller holds, without writing the
    // archive: the caller commits once for all the days it put.
    bool PutIntoOpenArchive(MonthlyArchive& archive, const QString& path, QString& errorText);
    // Per-file failure while reading an archive: the entry is skipped.
    ArchiveFailureAction OnArchiveFileFailure(const QString& entryName, const QString& reason);

    void SetFileName(const QString& path) { m_fileName = path; }
    const QString& fileName() const { return m_fileName; }
    double day() const { return m_day; }
    void setDay(double day) { m_day = day; }
    bool headerSet() const { return m_headerSet; }
    bool holdsData() const { return m_holdsData; }
    bool isValid() const { return m_valid; }

    // The document and its sections, for the device accessors. A section missing from a loaded file
    // is an empty node.
    const pugi::xml_document& document() const { return *m_document; }
    pugi::xml_node root() const { return m_root; }
    pugi::xml_node configuration() const { return m_configuration; }
    pugi::xml_node counts() const { return m_counts; }
    pugi::xml_node alerts() const { return m_alerts; }
    pugi::xml_node parameters() const { return m_parameters; }
    pugi::xml_node delivery() const { return m_delivery; }
    pugi::xml_node weather() const { return m_weather; }

    // Reads the bytes of a stored day document into its parts; false when they are not a day document in
    // the plain form (anything else a document may hold goes through the whole document instead).
    static bool ParseDayDocument(const QByteArray& bytes, DayDocumentParts& parts);
    // The file form (SaveToFile) of the plain day document with these parts, byte for byte.
    static QByteArray DayDocumentBytes(const DayDocumentParts& parts);
    // The fixed texts of a plain day document: ahead of its Device element, after the counts in it, and
    // after that element; a writer that lays a day document down itself must give these very bytes.
    static constexpr char DayDocumentHead[]
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Brindlecot>\r\n"
          "<Configuration/>\r\n<Counts>\r\n";
    static constexpr char DayDocumentDeviceEnd[] = "</Device>\r\n";
    static constexpr char DayDocumentTail[]
        = "</Counts>\r\n<Alerts/>\r\n<Parameters/>\r\n<Delivery/>\r\n<Weather/>\r\n</Brindlecot>\r\n";
    // Whether a value goes into a day document as it is, without escaping.
    static bool IsPlainDayDocumentValue(const char* text, qsizetype size);

    // The date-time text of the counts: YYYY-MM-DDTHH:NN:SS.
    static QString formatDateTime(double value);
    // The same text in Latin-1 bytes, as day documents keep it.
    static QByteArray formatDateTimeBytes(double value);
    // The same text into 19 characters; false for a year beyond 0 to 9999, whose text is longer.
    static bool formatDateTimeInto(double value, char (&text)[19]);

private:
    QByteArray fileBytes() const;
    bool loadFromBytes(const QByteArray& bytes);
    bool writeDayFile(const QString& path, const QByteArray& bytes);
    pugi::xml_node findDevice(const QByteArray& upperSiteId, const QByteArray& upperDeviceId) const;

    bool m_headerSet = false;
    bool m_holdsData = false;
    bool m_valid = false;
    QString m_defaultSiteId;
    QString m_defaultSiteName;
    double m_day = 0;
    QString m_fileName;
    pugi::xml_node m_root;
    pugi::xml_node m_configuration;
    pugi::xml_node m_counts;
    pugi::xml_node m_alerts;
    pugi::xml_node m_parameters;
    pugi::xml_node m_delivery;
    pugi::xml_node m_weather;
    std::unique_ptr<pugi::xml_document> m_document;
    pelm::ComScope m_com;
};
