#pragma once

#include "core/DeviceCountItemClass.h"

#include <QString>

class PelmXMLMessage;

// Read accessors of one device of a data message, the device addressed by its position among the
// "Device" elements of "Counts" (from 0). A negative or too large index, a message without "Counts"
// and a missing attribute throw MessageFormatError; an attribute present but empty reads as "".
// Texts come back exactly as stored.
QString GetMessageSiteID(const PelmXMLMessage& message, int index);
QString GetMessageDeviceID(const PelmXMLMessage& message, int index);
// "Unknown" when the index is at or past the number of devices.
QString GetMessageSiteName(const PelmXMLMessage& message, int index);
QString GetMessageDeviceName(const PelmXMLMessage& message, int index);
QString GetMessageLinkID(const PelmXMLMessage& message, int index);
QString GetMessagePrimaryZoneID(const PelmXMLMessage& message, int index);
QString GetMessageSecondaryZoneID(const PelmXMLMessage& message, int index);
QString GetMessageSerial(const PelmXMLMessage& message, int index);

// Appends one record per readable "Count" element of the device, in document order; a "Count" that
// cannot be read is passed over. Answers the number of records in the list after the call.
int GetMessageCounts(const PelmXMLMessage& message, int index, DeviceCountList& list);

// Updates In, Out, Status, Output and Inserted of the device's first "Count" whose start and end equal
// the record's; answers true, also when none matched. A "Count" without readable times throws.
bool SetMessageCounts(PelmXMLMessage& message, int index, const DeviceCountItemClass& record);
