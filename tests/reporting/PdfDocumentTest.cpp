#include "PdfReaders.h"

#include "reporting/PdfDocument.h"
#include "reporting/PdfToUnicodeMap.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The ToUnicode programs of a document, each from "begincmap" to "endcmap".
QList<QByteArray> toUnicodePrograms(const QByteArray& plainPdf)
{
    QList<QByteArray> programs;
    for (qsizetype at = plainPdf.indexOf("begincmap"); at >= 0; at = plainPdf.indexOf("begincmap", at + 1)) {
        const qsizetype end = plainPdf.indexOf("endcmap", at);
        if (end < 0)
            break;
        programs.append(plainPdf.mid(at, end - at));
    }
    return programs;
}

} // namespace

// Content bytes are two-byte codes, high byte first; half a surrogate pair and an odd last byte are no codes.
// Each code maps to the same UTF-16 value, written as bfchar entries.
TEST(PdfToUnicodeMap, MapsEachCodeUsedToItself)
{
    PdfToUnicodeMap map;
    const char bytes[]
        = { 0x00, 0x41, 0x00, char(0xE9), 0x20, char(0xAC), char(0xD8), 0x3D, 0x00, 0x41, char(0xDE), 0x00, 0x01 };
    map.addEncoded(bytes, sizeof bytes);
    EXPECT_EQ(map.codes(), (std::set<std::uint16_t> { 0x41, 0xE9, 0x20AC }));
    const QByteArray program = map.program();
    EXPECT_TRUE(program.contains("1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n")) << program.data();
    EXPECT_TRUE(program.contains("3 beginbfchar\n<0041> <0041>\n<00E9> <00E9>\n<20AC> <20AC>\nendbfchar\n"))
        << program.data();
    EXPECT_TRUE(program.contains("/CMapType 2 def")) << program.data();
    EXPECT_FALSE(program.contains("cidrange")) << program.data();
    EXPECT_TRUE(program.endsWith("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"))
        << program.data();
}

// A block holds at most 100 entries, and a map without codes has no block.
TEST(PdfToUnicodeMap, BlocksOfAtMostOneHundredEntries)
{
    struct Case {
        int codes;
        QList<int> blocks;
    };
    const Case cases[] = { { 0, {} }, { 1, { 1 } }, { 100, { 100 } }, { 101, { 100, 1 } }, { 250, { 100, 100, 50 } } };
    static const QRegularExpression block(
        QStringLiteral("(\\d+) beginbfchar\\n((?:<[0-9A-F]{4}> <[0-9A-F]{4}>\\n)*)endbfchar"));
    for (const Case& c : cases) {
        PdfToUnicodeMap map;
        for (int i = 0; i < c.codes; ++i)
            map.add(std::uint16_t(0x0100 + i));
        const QString program = QString::fromLatin1(map.program());
        QList<int> declared;
        int entries = 0;
        for (auto match = block.globalMatch(program); match.hasNext();) {
            const auto m = match.next();
            declared.append(m.captured(1).toInt());
            const int listed = int(m.captured(2).count(QLatin1Char('\n')));
            EXPECT_EQ(listed, declared.last()) << c.codes;
            entries += listed;
        }
        EXPECT_EQ(declared, c.blocks) << c.codes;
        EXPECT_EQ(entries, c.codes);
        EXPECT_EQ(program.count(QLatin1String("beginbfchar")), c.blocks.size()) << c.codes;
    }
}

// Two pages, two faces, accents and letters beyond Latin-1: poppler and qpdf read
// the document without a complaint, the text comes back through the maps, and each face's map lists the
// codes its own text used.
TEST(PdfDocumentText, ReadersFindTheTextWithoutWarnings)
{
    testsupport::TempFolder folder;
    const QString pdf = folder.file(QStringLiteral("letters.pdf"));
    const QString lines[] = { QStringLiteral("Fréquentation Œuvre"), QStringLiteral("Café Nord 12 €"),
        QStringLiteral("Entrées Жилой"), QStringLiteral("Dernière activité") };
    {
        PdfDocument document;
        document.SetTitle(QStringLiteral("Lettres"));
        document.SetResolution(144);
        document.SetFileName(pdf);
        ASSERT_TRUE(document.BeginDoc()) << document.errorText().toStdString();
        ASSERT_TRUE(document.SetFont(QStringLiteral("Arial"), true, 40));
        document.TextOut(150, 150, lines[0]);
        ASSERT_TRUE(document.SetFont(QStringLiteral("Arial"), false, 30));
        document.TextOut(150, 300, lines[1]);
        ASSERT_TRUE(document.AddPage());
        document.SetPageSizeA4(PdfDocument::Orientation::Landscape);
        ASSERT_TRUE(document.SetFont(QStringLiteral("Arial"), false, 30));
        document.TextOut(150, 150, lines[2]);
        ASSERT_TRUE(document.SetFont(QStringLiteral("Arial"), true, 40));
        document.TextOut(150, 300, lines[3]);
        ASSERT_TRUE(document.EndDoc()) << document.errorText().toStdString();
    }

    const QString text = pdfreaders::readCleanly(pdf);
    for (const QString& line : lines)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << " in " << text.toStdString();
    const QString fonts = pdfreaders::run(QStringLiteral("pdffonts"), { pdf }).out;
    for (const char* face : { "LiberationSans-Bold", "LiberationSans" }) {
        EXPECT_TRUE(fonts.contains(QRegularExpression(
            QStringLiteral("\\+%1\\S*\\s+CID TrueType\\s+Identity-H\\s+yes yes yes").arg(QLatin1String(face)))))
            << face << "\n"
            << fonts.toStdString();
    }

    const QList<QByteArray> programs = toUnicodePrograms(pdfreaders::uncompressed(pdf));
    ASSERT_EQ(programs.size(), 2);
    int bold = 0, regular = 0;
    for (const QByteArray& program : programs) {
        EXPECT_FALSE(program.contains("cidrange")) << program.data();
        // Œ and "D" only in the bold face's text, € and Ж only in the regular face's.
        if (program.contains("<0152> <0152>")) {
            ++bold;
            EXPECT_TRUE(program.contains("<0044> <0044>")) << program.data();
            EXPECT_FALSE(program.contains("<20AC>")) << program.data();
        } else if (program.contains("<20AC> <20AC>")) {
            ++regular;
            EXPECT_TRUE(program.contains("<0416> <0416>")) << program.data();
            EXPECT_FALSE(program.contains("<0044>")) << program.data();
        }
    }
    EXPECT_EQ(bold, 1);
    EXPECT_EQ(regular, 1);
}

// The document's title, what a viewer shows in its title bar, keeps every letter: a title that PDFDocEncoding
// holds is written in it, any other in UTF-16BE behind its byte-order mark.
TEST(PdfDocumentText, TheTitleKeepsEveryLetter)
{
    testsupport::TempFolder folder;
    struct Case {
        const char* title;
        const char* written; // how the information dictionary holds it
    };
    const Case cases[] = {
        { "Œuvre €", "/Title <FEFF01520075007600720065002020AC>" },
        { "Москва", "/Title <FEFF041C043E0441043A04320430>" },
        { "Fréquentation (Nord) 100%", "/Title (Fr\\351quentation \\050Nord\\051 100\\045)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = QString::fromUtf8(c.title);
        const QString pdf = folder.file(QStringLiteral("titled.pdf"));
        {
            PdfDocument document;
            document.SetTitle(title);
            document.SetResolution(144);
            document.SetFileName(pdf);
            ASSERT_TRUE(document.BeginDoc()) << document.errorText().toStdString();
            document.TextOut(150, 150, title);
            ASSERT_TRUE(document.EndDoc()) << document.errorText().toStdString();
        }
        const QString info = pdfreaders::run(QStringLiteral("pdfinfo"), { pdf }).out;
        EXPECT_TRUE(info.contains(QRegularExpression(
            "^Title:\\s+" + QRegularExpression::escape(title) + "$", QRegularExpression::MultilineOption)))
            << info.toStdString();
        EXPECT_TRUE(testsupport::readFile(pdf).contains(c.written)) << testsupport::readFile(pdf).toStdString();
        EXPECT_TRUE(pdfreaders::readCleanly(pdf).contains(title));
    }
}

// A document whose file cannot be written says why in the system's words and leaves no file of its name.
TEST(PdfDocumentText, AFileThatCannotBeWrittenIsNamedWithItsReason)
{
    testsupport::TempFolder folder;
    ASSERT_TRUE(testsupport::writeFile(folder.file("archive"), "a file where the folder belongs"));
    const QString pdf = folder.file(QStringLiteral("archive/report.pdf"));
    PdfDocument document;
    document.SetFileName(pdf);
    ASSERT_TRUE(document.BeginDoc()) << document.errorText().toStdString();
    document.TextOut(150, 150, QStringLiteral("Entrées"));
    EXPECT_FALSE(document.EndDoc());
    EXPECT_EQ(document.fileError(), "Not a directory");
    EXPECT_EQ(document.errorText(), "The file " + pdf + " could not be written.\nNot a directory");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "archive" });
}
