#pragma once

#include <QString>
#include <QStringList>

namespace pdfreaders {

// What one command-line reader printed.
struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun run(const QString& tool, const QStringList& arguments);

// Reads the document the ways a user's readers do: poppler's pdffonts, pdftotext and pdftoppm (every page)
// and qpdf's structure check. Each must succeed without a word on standard error, and qpdf without a
// warning; failures are added to the running test. Answers pdftotext's text.
QString readCleanly(const QString& pdf);

// The document with its streams uncompressed, as qpdf writes it for reading by eye.
QByteArray uncompressed(const QString& pdf);

} // namespace pdfreaders
