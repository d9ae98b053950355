#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace testsupport {

// A fresh folder for one test, removed afterwards. path() ends with "/".
class TempFolder {
public:
    TempFolder();
    QString path() const;
    QString file(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// A TCP port on 127.0.0.1 that was free a moment ago, outside the range the system hands out to outgoing connections.
quint16 freePort();

// Pumps events until the condition holds or timeoutMs passes.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Source tree folder (for fixtures) and the build's program folder.
QString sourceDir();
QString programDir();

// Parses every XML file named, or found under a folder named (zip archives opened), with a strict reader
// of another program (Python's). Empty when all parse and at least one was found; otherwise what went
// wrong.
QString strictXmlProblems(const QStringList& paths);

} // namespace testsupport
