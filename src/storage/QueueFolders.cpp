/*
 * Lays out the queue folders under a data path and names the files put in them. Received messages
 * go to Queue/, outgoing ones to DeliveryQueue/ with success/ and fail/ below it by status. Each
 * file name starts with a fixed-width time and a braced upper-case UUID, so timeFromName can read
 * the time back. isInsideQueueFolders checks that a caller's path names a file directly in one of
 * those four folders.
 */
#include "storage/QueueFolders.h"

#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace pelm {

namespace {

    // The time head of a name: 19 characters of digits and dashes plus the space that follows.
    const int NameTimeLength = 20;

    QString cleanFolder(const QString& folder) { return QDir::cleanPath(folder); }

}

QString QueueFolders::receivedFolder(const QString& dataPath) { return dataPath + QStringLiteral("Queue/"); }

// Statuses other than 1, 2 or 3 give an empty string, not a folder.
QString QueueFolders::folderForStatus(const QString& dataPath, int status)
{
    switch (status) {
    case 1:
        return dataPath + QStringLiteral("DeliveryQueue/");
    case 2:
        return dataPath + QStringLiteral("DeliveryQueue/success/");
    case 3:
        return dataPath + QStringLiteral("DeliveryQueue/fail/");
    default:
        return QString();
    }
}

// Any other status, unknown ones included, lists the main delivery folder.
QString QueueFolders::listingFolderForStatus(const QString& dataPath, int status)
{
    if (status == 2 || status == 3)
        return folderForStatus(dataPath, status);
    return folderForStatus(dataPath, 1);
}

namespace {

    QString nameHead(DateTime time)
    {
        // The UUID keeps two names made in the same second apart; the time comes first so names
        // sort by time.
        return time.format(QStringLiteral("YYYY-MM-DD-HH-NN-SS "))
            + QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    }

}

QString QueueFolders::newDeliveryFileName(DateTime time) { return nameHead(time) + QStringLiteral(".pelmxml"); }

QString QueueFolders::newReceivedFileName(DateTime time, const QString& clientId)
{
    QString client = clientId;
    // Colons become underscores before the id goes in brackets, so "a:b" gives "[a_b]".
    client.replace(QLatin1Char(':'), QLatin1Char('_'));
    return nameHead(time) + QLatin1Char('[') + client + QLatin1Char(']') + QStringLiteral(".pelmxml");
}

std::optional<DateTime> QueueFolders::timeFromName(const QString& fileName)
{
    // Fields are read at offsets 0, 5, 8, 11, 14 and 17; a short name, a non-numeric field or an
    // impossible date such as month 13 gives no time.
    if (fileName.size() < NameTimeLength)
        return std::nullopt;
    const auto part = [&fileName](int from, int length) { return tryParseInt(fileName.mid(from, length)); };
    const auto year = part(0, 4), month = part(5, 2), day = part(8, 2);
    const auto hour = part(11, 2), minute = part(14, 2), second = part(17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    DateTime value;
    if (!DateTime::tryEncodeDateTime(*year, *month, *day, *hour, *minute, *second, 0, value))
        return std::nullopt;
    return value;
}

bool QueueFolders::sameFolder(const QString& first, const QString& second)
{
    const QString a = cleanFolder(first);
    const QString b = cleanFolder(second);
    if (a == b)
        return true;
    // The data path may be reached through a link; compare where both really are.
    const QString realA = QFileInfo(a).canonicalFilePath();
    const QString realB = QFileInfo(b).canonicalFilePath();
    return !realA.isEmpty() && realA == realB;
}

bool QueueFolders::isInsideQueueFolders(
    const QString& dataPath, const QString& key, QString& normalisedPath, QString& folder)
{
    // An empty data path would turn every queue folder into a relative path, so it is refused with
    // the key.
    if (key.isEmpty() || dataPath.isEmpty() || !QFileInfo(key).isAbsolute())
        return false;
    for (const QChar c : key) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    // "..", "." and doubled separators are resolved in the text first, so that the folder checked below
    // is the folder acted on.
    const QString cleaned = QDir::cleanPath(key);
    const QString name = fileNameOf(cleaned);
    // A key whose last part is empty, "." or ".." names no file.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    const QString keyFolder = folderOf(cleaned);
    const QString folders[] = { receivedFolder(dataPath), folderForStatus(dataPath, 1), folderForStatus(dataPath, 2),
        folderForStatus(dataPath, 3) };
    // The key's folder must be a queue folder itself, not one below it; the outputs are set only
    // on a match.
    for (const QString& queueFolder : folders) {
        if (sameFolder(keyFolder, queueFolder)) {
            normalisedPath = cleaned;
            folder = queueFolder;
            return true;
        }
    }
    return false;
}

// CR, LF or a CR LF pair each end a line: "a\r\nb\n" gives "a" and "b", a final break adds no
// empty line, and "a\n\nb" keeps the empty middle one.
QStringList QueueFolders::splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

} // namespace pelm
