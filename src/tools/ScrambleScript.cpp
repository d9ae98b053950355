// Project tool: scrambles a restore script for the program folder and names it by the CRC-16 of its text,
// the form in which the database store reads it back.
//
//   pelm-scramble-script [--set-key] SCRIPT FOLDER
//
// SCRIPT is single-byte text in the ANSI code page (Windows-1252). The key is Database/RestoreScriptKey of
// FOLDER's "PelmGlobal.xml"; with --set-key it is first read from the first line of standard input and
// stored there (scrambled, so it never shows on a command line). The result is written into FOLDER as
// "<name> (0x<CRC>)<suffixes>.enc", for example "Restore (0xB017).sql.enc", and read back once to check it.

#include "core/Configuration.h"
#include "platform/SaveFileCommit.h"
#include "core/Crc16.h"
#include "core/NameTables.h"
#include "core/Scrambler.h"
#include "platform/AnsiText.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "pelm-scramble-script: %s\n", message.toLocal8Bit().constData());
    return 1;
}

}

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const bool setKey = args.removeAll(QStringLiteral("--set-key")) > 0;
    if (args.size() != 2)
        return fail(QStringLiteral("usage: pelm-scramble-script [--set-key] SCRIPT FOLDER"));
    const QString scriptPath = args[0];
    const QString folder = args[1];

    if (setKey) {
        std::string line;
        std::getline(std::cin, line);
        const QString key = QString::fromLocal8Bit(line.c_str()).trimmed();
        if (key.isEmpty())
            return fail(QStringLiteral("no key on standard input"));
        Configuration settings(ApplicationType::Global, folder);
        settings.WriteString(QLatin1String(ScriptKeySection), QLatin1String(ScriptKeyName), key, true);
        if (settings.Failed() || settings.Save())
            return fail(QStringLiteral("cannot store the key: ") + settings.LastError().message);
    }
    const QString key = ScriptKeyFromSettings(folder);
    if (key.isEmpty())
        return fail(QStringLiteral("no %1/%2 in %3; run with --set-key first")
                        .arg(QLatin1String(ScriptKeySection), QLatin1String(ScriptKeyName),
                            Configuration::SettingsFilePath(ApplicationType::Global, folder)));

    QFile input(scriptPath);
    if (!input.open(QIODevice::ReadOnly))
        return fail(scriptPath + QStringLiteral(": ") + input.errorString());
    const QByteArray plain = input.readAll();
    // The reader stops at the first zero byte; a script holding one would come back cut.
    if (plain.contains('\0'))
        return fail(scriptPath + QStringLiteral(": the script holds a zero byte"));

    const QString baseName = QFileInfo(scriptPath).fileName();
    const qsizetype dot = baseName.indexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? baseName : baseName.left(dot);
    const QString suffixes = dot < 0 ? QString() : baseName.mid(dot);
    const uint16_t crc = Crc16OfString(plain.constData());
    const QString outputName
        = QStringLiteral("%1 (0x%2)%3.enc")
              .arg(stem, QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper(), suffixes);
    const QString outputPath = pelm::joinPath(folder, outputName);

    std::vector<uint8_t> scrambled(static_cast<size_t>(plain.size()));
    ScrambleBuffer(pelm::toAnsi(key).constData(), reinterpret_cast<const uint8_t*>(plain.constData()), scrambled.data(),
        static_cast<uint32_t>(plain.size()));
    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly)
        || output.write(reinterpret_cast<const char*>(scrambled.data()), static_cast<qint64>(scrambled.size()))
            != static_cast<qint64>(scrambled.size())
        || !pelm::commitSaveFile(output))
        return fail(outputPath + QStringLiteral(": ") + output.errorString());

    if (ReadScrambledScriptFile(outputPath, key) != pelm::fromAnsi(plain))
        return fail(outputPath + QStringLiteral(": the written file does not read back"));
    std::printf("%s\n", outputPath.toLocal8Bit().constData());
    return 0;
}
