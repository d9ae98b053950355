/*
 * Builds a sensor-count JSON document from a run of count rows. The document holds a sensor-time
 * block with the zone's current time, a fixed OK status, and a content element with one
 * measurement per row giving its forward and backward counts. It ends with the sensor's
 * identifying fields. OrderedJson writes the text compactly in the order members are added, and
 * the time controller formats each time in the given zone. The result is stored in documentText
 * and also returned.
 */
#include "reporting/SensorCountJson.h"

#include "core/InternationalTimeController.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <cmath>

namespace {

QString quoted(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// A compact JSON writer that keeps members in the order they are added.
class OrderedJson {
public:
    void beginObject(const QString& key = QString()) { open(key, QLatin1Char('{')); }
    void beginArray(const QString& key = QString()) { open(key, QLatin1Char('[')); }
    // Clearing m_first after a closer makes the next sibling of the closed container get its
    // comma.
    void end(QChar closer)
    {
        m_text += closer;
        m_first = false;
    }
    void text(const QString& key, const QString& value)
    {
        member(key);
        m_text += quoted(value);
    }
    void number(const QString& key, int64_t value)
    {
        member(key);
        m_text += QString::number(value);
    }
    // Inserts already-written JSON as one item, preceded by a comma unless it is first in its
    // container.
    void raw(const QString& piece)
    {
        separate();
        m_text += piece;
    }
    const QString& result() const { return m_text; }

private:
    // m_first is true right after a container opens, so that container's first item gets no comma
    // and every later item does.
    void separate()
    {
        if (!m_first)
            m_text += QLatin1Char(',');
        m_first = false;
    }
    // A null key writes an unnamed array item. An empty but non-null key would still write "":.
    void member(const QString& key)
    {
        separate();
        if (!key.isNull())
            m_text += quoted(key) + QLatin1Char(':');
    }
    void open(const QString& key, QChar opener)
    {
        member(key);
        m_text += opener;
        m_first = true;
    }

    QString m_text;
    bool m_first = true;
};

// Times are in days, so the gap is turned into milliseconds, rounded, then truncated to whole
// minutes. A gap of 15/1440 day is 900000 ms and gives 15.
int32_t wholeMinutesBetween(double start, double end)
{
    const long long ms = std::llround(std::fabs(end - start) * double(pelm::DateTime::MSecsPerDay));
    return int32_t(ms / 60000);
}

} // namespace

// Any minute count not listed, 15 included, maps to FIFTEEN_MINUTES; 45, for example, is named as
// fifteen.
QString ResolutionName(int32_t minutes)
{
    switch (minutes) {
    case 1:
        return QStringLiteral("ONE_MINUTE");
    case 2:
        return QStringLiteral("TWO_MINUTES");
    case 3:
        return QStringLiteral("THREE_MINUTES");
    case 4:
        return QStringLiteral("FOUR_MINUTES");
    case 5:
        return QStringLiteral("FIVE_MINUTES");
    case 10:
        return QStringLiteral("TEN_MINUTES");
    case 20:
        return QStringLiteral("TWENTY_MINUTES");
    case 30:
        return QStringLiteral("THIRTY_MINUTES");
    case 40:
        // Spelled so: readers of the document match this exact text.
        return QStringLiteral("FOURTY_MINUTES");
    case 60:
        return QStringLiteral("SIXTY_MINUTES");
    default:
        return QStringLiteral("FIFTEEN_MINUTES");
    }
}

// An empty row list clears documentText and returns it without touching the time controller.
// Otherwise the controller for the program folder does the zone formatting.
QString BuildSensorCountJson(const QString& serialNumber, const QString& ipAddress, const QString& name,
    const QString& group, const QString& deviceType, const QString& timeZone, pelm::DateTime dateTime,
    int32_t elementId, const QString& elementName, const QString& sensorType, const QString& dataType,
    const std::vector<Brindlecot::TemporaryCountClass>& rows, QString& documentText)
{
    if (rows.empty()) {
        documentText.clear();
        return documentText;
    }
    const auto* times = pelm::InternationalTimeController::GetInstance(pelm::programFolder());
    return BuildSensorCountJson(*times, serialNumber, ipAddress, name, group, deviceType, timeZone, dateTime, elementId,
        elementName, sensorType, dataType, rows, documentText);
}

QString BuildSensorCountJson(const pelm::InternationalTimeController& times, const QString& serialNumber,
    const QString& ipAddress, const QString& name, const QString& group, const QString& deviceType,
    const QString& timeZone, pelm::DateTime, int32_t elementId, const QString& elementName, const QString& sensorType,
    const QString& dataType, const std::vector<Brindlecot::TemporaryCountClass>& rows, QString& documentText)
{
    // documentText is cleared first so that a caller never sees an earlier document. Empty rows
    // give an empty string rather than a document without measurements.
    documentText.clear();
    if (rows.empty())
        return documentText;
    auto timeText = [&](double value) { return times.FormatZoneTime(timeZone, pelm::DateTime(value)); };

    OrderedJson json;
    json.beginObject();
    // This block records when the document is written, taken from the clock, not from the rows.
    json.beginObject(QStringLiteral("sensor-time"));
    json.text(QStringLiteral("timezone"), timeZone);
    json.text(QStringLiteral("time"), times.FormatZoneTime(timeZone, pelm::now()));
    json.end(QLatin1Char('}'));
    json.beginObject(QStringLiteral("status"));
    json.text(QStringLiteral("code"), QStringLiteral("OK"));
    json.end(QLatin1Char('}'));

    // The element is written apart and added whole, so that a failure half-way leaves the array empty.
    QString elementText;
    try {
        const Brindlecot::TemporaryCountClass& first = rows.front();
        OrderedJson element;
        element.beginObject();
        element.number(QStringLiteral("element-id"), elementId);
        element.text(QStringLiteral("element-name"), elementName);
        element.text(QStringLiteral("sensor-type"), sensorType);
        element.text(QStringLiteral("data-type"), dataType);
        element.text(QStringLiteral("from"), timeText(first.StartDateTime));
        // The element spans from the first row's start to the last row's end, in the order the
        // rows are passed, and its resolution comes from the first row's length alone.
        element.text(QStringLiteral("to"), timeText(rows.back().EndDateTime));
        element.text(
            QStringLiteral("resolution"), ResolutionName(wholeMinutesBetween(first.StartDateTime, first.EndDateTime)));
        element.beginArray(QStringLiteral("measurement"));
        for (const Brindlecot::TemporaryCountClass& row : rows) {
            element.beginObject();
            element.text(QStringLiteral("from"), timeText(row.StartDateTime));
            element.text(QStringLiteral("to"), timeText(row.EndDateTime));
            element.beginArray(QStringLiteral("value"));
            element.beginObject();
            element.text(QStringLiteral("label"), QStringLiteral("fw"));
            // fw carries the row's ins and bw its outs.
            element.number(QStringLiteral("value"), row.ins());
            element.end(QLatin1Char('}'));
            element.beginObject();
            element.text(QStringLiteral("label"), QStringLiteral("bw"));
            element.number(QStringLiteral("value"), row.outs());
            element.end(QLatin1Char('}'));
            element.end(QLatin1Char(']'));
            element.end(QLatin1Char('}'));
        }
        element.end(QLatin1Char(']'));
        element.end(QLatin1Char('}'));
        elementText = element.result();
    } catch (const std::exception&) {
        elementText.clear();
    }

    json.beginObject(QStringLiteral("content"));
    json.beginArray(QStringLiteral("element"));
    // When the element was not built, content still holds an empty element array, so the document
    // keeps its shape.
    if (!elementText.isEmpty())
        json.raw(elementText);
    json.end(QLatin1Char(']'));
    json.end(QLatin1Char('}'));
    json.beginObject(QStringLiteral("sensor-info"));
    json.text(QStringLiteral("serial-number"), serialNumber);
    json.text(QStringLiteral("ip-address"), ipAddress);
    json.text(QStringLiteral("name"), name);
    json.text(QStringLiteral("group"), group);
    json.text(QStringLiteral("device-type"), deviceType);
    json.end(QLatin1Char('}'));
    json.end(QLatin1Char('}'));
    documentText = json.result();
    return documentText;
}
