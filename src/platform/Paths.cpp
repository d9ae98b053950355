/*
 * Path helpers that work on "/" separators after converting "\" from stored paths. The program
 * folder is taken from the override when one is set, then from the application object, then from
 * the executable's own link under /proc. The override is read and written under a function-local
 * mutex.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace pelm {

namespace {
    QMutex& folderMutex()
    {
        static QMutex m;
        return m;
    }
    QString& programFolderOverride()
    {
        static QString folder;
        return folder;
    }
}

QString programFolder()
{
    {
        QMutexLocker lock(&folderMutex());
        // An empty override means none, which is why setProgramFolder("") clears it.
        if (!programFolderOverride().isEmpty())
            return programFolderOverride();
    }
    if (QCoreApplication::instance())
        return includeTrailingDelimiter(QCoreApplication::applicationDirPath());
    // Used before the application object exists. If the link cannot be resolved, canonicalPath()
    // is empty and the result is "/".
    return includeTrailingDelimiter(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
}

void setProgramFolder(const QString& folder)
{
    QMutexLocker lock(&folderMutex());
    programFolderOverride() = folder.isEmpty() ? QString() : includeTrailingDelimiter(toLocalPath(folder));
}

QString tempFolder()
{
    return includeTrailingDelimiter(QDir::tempPath());
}

QString toLocalPath(const QString& storedPath)
{
    QString p = storedPath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

QString includeTrailingDelimiter(const QString& folder)
{
    QString f = toLocalPath(folder);
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

QString excludeTrailingDelimiter(const QString& folder)
{
    QString f = toLocalPath(folder);
    // A lone "/" is kept, so the root is not reduced to an empty text.
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    return f;
}

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return toLocalPath(name);
    QString n = toLocalPath(name);
    // Leading slashes are stripped so that joinPath("a", "/b") gives "a/b" rather than an absolute
    // path.
    while (n.startsWith(QLatin1Char('/')))
        n.remove(0, 1);
    return includeTrailingDelimiter(folder) + n;
}

QString fileNameOf(const QString& path)
{
    const QString p = toLocalPath(path);
    // With no slash, lastIndexOf gives -1 and the whole path is the name.
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString folderOf(const QString& path)
{
    const QString p = toLocalPath(path);
    const auto slash = p.lastIndexOf(QLatin1Char('/'));
    // Example: "x/y.txt" gives "x/", and "y.txt" gives an empty text.
    return slash < 0 ? QString() : p.left(slash + 1);
}

bool isHiddenName(const QString& fileName)
{
    return fileName.startsWith(QLatin1Char('.'));
}

bool matchesMask(const QString& fileName, const QString& mask)
{
    // Only "*" and "?" are wildcards, as in the masks that stored settings hold; "*.*" means any name,
    // with or without a dot.
    QString m = mask;
    // "*.*" becomes "*", and "a*.*" becomes "a*".
    if (m.endsWith(QLatin1String(".*")) && m.size() >= 3 && m[m.size() - 3] == QLatin1Char('*'))
        m.chop(2);
    const QString name = fileName.toCaseFolded();
    m = m.toCaseFolded();
    qsizetype n = 0, k = 0, starK = -1, starN = 0;
    while (n < name.size()) {
        // A greedy match with one backtrack point. On a mismatch, the last "*" is made to swallow
        // one more character of the name, and matching resumes after it. Example: "*.txt" against
        // "a.b.txt" first fails at "b", then retries from each later position.
        if (k < m.size() && (m[k] == QLatin1Char('?') || m[k] == name[n])) {
            ++n;
            ++k;
        } else if (k < m.size() && m[k] == QLatin1Char('*')) {
            starK = k++;
            starN = n;
        } else if (starK >= 0) {
            k = starK + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc*" matches "abc".
    while (k < m.size() && m[k] == QLatin1Char('*'))
        ++k;
    return k == m.size();
}

} // namespace pelm
