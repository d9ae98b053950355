#pragma once

#include "core/TemporaryCountClass.h"
#include "platform/DateTime.h"

#include <QString>

// Reads a date-time text by a mask of the letters Y M D H N S Z (any case; other characters are skipped
// together with the text under them). Answers false, leaving the result alone, when the lengths differ or
// the values form no valid date or time. A year, month or day that is not a whole number throws
// pelm::ConvertError, as callers that read stored texts expect.
bool StringToDateTimeByMask(const QString& text, const QString& mask, double& result);

// Compares two date-times part by part down to the rounded millisecond: -1, 0 or 1.
int CompareDateTimes(double a, double b);

// List order of count rows: earlier StartDateTime first.
int CompareByDateTime(const Brindlecot::TemporaryCountClass* a, const Brindlecot::TemporaryCountClass* b);
