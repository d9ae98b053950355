#include "LiveWindowFixture.h"
#include "PdfReaders.h"

#include "reporting/JpegEncoder.h"
#include "reporting/PdfDocument.h"
#include "reporting/ReportPdf.h"

#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QUrl>

namespace {

// Runs one of poppler's tools and answers what it printed.
QString poppler(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// One picture as `pdfimages -list` shows it.
struct ListedImage {
    int page = 0;
    int width = 0, height = 0;
    QString encoding;
    int xPpi = 0, yPpi = 0;
};

std::vector<ListedImage> listImages(const QString& pdf)
{
    std::vector<ListedImage> images;
    const QStringList lines = poppler(QStringLiteral("pdfimages"), { "-list", pdf }).split(QLatin1Char('\n'));
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    for (const QString& line : lines.mid(2)) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() < 14)
            continue;
        images.push_back({ f[0].toInt(), f[3].toInt(), f[4].toInt(), f[8], f[12].toInt(), f[13].toInt() });
    }
    return images;
}

// A word's box as `pdftotext -bbox` gives it, in points from the top left.
struct WordBox {
    QString word;
    double xMin, yMin, xMax, yMax;
};

std::vector<WordBox> wordBoxes(const QString& pdf, int page)
{
    std::vector<WordBox> words;
    const QString html = poppler(
        QStringLiteral("pdftotext"), { "-bbox", "-f", QString::number(page), "-l", QString::number(page), pdf, "-" });
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto match = word.globalMatch(html); match.hasNext();) {
        const auto m = match.next();
        words.push_back({ m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
            m.captured(4).toDouble() });
    }
    return words;
}

class ReportPdf : public LiveWindowFixture {
protected:
    void SetUp() override
    {
        LiveWindowFixture::SetUp();
        pelm::setOpenUrlHandler([this](const QUrl& url) {
            opened.append(url.toLocalFile());
            return true;
        });
    }
    void TearDown() override
    {
        pelm::setOpenUrlHandler({});
        pelm::setModalHandler({});
        pelm::setSaveFileChooser({});
        LiveWindowFixture::TearDown();
    }

    // The window on the Mall's report of 15 March 2024, shown at a size of its own.
    RecordingLiveForm& open()
    {
        addCounters("C1", "MALL", "Mall", { "D1" });
        storeCounts("C1", "MALL", "Mall", "D1",
            { { at(15, 8, 0), 40, 2 }, { at(15, 9, 0), 25, 10 }, { at(15, 13, 45), 60, 30 }, { at(14, 8, 0), 50, 0 },
                { at(12, 10, 0), 35, 5 }, { at(4, 11, 0), 18, 3 } });
        auto& window = makeForm();
        QString error;
        EXPECT_TRUE(window.OpenReporting(1, "CTLEA", error)) << error.toStdString();
        window.resize(1200, 760);
        window.show();
        window.StartDateTimePicker->setDate(QDate(2024, 3, 15));
        window.GenertateAdvGlassButton->click();
        return window;
    }

    QStringList archive() const
    {
        return QDir(folder.path() + QStringLiteral("PDFArchive")).entryList(QDir::Files, QDir::Name);
    }

    // Keeps a document for looking at when PELM_SCREENSHOT_DIR names a folder.
    void keep(const QString& pdf, const QString& name)
    {
        const QString shots = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QFile::remove(QDir(shots).filePath(name));
            QFile::copy(pdf, QDir(shots).filePath(name));
        }
    }

    void writeLogo(const QString& name, int width, int height)
    {
        QImage logo(width, height, QImage::Format_RGB888);
        logo.fill(QColor(200, 60, 40));
        ASSERT_TRUE(logo.save(folder.file(name), "BMP"));
    }

    QStringList opened;
};

} // namespace

TEST(ReportPdfNames, SingleAndFullReportNames)
{
    const QDate day(2024, 3, 5);
    struct Case {
        const char* location;
        uint64_t tick;
        const char* name;
    };
    const Case cases[] = {
        { "Mall [Site]", 123456, "Mall  2024-03-05 Report 456.pdf" },
        // The number is the tick modulo 1000 without leading zeros.
        { "Mall [Site]", 41007, "Mall  2024-03-05 Report 7.pdf" },
        { "Mall [Site]", 5000, "Mall  2024-03-05 Report 0.pdf" },
        // A "/" of the location never reaches into another folder.
        { "North/South ../x [Site]", 1, "North-South ..-x  2024-03-05 Report 1.pdf" },
        // No "[": no location, the name begins with the blank before the date.
        { "Mall", 12, " 2024-03-05 Report 12.pdf" },
    };
    for (const Case& c : cases) {
        const QString path = reports::singleReportFileName("/prog/", QString::fromUtf8(c.location), day, c.tick);
        EXPECT_EQ(path, QStringLiteral("/prog/PDFArchive/") + QString::fromUtf8(c.name)) << c.location;
    }
    EXPECT_EQ(reports::fullReportFileName("/prog/", "Mall/Outlet [Site]", day),
        "/prog/PDFArchive/Mall-Outlet [Site] 2024-03-05 Full Report.pdf");
}

// A name whose number is taken moves on to the next free one, past 999 to 0; the old files stay.
TEST(ReportPdfNames, TakenNumbersMoveOn)
{
    testsupport::TempFolder folder;
    const QDate day(2024, 3, 5);
    ASSERT_TRUE(QDir().mkpath(folder.file("PDFArchive")));
    for (int n : { 998, 999, 0, 5 })
        ASSERT_TRUE(testsupport::writeFile(
            reports::singleReportFileName(folder.path(), "Mall [Site]", day, uint64_t(n)), "old"));
    EXPECT_EQ(QFileInfo(reports::freeSingleReportFileName(folder.path(), "Mall [Site]", day, 7998)).fileName(),
        "Mall  2024-03-05 Report 1.pdf");
    EXPECT_EQ(QFileInfo(reports::freeSingleReportFileName(folder.path(), "Mall [Site]", day, 4)).fileName(),
        "Mall  2024-03-05 Report 4.pdf");
    EXPECT_EQ(QFileInfo(reports::freeSingleReportFileName(folder.path(), "Mall [Site]", day, 5)).fileName(),
        "Mall  2024-03-05 Report 6.pdf");
}

// The pictures of a report go into the document as baseline JPEG: what is encoded decodes to the same
// size and colours, transparency laid on white; an empty picture is refused.
TEST(ReportPdfJpeg, EncodesWhatDecodesBack)
{
    QImage picture(37, 21, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 21; ++y)
            picture.setPixelColor(x, y, QColor(90, 155, 212));
    QByteArray jpeg;
    QString error;
    ASSERT_TRUE(reports::encodeJpeg(picture, 90, jpeg, error)) << error.toStdString();
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(jpeg, "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(37, 21));
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
            && std::abs(a.blue() - b.blue()) < 12;
    };
    EXPECT_TRUE(near(decoded.pixelColor(5, 10), QColor(90, 155, 212)))
        << decoded.pixelColor(5, 10).name().toStdString();
    EXPECT_TRUE(near(decoded.pixelColor(32, 10), Qt::white)) << decoded.pixelColor(32, 10).name().toStdString();

    EXPECT_FALSE(reports::encodeJpeg(QImage(), 90, jpeg, error));
    EXPECT_TRUE(jpeg.isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(ReportPdfLogo, ScaledToFiveHundredWhenWider)
{
    struct Case {
        int width, height, shownWidth, shownHeight;
    };
    for (const Case& c : { Case { 800, 200, 500, 125 }, Case { 400, 100, 400, 100 }, Case { 500, 333, 500, 333 },
             Case { 1500, 1001, 500, 333 } }) {
        QImage picture(c.width, c.height, QImage::Format_RGB888);
        picture.fill(Qt::blue);
        const QImage shown = reports::reportLogo(picture);
        EXPECT_EQ(shown.size(), QSize(c.shownWidth, c.shownHeight)) << c.width << "x" << c.height;
    }
}

TEST(ReportPdfLogo, FoundIgnoringLetterCase)
{
    testsupport::TempFolder folder;
    EXPECT_TRUE(reports::findFileIgnoringCase(folder.path(), "QKPDFLogo.bmp").isEmpty());
    ASSERT_TRUE(testsupport::writeFile(folder.file("qkpdflogo.BMP"), "x"));
    EXPECT_EQ(QFileInfo(reports::findFileIgnoringCase(folder.path(), "QKPDFLogo.bmp")).fileName(), "qkpdflogo.BMP");
    EXPECT_TRUE(reports::findFileIgnoringCase(QString(), "QKPDFLogo.bmp").isEmpty());
}

// The PDF button: one A4 page in the archive with the heading as text inside its band, the chart, the
// table and the logo as JPEG pictures, opened afterwards; the window gets its size back.
TEST_F(ReportPdf, ButtonWritesAndOpensTheReport)
{
    writeLogo("qkPDFlogo.bmp", 800, 200);
    auto& window = open();
    const QSize before = window.size();
    const int chartWidthBefore = window.MainChart->width();
    clock.advanceMs(41007);
    window.PDFAdvGlassButton->click();

    ASSERT_EQ(archive(), QStringList { "Mall 2024-03-15 Report 7.pdf" });
    const QString pdf = folder.path() + "PDFArchive/" + archive().first();
    EXPECT_EQ(opened, QStringList { pdf });
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join("; ").toStdString();
    EXPECT_EQ(window.size(), before);
    keep(pdf, "single-report.pdf");

    const QString info = poppler("pdfinfo", { pdf });
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+595.2\\d* x 841.8\\d* pts \\(A4\\)")))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Brindlecot Report"))) << info.toStdString();
    // The heading's face is embedded: Liberation Sans in place of Arial.
    const QString fonts = poppler("pdffonts", { pdf });
    EXPECT_TRUE(fonts.contains(QRegularExpression("LiberationSans-Bold\\S*\\s+CID TrueType\\s+\\S+\\s+yes")))
        << fonts.toStdString();

    // Every word of the heading reads back, inside the blue band (75 to 520 by 125 to 185 points).
    const auto words = wordBoxes(pdf, 1);
    QStringList heading;
    for (const WordBox& w : words) {
        heading << w.word;
        EXPECT_GE(w.xMin, 75);
        EXPECT_LE(w.xMax, 520.3);
        EXPECT_GE(w.yMin, 125);
        EXPECT_LE(w.yMax, 185);
    }
    EXPECT_EQ(heading, QStringList({ "Brindlecot", "Report" }));

    const auto images = listImages(pdf);
    ASSERT_EQ(images.size(), 3u);
    for (const ListedImage& image : images)
        EXPECT_EQ(image.encoding, "jpeg");
    // The logo, 800 × 200 on disk, is embedded at 500 × 125 and placed at its pixel size in 1/144 inch.
    EXPECT_EQ(images[0].width, 500);
    EXPECT_EQ(images[0].height, 125);
    EXPECT_EQ(images[0].xPpi, 144);
    EXPECT_EQ(images[0].yPpi, 144);
    // The chart was drawn at the drawing size of the window, wider than it is shown.
    EXPECT_GT(images[1].width, chartWidthBefore);
    EXPECT_EQ(images[1].width, 1400 - (before.width() - chartWidthBefore));
}

// The table's picture is its columns and rows edge to edge with one pixel per column and row and four
// more: 5 × 64 by 4 × 24 pixels make 329 × 104.
TEST_F(ReportPdf, TablePictureSize)
{
    auto& window = open();
    QTableWidget* grid = window.ReportingAdvStringGrid;
    grid->setColumnCount(5);
    grid->setRowCount(4);
    for (int c = 0; c < 5; ++c)
        grid->setColumnWidth(c, 64);
    for (int r = 0; r < 4; ++r) {
        grid->setRowHeight(r, 24);
        for (int c = 0; c < 5; ++c)
            grid->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1").arg(r * 5 + c)));
    }
    const QString pdf = folder.file("table.pdf");
    PdfDocument document;
    ASSERT_TRUE(window.WriteReportPdf(document, pdf, QStringLiteral("Table"))) << document.errorText().toStdString();
    const auto images = listImages(pdf);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[1].width, 329);
    EXPECT_EQ(images[1].height, 104);

    QImage bitmap(329, 104, QImage::Format_RGB888);
    bitmap.fill(Qt::white);
    window.DrawGridToBitmap(grid, bitmap);
    // The header row is painted; the strip the extra pixels leave is not.
    EXPECT_NE(bitmap.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(bitmap.pixelColor(326, 50), QColor(Qt::white));
    EXPECT_EQ(bitmap.pixelColor(100, 101), QColor(Qt::white));
}

// A report number that is taken moves on; the older report stays as it was. A maximised window is
// maximised again afterwards.
TEST_F(ReportPdf, CollisionKeepsTheOlderReport)
{
    auto& window = open();
    ASSERT_TRUE(QDir().mkpath(folder.file("PDFArchive")));
    const QString older = folder.path() + "PDFArchive/Mall 2024-03-15 Report 0.pdf";
    ASSERT_TRUE(testsupport::writeFile(older, "older report"));
    // The chart's menu item does what the button does.
    window.PDF1->trigger();
    EXPECT_EQ(archive(), QStringList({ "Mall 2024-03-15 Report 0.pdf", "Mall 2024-03-15 Report 1.pdf" }));
    EXPECT_EQ(testsupport::readFile(older), "older report");
    EXPECT_EQ(opened, QStringList { folder.path() + "PDFArchive/Mall 2024-03-15 Report 1.pdf" });

    window.showMaximized();
    ASSERT_TRUE(testsupport::waitFor([&] { return window.isMaximized(); }));
    window.PDFAdvGlassButton->click();
    EXPECT_EQ(archive().size(), 3);
    EXPECT_TRUE(window.isMaximized());
}

// A report that cannot be written is reported with its file and the system's reason, in the window's
// language, and nothing is opened.
TEST_F(ReportPdf, UnwritableArchiveIsReported)
{
    auto& window = open();
    ASSERT_TRUE(testsupport::writeFile(folder.file("PDFArchive"), "a file where the folder belongs"));
    struct Case {
        const char* language;
        const char* said; // the text before the path, and after it up to the reason
        const char* after;
    };
    const Case cases[]
        = { { "en", "The file ", " could not be written.\n" }, { "fr", "Le fichier ", " n’a pas pu être écrit.\n" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QLatin1String(c.language)));
        errorBoxes.clear();
        window.PDFAdvGlassButton->click();
        window.FullReport1->trigger();
        ASSERT_EQ(errorBoxes.size(), 2);
        const QString prefix = QString::fromUtf8(c.said) + folder.path() + "PDFArchive/";
        EXPECT_TRUE(errorBoxes[0].startsWith(prefix + "Mall 2024-03-15 Report ")) << errorBoxes[0].toStdString();
        EXPECT_EQ(errorBoxes[1],
            prefix + "Mall[Site] 2024-03-15 Full Report.pdf" + QString::fromUtf8(c.after) + "Not a directory");
        for (const QString& box : errorBoxes)
            EXPECT_TRUE(box.endsWith(".pdf" + QString::fromUtf8(c.after) + "Not a directory")) << box.toStdString();
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(window.size(), QSize(1200, 760));
    }
}

// The full report in French: the daily and weekly sections on a portrait page, the monthly one on a landscape
// page, the heading with its accents read back and lying on the page.
TEST_F(ReportPdf, FullReportInFrench)
{
    auto& window = open();
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    window.ApplyLanguage();
    QString fileName, error;
    ASSERT_TRUE(window.WriteFullPdfReport(
        QString(), QString(), QStringLiteral("MALL"), pelm::DateTime::encodeDate(2024, 3, 15), fileName, error))
        << error.toStdString();
    EXPECT_EQ(fileName, folder.path() + "PDFArchive/MALL 2024-03-15 Full Report.pdf");
    keep(fileName, "full-report.pdf");

    const QString info = poppler("pdfinfo", { "-f", "1", "-l", "2", fileName });
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page\\s+1 size:\\s+595.2\\d* x 841.8\\d* pts")))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page\\s+2 size:\\s+841.8\\d* x 595.2\\d* pts")))
        << info.toStdString();

    const QString text = poppler("pdftotext", { fileName, "-" });
    EXPECT_TRUE(text.contains(QStringLiteral("Brindlecot Rapports de fréquentation"))) << text.toStdString();
    for (const WordBox& w : wordBoxes(fileName, 1)) {
        EXPECT_GE(w.xMin, 0);
        EXPECT_LE(w.xMax, 595.3) << w.word.toStdString();
    }

    const auto images = listImages(fileName);
    ASSERT_EQ(images.size(), 6u);
    int onFirst = 0;
    for (const ListedImage& image : images) {
        EXPECT_EQ(image.encoding, "jpeg");
        onFirst += image.page == 1;
    }
    EXPECT_EQ(onFirst, 4);
    // The monthly chart is drawn at the wide window size.
    EXPECT_GT(images[4].width, images[0].width);
    EXPECT_EQ(window.StartDateTimePicker->date(), QDate(2024, 3, 15));
    EXPECT_EQ(window.size(), QSize(1200, 760));
}

// The single report and the two-page full report, in French and with letters beyond Latin-1 in the heading,
// read in poppler and qpdf without a warning, and their headings come back as text.
TEST_F(ReportPdf, ReportsReadWithoutWarnings)
{
    auto& window = open();
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    window.ApplyLanguage();
    struct Case {
        const char* title; // empty: the window's own heading
        bool full;
        const char* heading;
        int pages;
    };
    const Case cases[] = {
        { "Fréquentation Œuvre 12 €", false, "Fréquentation Œuvre 12 €", 1 },
        { "", true, "Brindlecot Rapports de fréquentation", 2 },
        { "Entrées — Œuvre 12 €", true, "Entrées — Œuvre 12 €", 2 },
        { "Москва — Œuvre €", false, "Москва — Œuvre €", 1 },
    };
    for (const Case& c : cases) {
        const QString title = QString::fromUtf8(c.title);
        QString fileName, error;
        if (c.full) {
            ASSERT_TRUE(window.WriteFullPdfReport(
                QString(), title, QStringLiteral("MALL"), pelm::DateTime::encodeDate(2024, 3, 15), fileName, error))
                << error.toStdString();
        } else {
            fileName = folder.file(QStringLiteral("single.pdf"));
            PdfDocument document;
            ASSERT_TRUE(window.WriteReportPdf(document, fileName, title)) << document.errorText().toStdString();
        }
        keep(fileName, c.full ? "full-report-clean.pdf" : "single-report-clean.pdf");
        // The title a viewer shows in its title bar keeps every letter of the heading.
        const QString info = poppler("pdfinfo", { fileName });
        const QString documentTitle = title.isEmpty() ? QStringLiteral("Brindlecot Report") : title;
        EXPECT_TRUE(info.contains(QRegularExpression(
            "^Title:\\s+" + QRegularExpression::escape(documentTitle) + "$", QRegularExpression::MultilineOption)))
            << info.toStdString();
        const QString text = pdfreaders::readCleanly(fileName);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.heading))) << c.heading << " in " << text.toStdString();
        EXPECT_EQ(text.count(QLatin1Char('\f')), c.pages) << c.heading;
    }
}

// The hidden menu item writes the full report of the shown location and opens it.
TEST_F(ReportPdf, FullReportMenuItem)
{
    writeLogo("logo-source.bmp", 300, 90);
    auto& window = open();
    window.TempFolder = folder.path();
    ASSERT_TRUE(QFile::rename(folder.file("logo-source.bmp"), folder.file("QKPDFLOGO.bmp")));
    window.FullReport1->trigger();
    ASSERT_EQ(archive(), QStringList { "Mall[Site] 2024-03-15 Full Report.pdf" });
    EXPECT_EQ(opened, QStringList { folder.path() + "PDFArchive/" + archive().first() });
    keep(folder.path() + "PDFArchive/" + archive().first(), "full-report-logo.pdf");
    const auto images = listImages(folder.path() + "PDFArchive/" + archive().first());
    ASSERT_EQ(images.size(), 7u);
    EXPECT_EQ(images[0].width, 300);
    EXPECT_EQ(images[0].height, 90);
}

// Print goes through the print preview; printing from it draws the chart with its title as text.
TEST_F(ReportPdf, PrintThroughThePreview)
{
    auto& window = open();
    const QString printed = folder.file("printed.pdf");
    QString shownTitle;
    pelm::setModalHandler([&](QDialog* dialog) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(dialog);
        if (!preview)
            return int(QDialog::Rejected);
        shownTitle = preview->windowTitle();
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(printed);
        emit preview->paintRequested(preview->printer());
        return int(QDialog::Accepted);
    });
    window.PrintButton->click();
    EXPECT_EQ(shownTitle, "Print Preview");
    ASSERT_TRUE(QFileInfo::exists(printed));
    keep(printed, "printed-chart.pdf");
    const QString text = poppler("pdftotext", { printed, "-" });
    EXPECT_TRUE(text.contains("Daily Visitors Report for Mall")) << text.toStdString();
    EXPECT_TRUE(text.contains("Friday 15 Mar 2024")) << text.toStdString();

    // Without the test's hand: the preview itself asks for the chart and shows a page of it.
    int previewPages = 0;
    pelm::setModalHandler([&](QDialog* dialog) {
        dialog->show();
        auto* preview = dialog->findChild<QPrintPreviewWidget*>();
        testsupport::waitFor([&] { return preview && preview->pageCount() > 0; });
        previewPages = preview ? preview->pageCount() : -1;
        dialog->reject();
        return int(QDialog::Rejected);
    });
    window.PrintButton->click();
    EXPECT_EQ(previewPages, 1);
}

// Export writes the chart in the kind the name or the chosen filter asks for; a cancelled dialog writes nothing.
TEST_F(ReportPdf, ExportPictures)
{
    auto& window = open();
    struct Case {
        const char* name;
        int filter;
        const char* written;
    };
    const Case cases[] = {
        { "chart.png", 0, "chart.png" },
        { "chart.JPG", 0, "chart.JPG" },
        { "chart.svg", 0, "chart.svg" },
        { "drawing", 2, "drawing.svg" },
        { "photo", 1, "photo.jpg" },
    };
    for (const Case& c : cases) {
        QString caption, initialFolder;
        pelm::setSaveFileChooser(
            [&](QWidget*, const QString& title, const QString& start, const QString& filters, QString* selected) {
                caption = title;
                initialFolder = start;
                *selected = filters.split(";;").value(c.filter);
                return folder.file(QString::fromUtf8(c.name));
            });
        window.ExportButton->click();
        EXPECT_EQ(caption, "Export Chart");
        EXPECT_TRUE(initialFolder.isEmpty());
        const QString path = folder.file(QString::fromUtf8(c.written));
        ASSERT_TRUE(QFileInfo::exists(path)) << c.written;
        if (path.endsWith(".svg")) {
            QSvgRenderer svg(path);
            EXPECT_TRUE(svg.isValid()) << c.written;
            EXPECT_TRUE(testsupport::readFile(path).contains("Daily Visitors Report for Mall"));
        } else {
            const QImage picture(path);
            EXPECT_EQ(picture.size(), window.MainChart->size()) << c.written;
        }
    }
    EXPECT_TRUE(errorBoxes.isEmpty());

    pelm::setSaveFileChooser(
        [](QWidget*, const QString&, const QString&, const QString&, QString*) { return QString(); });
    const QStringList before = QDir(folder.path()).entryList(QDir::Files);
    window.ExportButton->click();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), before);
}

// Written from the Table page, whose chart is hidden: the chart is still drawn at the drawing size, and a
// print and an export from there still show the chart.
TEST_F(ReportPdf, FromTheTablePage)
{
    auto& window = open();
    const int besideChart = window.width() - window.MainChart->width();
    window.SetActivePage(TReportingLiveForm::TablePage);
    window.PDFAdvGlassButton->click();
    ASSERT_EQ(archive().size(), 1);
    const auto images = listImages(folder.path() + "PDFArchive/" + archive().first());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].width, 1400 - besideChart);

    pelm::setSaveFileChooser(
        [&](QWidget*, const QString&, const QString&, const QString&, QString*) { return folder.file("table.svg"); });
    window.ExportButton->click();
    EXPECT_TRUE(testsupport::readFile(folder.file("table.svg")).contains("Daily Visitors Report for Mall"));
    EXPECT_EQ(window.ActivePage(), TReportingLiveForm::TablePage);
}

// The full report's logo: the chart's own logo when no logo is named and none waits in the Temp folder; a
// named logo only when it exists and is a ".bmp".
TEST_F(ReportPdf, FullReportLogoSources)
{
    writeLogo("DUDAR.bmp", 120, 40);
    writeLogo("given.BMP", 260, 70);
    ASSERT_TRUE(QFile::copy(folder.file("given.BMP"), folder.file("given.png")));
    auto& window = open();
    ASSERT_TRUE(window.LogoImage->isVisibleTo(window.MainChart));
    EXPECT_TRUE(window.TempFolder.isEmpty());
    struct Case {
        const char* logo;
        QSize shown; // empty: no logo
    };
    const Case cases[] = {
        { "", QSize(120, 40) },
        { "given.BMP", QSize(260, 70) },
        { "given.png", QSize() },
        { "missing.bmp", QSize() },
    };
    for (const Case& c : cases) {
        const QString logo = *c.logo ? folder.file(QString::fromUtf8(c.logo)) : QString();
        QString fileName, error;
        ASSERT_TRUE(window.WriteFullPdfReport(
            logo, QString(), QStringLiteral("MALL"), pelm::DateTime::encodeDate(2024, 3, 15), fileName, error))
            << error.toStdString();
        const auto images = listImages(fileName);
        ASSERT_EQ(images.size(), c.shown.isEmpty() ? 6u : 7u) << c.logo;
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(QSize(images[0].width, images[0].height), c.shown) << c.logo;
        }
    }
}
