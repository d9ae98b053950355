#pragma once

#include <QDate>
#include <QImage>
#include <QString>
#include <cstdint>

// The file names, the logo and the waits of the PDF reports of the live reports window.
namespace reports {

// The archive folder of the reports under the program folder, with a trailing "/".
QString pdfArchiveFolder(const QString& programFolder);

// The location part of a report's name: the location list's text up to its first "[", empty when the
// text holds none.
QString reportLocationName(const QString& locationText);

// A single report's file: the archive folder + location + " yyyy-mm-dd" + " Report " + number + ".pdf", the
// number being the tick modulo 1000 without leading zeros. A "/" in the name becomes "-", so a location
// name never reaches into another folder.
QString singleReportFileName(
    const QString& programFolder, const QString& locationText, const QDate& start, uint64_t tick);

// As singleReportFileName, but when that name is taken the number moves on to the next free one (after
// 999 comes 0): the archive keeps every report and a new one never replaces an older one.
QString freeSingleReportFileName(
    const QString& programFolder, const QString& locationText, const QDate& start, uint64_t tick);

// A full report's file: the archive folder + location + " yyyy-mm-dd" + " Full Report.pdf", "/" as "-".
QString fullReportFileName(const QString& programFolder, const QString& location, const QDate& start);

// The path of a file of the folder whose name matches, ignoring letter case (pictures named in one case
// are found whatever case they were copied in); empty when there is none.
QString findFileIgnoringCase(const QString& folder, const QString& name);

// The logo as it is placed: a picture wider than 500 pixels is scaled to 500 wide, its height in the
// same proportion (truncated); a narrower one is kept.
QImage reportLogo(const QImage& picture);

// Waits, sleeping in steps of 100 ms, while the file is in use, for at most maxMs. True when the file
// became free.
bool waitWhileFileInUse(const QString& path, int maxMs = 3000);

} // namespace reports
