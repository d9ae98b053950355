/*
 * Runs external PDF command-line tools on a document written by a test. run starts one process and
 * collects its exit state and both output streams. readCleanly passes the same file through four
 * readers and records any nonzero exit code, standard-error text or warning as a failure of the
 * running gtest test. uncompressed rewrites the file with qpdf and returns the bytes. Each helper
 * works in its own temporary folder that lives only until it returns.
 */
#include "PdfReaders.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pdfreaders {

ToolRun run(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    ToolRun result;
    // finished is true only when the process ended by itself within 60 seconds; after a timeout or
    // crash it is false, yet the fields below are still filled from the process.
    result.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString readCleanly(const QString& pdf)
{
    QTemporaryDir pictures;
    const struct {
        QString tool;
        QStringList arguments;
    } readers[] = {
        { QStringLiteral("pdffonts"), { pdf } },
        { QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") } },
        { QStringLiteral("pdftoppm"),
            { QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-png"), pdf,
                pictures.filePath(QStringLiteral("page")) } },
        { QStringLiteral("qpdf"), { QStringLiteral("--check"), pdf } },
    };
    QString text;
    for (const auto& reader : readers) {
        const ToolRun result = run(reader.tool, reader.arguments);
        const std::string name = reader.tool.toStdString();
        EXPECT_TRUE(result.finished) << name;
        // qpdf answers 3 for a file it could read only with warnings.
        EXPECT_EQ(result.exitCode, 0) << name << ": " << result.out.toStdString() << result.err.toStdString();
        EXPECT_EQ(result.err, QString()) << name;
        EXPECT_FALSE(result.out.contains(QLatin1String("WARNING"), Qt::CaseInsensitive))
            << name << ": " << result.out.toStdString();
        // Only pdftotext's standard output, the page text, is kept; the other tools' output is
        // checked and then dropped.
        if (reader.tool == QLatin1String("pdftotext"))
            text = result.out;
    }
    return text;
}

QByteArray uncompressed(const QString& pdf)
{
    QTemporaryDir folder;
    const QString plain = folder.filePath(QStringLiteral("plain.pdf"));
    const ToolRun result = run(
        QStringLiteral("qpdf"), { QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), pdf, plain });
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QFile file(plain);
    // A missing or unreadable output file gives an empty array; by then the exit-code check has
    // already failed the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace pdfreaders
