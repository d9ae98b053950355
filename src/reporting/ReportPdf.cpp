/*
 * Builds the archive paths of PDF reports under the program folder, finds files whatever their
 * letter case, scales the report logo and waits for a file to be released. Single-report names
 * carry a number taken from the tick modulo 1000, and the free-name variant probes onward from
 * that number until a name is not on disk. Every path starts from pdfArchiveFolder.
 */
#include "reporting/ReportPdf.h"

#include "core/FileUtils.h"
#include "platform/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QThread>

namespace reports {

namespace {

    constexpr int LogoWidth = 500;
    constexpr int ReportNumbers = 1000;

    // The leading space keeps the date apart from the location text before it.
    QString dateText(const QDate& date) { return date.toString(QStringLiteral(" yyyy-MM-dd")); }

    // On Windows "/" in the path only ever stood in a location name, and turned into "-" there. Here it
    // is the folder separator, so only the name itself is mended.
    QString archivePath(const QString& programFolder, QString name)
    {
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
        return (pdfArchiveFolder(programFolder) + name).trimmed();
    }

    QString singleName(const QString& locationText, const QDate& start, uint64_t number)
    {
        return reportLocationName(locationText) + dateText(start) + QStringLiteral(" Report ") + QString::number(number)
            + QStringLiteral(".pdf");
    }

} // namespace

QString pdfArchiveFolder(const QString& programFolder)
{
    return pelm::includeTrailingDelimiter(pelm::joinPath(programFolder, QStringLiteral("PDFArchive")));
}

QString reportLocationName(const QString& locationText)
{
    const qsizetype bracket = locationText.indexOf(QLatin1Char('['));
    // "North [Site]" gives "North ", its space kept; text without "[" gives an empty location, so
    // the name starts with the date.
    return bracket < 0 ? QString() : locationText.left(bracket);
}

QString singleReportFileName(
    const QString& programFolder, const QString& locationText, const QDate& start, uint64_t tick)
{
    // A tick of 123456 gives report number 456.
    return archivePath(programFolder, singleName(locationText, start, tick % ReportNumbers));
}

QString freeSingleReportFileName(
    const QString& programFolder, const QString& locationText, const QDate& start, uint64_t tick)
{
    // With tick 1998 the probe starts at 998; if 998 and 999 exist, step 2 wraps to (998 + 2) %
    // 1000 = 0. Each number from 0 to 999 is tried once.
    const uint64_t first = tick % ReportNumbers;
    for (uint64_t step = 0; step < ReportNumbers; ++step) {
        const QString candidate
            = archivePath(programFolder, singleName(locationText, start, (first + step) % ReportNumbers));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    // A thousand reports of one location and day: the numbers go on past 999.
    for (uint64_t number = ReportNumbers;; ++number) {
        const QString candidate = archivePath(programFolder, singleName(locationText, start, number));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString fullReportFileName(const QString& programFolder, const QString& location, const QDate& start)
{
    QString name = location + dateText(start) + QStringLiteral(" Full Report.pdf");
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    // Unlike archivePath, the result is not trimmed.
    return pdfArchiveFolder(programFolder) + name;
}

QString findFileIgnoringCase(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || name.isEmpty())
        return QString();
    const QDir dir(folder);
    // The exact name is tried before listing the folder; isFile rules out a subfolder of that
    // name.
    if (dir.exists(name) && QFileInfo(dir.filePath(name)).isFile())
        return dir.filePath(name);
    const QStringList entries = dir.entryList(QDir::Files);
    for (const QString& entry : entries) {
        // When several entries differ only in case, the first in listing order wins.
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return QString();
}

QImage reportLogo(const QImage& picture)
{
    if (picture.isNull() || picture.width() <= LogoWidth)
        return picture;
    // A 1000 × 300 picture gives a factor of 2 and a height of 150; a 2000 × 3 one truncates to 0
    // and yields a null image.
    const int height = int(picture.height() / (double(picture.width()) / LogoWidth));
    if (height <= 0)
        return QImage();
    return picture.scaled(LogoWidth, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool waitWhileFileInUse(const QString& path, int maxMs)
{
    QElapsedTimer waited;
    waited.start();
    // The file is checked before the timer, so a free file returns true at once. Each sleep may
    // carry the wait up to 100 ms past maxMs.
    while (IsFileInUse(path)) {
        if (waited.elapsed() >= maxMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}

} // namespace reports
