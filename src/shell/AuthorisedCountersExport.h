#pragma once

#include "platform/FileReplace.h"
#include "shell/AuthorisedClientsTableClass.h"
#include "sitemodel/DBPhysicalDevicesAuthorisedClass.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <functional>

// The two files the authorised counters window exports: a comma-separated table of its rows and a list of
// its counters' unit ids. Every line ends with CR LF, the last one included.
namespace AuthorisedCountersExport {

// A translated text for a number and its English default.
using Translator = std::function<QString(int number, const QString& english)>;

// "AuthorisedCounters-ddmmyyyy.csv" and "ExportedMALddmmyyyy.xml".
QString DefaultCsvName(const QDate& day);
QString DefaultCounterListName(const QDate& day);

// A field as a spreadsheet reads it back: quoted, with its quotes doubled, when it holds a comma, a quote
// or a line break.
QString CsvField(const QString& value);
// The header line and one line per row: in the Windows-1252 code page of the program's other files, without a
// mark, when it holds every text of the table; otherwise in UTF-8 behind a byte-order mark.
QByteArray CsvTable(const AuthorisedClientsTableList& rows, const Translator& translate);

// The text with &, <, > and " written as entities and tab, line feed and carriage return as character
// references, for an attribute value; a character that XML cannot carry at all (another control character) is
// written as a blank, as in the settings and client files.
QString XmlAttributeText(const QString& value);
// The counter list, in UTF-8 (which its declaration without an encoding names).
QByteArray CounterList(const DBPhysicalDevicesAuthorisedList& clients);

// Replaces the file with the bytes; false with the system's reason, and the step that failed (the file could not
// be created, or it was created and could not be written), when it cannot be written.
bool WriteFile(const QString& path, const QByteArray& bytes, QString& errorText, pelm::FileReplaceStep& failedStep);

} // namespace AuthorisedCountersExport
