#pragma once

#include "core/TemporaryCountClass.h"
#include "platform/DateTime.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace pelm {
class InternationalTimeController;
}

// The interval counts of one counting line as the sensor-count JSON document: who the sensor is, when
// the document was made, and one measurement per row with its forward and backward counts. The text is
// compact and its members keep the document's own order, so it is written by hand rather than through
// QJsonDocument, which sorts keys.
//
// The date-time argument is not read; it stays so that callers pass what the document is about. Answers
// the document (also into documentText), or the empty text when rows is empty.
QString BuildSensorCountJson(const QString& serialNumber, const QString& ipAddress, const QString& name,
    const QString& group, const QString& deviceType, const QString& timeZone, pelm::DateTime dateTime,
    int32_t elementId, const QString& elementName, const QString& sensorType, const QString& dataType,
    const std::vector<Brindlecot::TemporaryCountClass>& rows, QString& documentText);

// The same, with the time texts made by the given time-zone service instead of the process-wide one.
QString BuildSensorCountJson(const pelm::InternationalTimeController& times, const QString& serialNumber,
    const QString& ipAddress, const QString& name, const QString& group, const QString& deviceType,
    const QString& timeZone, pelm::DateTime dateTime, int32_t elementId, const QString& elementName,
    const QString& sensorType, const QString& dataType, const std::vector<Brindlecot::TemporaryCountClass>& rows,
    QString& documentText);

// The document's name for an interval length in minutes; lengths it has no name for read as 15 minutes.
QString ResolutionName(int32_t minutes);
