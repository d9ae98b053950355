/*
 * Reads script files that are scrambled by XOR with a key-derived keystream and checks them
 * against a checksum carried in their file name. ReadScrambledScriptFile takes its key from the
 * global settings or, failing that, from the install defaults. It reads the file whole and
 * unscrambles it with ScrambleBuffer, whose keystream is the decimal text of FNVHash of the key.
 * It accepts the text only when Crc16OfString matches the number in the name's parentheses. Read
 * failures go to the handler set by SetScriptReadErrorHandler, or to qWarning when none is set;
 * the handler is shared under one mutex.
 */
#include "core/Scrambler.h"

#include "core/Configuration.h"
#include "core/Crc16.h"
#include "core/NameTables.h"
#include "platform/AnsiText.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QtDebug>
#include <limits>
#include <vector>

namespace {

// The pair every tool that scrambles scripts for this program must use: the FNV-1 32-bit constants.
constexpr uint32_t HashStart = 2166136261u;
constexpr uint32_t HashMultiplier = 16777619u;

// A restore script is a few hundred kilobytes; anything near this is not one.
constexpr qint64 LargestScript = 256 * 1024 * 1024;

QMutex& handlerMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<void(const QString&)>& errorHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

void reportReadError(const QString& message)
{
    // The handler is copied under the lock and called after the lock is released, so a handler may
    // itself call SetScriptReadErrorHandler without deadlocking.
    std::function<void(const QString&)> handler;
    {
        QMutexLocker lock(&handlerMutex());
        handler = errorHandler();
    }
    const QString text = QStringLiteral("Exception ") + message;
    if (handler)
        handler(text);
    else
        qWarning().noquote() << text;
}

}

uint32_t FNVHash(const uint8_t* data, uint32_t count)
{
    uint32_t hash = HashStart;
    if (!data)
        return hash;
    for (uint32_t i = 0; i < count; ++i) {
        hash *= HashMultiplier;
        // The byte is taken as signed, so a byte of 128 or more sets the upper 24 bits as well.
        hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[i])));
    }
    return hash;
}

void ScrambleBuffer(const char* key, const uint8_t* input, uint8_t* output, uint32_t length)
{
    if (length == 0 || !input || !output)
        return;
    const QByteArray keyBytes(key ? key : "");
    // The keystream is the hash's decimal digits: a hash of 305419896 gives the nine bytes
    // "305419896", repeated along the buffer. The number always has at least one digit, so k is
    // never zero.
    const QByteArray keystream = QByteArray::number(
        FNVHash(reinterpret_cast<const uint8_t*>(keyBytes.constData()), static_cast<uint32_t>(keyBytes.size())));
    const auto k = static_cast<uint32_t>(keystream.size());
    for (uint32_t i = 0; i < length; ++i)
        output[i] = input[i] ^ static_cast<uint8_t>(keystream[i % k]);
}

QString ScriptKeyFromSettings(const QString& folder)
{
    Configuration settings(ApplicationType::Global, folder);
    const QString key = settings.ReadString(QLatin1String(ScriptKeySection), QLatin1String(ScriptKeyName), QString());
    if (!key.isEmpty())
        return key;
    // The key that the shipped scripts are scrambled with comes with the install, beside the executable.
    Configuration defaults(pelm::joinPath(folder, QStringLiteral("PelmDefaults.xml")));
    return defaults.ReadString(QLatin1String(ScriptKeySection), QLatin1String(ScriptKeyName), QString());
}

int ScriptChecksumFromName(const QString& fileName)
{
    const qsizetype open = fileName.indexOf(QLatin1Char('('));
    const qsizetype close = fileName.indexOf(QLatin1Char(')'));
    // Only the first '(' and the first ')' count. When either is missing, or ')' comes first, the
    // result is 0. "Restore(4711).scr" gives 4711, and text that is not a number also gives 0
    // through parseIntOr.
    if (open < 0 || close < open)
        return 0;
    return pelm::parseIntOr(fileName.mid(open + 1, close - open - 1), 0);
}

QString ReadScrambledScriptFile(const QString& path)
{
    return ReadScrambledScriptFile(path, ScriptKeyFromSettings(pelm::programFolder()));
}

QString ReadScrambledScriptFile(const QString& path, const QString& key)
{
    // Without a key the file is not even opened.
    if (key.isEmpty())
        return QString();
    QFile file(pelm::toLocalPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray plain;
    try {
        const qint64 size = file.size();
        if (size < 0 || size > LargestScript) {
            reportReadError(QStringLiteral("File too large: ") + file.fileName());
            return QString();
        }
        const QByteArray scrambled = file.read(size);
        if (scrambled.size() != size || file.error() != QFileDevice::NoError) {
            reportReadError(file.errorString());
            return QString();
        }
        // One byte longer than the file and zero-filled, so the result always ends with a zero byte.
        std::vector<uint8_t> buffer(static_cast<size_t>(size) + 1, 0);
        const QByteArray keyBytes = pelm::toAnsi(key);
        ScrambleBuffer(keyBytes.constData(), reinterpret_cast<const uint8_t*>(scrambled.constData()), buffer.data(),
            static_cast<uint32_t>(size));
        // The text ends at the first zero byte, so unscrambled data that holds a zero is cut there
        // before the checksum is taken.
        plain = QByteArray(reinterpret_cast<const char*>(buffer.data()));
    } catch (const std::exception& e) {
        reportReadError(QString::fromLocal8Bit(e.what()));
        return QString();
    }
    // A name without a checksum expects 0, so such a file passes only when its CRC is 0.
    if (Crc16OfString(plain.constData()) != ScriptChecksumFromName(pelm::fileNameOf(file.fileName())))
        return QString();
    return pelm::fromAnsi(plain);
}

void SetScriptReadErrorHandler(std::function<void(const QString&)> handler)
{
    QMutexLocker lock(&handlerMutex());
    // Setting an empty function sends later reports back to qWarning.
    errorHandler() = std::move(handler);
}
