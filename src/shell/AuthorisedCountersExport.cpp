/*
 * Writes the authorised counters out as files. CsvTable turns grid rows into a comma-separated
 * table for spreadsheets, and CounterList turns the counters into an XML list of their ids.
 * WriteFile stores either byte array through the atomic writer. CsvField and XmlAttributeText do
 * the escaping each format needs, every line of both formats ends in CR LF, and the default file
 * names carry the given day.
 */
#include "shell/AuthorisedCountersExport.h"

#include "core/NameTables.h"
#include "core/XmlText.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"
#include "storage/AtomicFileWriter.h"

namespace AuthorisedCountersExport {

namespace {

    // CR LF ends every line, the last one included.
    const QString LineEnd = QStringLiteral("\r\n");

    // A stamp of 1.0 or less is treated as unset and gives an empty field. The mask is passed
    // through to pelm::DateTime unchanged.
    QString dateAboveOne(double value, const char* mask)
    {
        return value > 1.0 ? pelm::DateTime(value).format(QString::fromLatin1(mask)) : QString();
    }

} // namespace

// The day is written as day, month, then four-digit year, each zero-padded, so the name has a
// fixed length.
QString DefaultCsvName(const QDate& day)
{
    return QStringLiteral("AuthorisedCounters-") + day.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral(".csv");
}

QString DefaultCounterListName(const QDate& day)
{
    return QStringLiteral("ExportedMAL") + day.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral(".xml");
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles any quotes
// inside. For example, a,"b" becomes "a,""b""". Leading and trailing blanks are left unquoted.
QString CsvField(const QString& value)
{
    const bool needsQuotes = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"'))
        || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
    if (!needsQuotes)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray CsvTable(const AuthorisedClientsTableList& rows, const Translator& translate)
{
    // These headers are the grid's first 19 columns; Client Key and Details are not exported. The
    // field list built for each row must keep this same order and count.
    static const std::pair<int, const char*> headers[] = {
        { 3103, "Authorised" },
        { 3104, "Unit ID" },
        { 2224, "Site Name" },
        { 2223, "Site ID" },
        { 2226, "Device Name" },
        { 2225, "Device ID" },
        { 2241, "Created Date" },
        { 2242, "Endpoint" },
        { 2243, "Serial" },
        { 2244, "Version" },
        { 2222, "Device Key" },
        { 0, "Connection Duration" },
        { 0, "Connection Bytes" },
        { 0, "Connection Count" },
        { 0, "Last Connection" },
        { 0, "Last Data" },
        { 0, "Locale" },
        { 0, "Interval" },
        { 0, "Counter Type" },
    };
    QStringList fields;
    // Without a translator the English texts are written as they are.
    for (const auto& [number, english] : headers)
        fields.append(
            CsvField(translate ? translate(number, QString::fromLatin1(english)) : QString::fromLatin1(english)));
    QString text = fields.join(QLatin1Char(',')) + LineEnd;

    // One line per grid row, so a counter with several devices gives several lines. Unlike the
    // grid, every line repeats all of the counter's fields.
    for (const auto& row : rows) {
        if (!row)
            continue;
        fields = {
            row->ClientAuthorised ? QStringLiteral("Y") : QStringLiteral("N"),
            row->ClientID,
            row->SiteName,
            row->SiteID,
            row->DeviceName,
            row->DeviceID,
            dateAboveOne(row->ClientCreatedDateTimeStamp, "yyyy/mm/dd"),
            row->ClientEndPoint,
            row->ClientSerialNumber,
            row->ClientVersion,
            QString::number(row->DeviceKey),
            QString::number(row->ClientConnectionDuration),
            QString::number(row->ClientConnectionBytes),
            QString::number(row->ClientConnectionCount),
            dateAboveOne(row->ClientConnectionTimeStamp, "yyyy/mm/dd hh:nn:ss"),
            dateAboveOne(row->ClientLastDataStamp, "yyyy/mm/dd hh:nn:ss"),
            row->Locale,
            QString::number(row->CountPeriodLength),
            ClientTypeToString(row->ClientType),
        };
        for (QString& field : fields)
            field = CsvField(field);
        text += fields.join(QLatin1Char(',')) + LineEnd;
    }
    // The spreadsheets this table is for read the code page without a mark, and a mark with UTF-8; letters the
    // code page lacks ("Łódź", "Αθήνα") would otherwise turn into "?".
    return pelm::toAnsiOrMarkedUtf8(text);
}

QString XmlAttributeText(const QString& value)
{
    QString text;
    text.reserve(value.size());
    // The double quote is escaped because the attribute is written between double quotes. The
    // single quote is left as it is, since it cannot end such an attribute.
    for (const QChar c : pelm::xmlSafeText(value)) {
        switch (c.unicode()) {
        case '&':
            text += QStringLiteral("&amp;");
            break;
        case '<':
            text += QStringLiteral("&lt;");
            break;
        case '>':
            text += QStringLiteral("&gt;");
            break;
        case '"':
            text += QStringLiteral("&quot;");
            break;
        // A parser turns each of these, written as it is inside an attribute, into a blank; as a character
        // reference it comes back as stored.
        case '\t':
            text += QStringLiteral("&#9;");
            break;
        case '\n':
            text += QStringLiteral("&#10;");
            break;
        case '\r':
            text += QStringLiteral("&#13;");
            break;
        default:
            text += c;
        }
    }
    return text;
}

// Writes one Counter element per non-null counter, in list order, with the id in the MAC
// attribute. The bytes are UTF-8 without a mark, which an XML parser assumes when the declaration
// names no encoding.
QByteArray CounterList(const DBPhysicalDevicesAuthorisedList& clients)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>") + LineEnd;
    text += QStringLiteral("<root>") + LineEnd;
    for (const auto& client : clients) {
        if (client)
            text += QStringLiteral("<Counter MAC=\"") + XmlAttributeText(client->ClientID) + QStringLiteral("\" />")
                + LineEnd;
    }
    text += QStringLiteral("</root>") + LineEnd;
    return text.toUtf8();
}

// On false, both errorText and failedStep come from the writer.
bool WriteFile(const QString& path, const QByteArray& bytes, QString& errorText, pelm::FileReplaceStep& failedStep)
{
    // Through a temporary file beside it: a disk that fills half-way leaves the old file, or none, never half a
    // table; and whichever call failed gives the system's own reason.
    return pelm::AtomicFileWriter::write(path, bytes, false, errorText, &failedStep);
}

} // namespace AuthorisedCountersExport
