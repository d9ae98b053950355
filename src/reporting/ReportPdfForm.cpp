// The PDF reports of the live reports window, the print preview and the export of its chart.
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "reporting/PdfDocument.h"
#include "reporting/ReportPdf.h"
#include "reporting/TReportingLiveForm.h"
#include "ui/ShellLook.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QTextDocument>
#include <algorithm>

namespace {

constexpr int PdfResolution = 144;
const QColor HeadingBandColour(90, 155, 212);
constexpr double HeadingFontSize = 80;
// The space a heading keeps from the edges of its band.
constexpr double HeadingPadding = 20;

// The window takes the size a report is drawn at and gets its own size (and maximised state) back
// afterwards, also when writing fails.
class DrawingSize {
public:
    DrawingSize(QWidget* window, int width, int height)
        : m_window(window)
        , m_size(window->size())
        , m_maximised(window->isMaximized())
    {
        if (m_maximised)
            m_window->showNormal();
        resizeTo(m_window, width, height);
    }
    ~DrawingSize()
    {
        resizeTo(m_window, m_size.width(), m_size.height());
        if (m_maximised)
            m_window->showMaximized();
    }
    DrawingSize(const DrawingSize&) = delete;
    DrawingSize& operator=(const DrawingSize&) = delete;

    // The chart and the table are drawn from the window's widgets: their layouts must follow the new size
    // before they are drawn.
    static void resizeTo(QWidget* window, int width, int height)
    {
        window->resize(width, height);
        if (window->layout())
            window->layout()->activate();
        settle();
    }

    // The chart places its title, axes and legend from posted layout requests, and the axes a new report
    // replaced stay in the scene until their deferred deletion: reports built one after another without a
    // return to the event loop (the full report) would otherwise be drawn over the old axes.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    }

private:
    QWidget* m_window;
    QSize m_size;
    bool m_maximised;
};

// Only the shown page of the page control follows the window's size. A report written, printed or exported
// from the Table page draws the chart page as it would be shown now.
void layOutChartPage(QWidget* chartPage, QWidget* pageControl, QWidget* chartView)
{
    if (chartPage->isVisible())
        return;
    const QSize before = chartView->size();
    chartPage->resize(pageControl->size());
    if (chartPage->layout())
        chartPage->layout()->activate();
    // A hidden view is told its new size only when it is shown; the chart's scene follows that notice.
    if (chartView->size() != before) {
        QResizeEvent resized(chartView->size(), before);
        QCoreApplication::sendEvent(chartView, &resized);
    }
    DrawingSize::settle();
}

// The largest font size, up to the wanted one, at which the text fits the width.
void setFittingFont(PdfDocument& document, const QString& text, double wanted, double width)
{
    document.SetFont(QStringLiteral("Arial"), true, wanted);
    const double measured = document.TextWidth(text);
    if (measured > width && measured > 0)
        document.SetFont(QStringLiteral("Arial"), true, std::max(1.0, wanted * width / measured));
}

// What the operator is told when a report could not be written: a file that could not be put in place is
// named with the system's reason, as the other exports name theirs; any other failure of the writer is given
// as the writer told it.
QString pdfFailureText(const PdfDocument& document)
{
    if (!document.fileError().isEmpty())
        return shellwin::fileNotWrittenText(document.FileName(), document.fileError());
    return shellwin::translateFilled(
        4604, QStringLiteral("The PDF report could not be written: {0}"), { document.errorText() });
}

QString plainChartTitle(QChart* chart)
{
    QTextDocument title;
    title.setHtml(chart->title());
    return title.toPlainText();
}

} // namespace

void TReportingLiveForm::setUpPdfOutputs()
{
    connect(PDFAdvGlassButton, &QPushButton::clicked, this, &TReportingLiveForm::PDFAdvGlassButtonClick);
    connect(PDF1, &QAction::triggered, this, &TReportingLiveForm::PDFAdvGlassButtonClick);
    connect(FullReport1, &QAction::triggered, this, &TReportingLiveForm::FullReport1Click);
    connect(PrintButton, &QPushButton::clicked, this, &TReportingLiveForm::PrintButtonClick);
    connect(ExportButton, &QPushButton::clicked, this, &TReportingLiveForm::ExportButtonClick);
}

void TReportingLiveForm::PDFAdvGlassButtonClick()
{
    const QString folder = pelm::programFolder();
    QDir().mkpath(reports::pdfArchiveFolder(folder));
    const QString fileName = reports::freeSingleReportFileName(
        folder, SitesComboBox->currentText(), StartDateTimePicker->date(), pelm::activeClock().tickMs());
    QString errorText;
    {
        PdfDocument document;
        if (!WriteReportPdf(document, fileName, QString()))
            errorText = pdfFailureText(document);
    }
    if (!errorText.isEmpty()) {
        // A report that could not be written is reported, and nothing is opened.
        pelm::showErrorBox(this, errorText);
        return;
    }
    reports::waitWhileFileInUse(fileName);
    pelm::openWrittenFile(this, fileName);
}

bool TReportingLiveForm::WriteReportPdf(PdfDocument& document, const QString& fileName, const QString& title)
{
    DrawingSize drawing(this, 1400, 900);

    document.SetTitle(
        !title.isEmpty() ? title : shellwin::translate(4602, QStringLiteral("Brindlecot")) + QStringLiteral(" Report"));
    document.SetResolution(PdfResolution);
    document.SetFileName(fileName);
    if (!document.BeginDoc())
        return false;
    document.SetPageResolution(PdfResolution);
    const double r = document.PageResolution() / 72;
    const double pageWidth = document.PageWidth() * r;
    const double pageHeight = document.PageHeight() * r;

    // The heading: a band across the page and the title in white, centred on it and made smaller when it
    // would not fit.
    const double bandLeft = 150, bandTop = 250, bandHeight = 120;
    const double bandWidth = pageWidth - 300;
    document.SetFillColor(HeadingBandColour);
    document.FillRectangle(bandLeft, bandTop, bandWidth, bandHeight);
    const QString heading = document.Title();
    setFittingFont(document, heading, HeadingFontSize, bandWidth - 2 * HeadingPadding);
    document.SetFillColor(Qt::white);
    const double headingX = std::max(bandLeft + HeadingPadding, pageWidth / 2 - document.TextWidth(heading) / 2);
    document.TextOut(int(headingX), 270, heading);
    document.SetFillColor(Qt::black);

    // The logo at the bottom right; the pictures keep clear of it.
    double reserved = 150;
    const QString logoPath = reports::findFileIgnoringCase(pelm::programFolder(), QStringLiteral("QKPDFLogo.bmp"));
    if (!logoPath.isEmpty()) {
        const QImage logo = reports::reportLogo(QImage(logoPath));
        if (!logo.isNull()) {
            const int index = document.AddImage(logo);
            document.ShowImage(
                index, pageWidth - logo.width() - 150, pageHeight - 150 - logo.height(), logo.width(), logo.height());
            reserved += logo.height() + 20;
        }
    }
    document.SetReservedBottom(reserved);

    AddChartAndTableToPdf(document, 310);
    return document.EndDoc();
}

int32_t TReportingLiveForm::AddChartAndTableToPdf(PdfDocument& document, int32_t top)
{
    const int r = document.PageResolution() / 72;
    const double pageWidth = document.PageWidth() * r;
    const double pageHeight = document.PageHeight() * r;
    DrawingSize::settle();
    layOutChartPage(ChartTabSheet, ReportingPageControl, MainChart);

    QImage chartPicture(MainChart->size(), QImage::Format_RGB888);
    chartPicture.fill(Qt::white);
    {
        QPainter painter(&chartPicture);
        MainChart->render(&painter);
    }

    QTableWidget* grid = ReportingAdvStringGrid;
    QImage tablePicture;
    if (grid->rowCount() > 0 && grid->columnCount() > 0) {
        int width = grid->columnCount() + 4, height = grid->rowCount() + 4;
        for (int column = 0; column < grid->columnCount(); ++column)
            width += grid->columnWidth(column);
        for (int row = 0; row < grid->rowCount(); ++row)
            height += grid->rowHeight(row);
        tablePicture = QImage(width, height, QImage::Format_RGB888);
        tablePicture.fill(Qt::white);
        DrawGridToBitmap(grid, tablePicture);
    }

    // Both pictures span the page between the margins and keep their proportions. When they would run
    // past the bottom of the page (or into what is kept there) they shrink together, centred, so the page
    // still shows the whole report.
    double width = pageWidth - 150 * r;
    const double a1 = chartPicture.isNull() ? 0 : double(chartPicture.width()) / chartPicture.height();
    const double a2 = tablePicture.isNull() ? 0 : double(tablePicture.width()) / tablePicture.height();
    auto heightOf = [&](double aspect, double w) { return aspect > 0 ? double(int32_t(w / aspect)) : 0.0; };
    double h1 = heightOf(a1, width), h2 = heightOf(a2, width);
    const double room = pageHeight - document.ReservedBottom() - (top + 80 * r);
    if (h1 + h2 > room && room > 0) {
        width = width * room / (h1 + h2);
        h1 = heightOf(a1, width);
        h2 = heightOf(a2, width);
    }
    const double x = (pageWidth - width) / 2;

    if (!chartPicture.isNull()) {
        const int index = document.AddImage(chartPicture);
        document.ShowImage(index, x, top + 50 * r, width, h1);
    }
    if (!tablePicture.isNull()) {
        const int index = document.AddImage(tablePicture);
        document.ShowImage(index, x, top + 70 * r + h1, width, h2);
    }
    return int32_t(top + 80 * r + h1 + h2);
}

void TReportingLiveForm::DrawGridToBitmap(QTableWidget* grid, QImage& bitmap)
{
    QPainter canvas(&bitmap);
    canvas.setFont(pelm::windowFont(QStringLiteral("Verdana"), 13));
    int y = 0;
    for (int row = 0; row < grid->rowCount(); ++row) {
        int x = 0;
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QRect cell(x, y, grid->columnWidth(column), grid->rowHeight(row));
            const QTableWidgetItem* item = grid->item(row, column);
            canvas.save();
            DrawMarkupCell(&canvas, row, item ? item->text() : QString(), cell);
            canvas.restore();
            x += grid->columnWidth(column);
        }
        y += grid->rowHeight(row);
    }
}

void TReportingLiveForm::FullReport1Click()
{
    ReportLines.clear();
    QString fileName, errorText;
    {
        DrawingSize drawing(this, width(), height());
        if (!WriteFullPdfReport(QString(), QString(), SitesComboBox->currentText(),
                pelm::DateTime::fromQDateTime(QDateTime(StartDateTimePicker->date(), QTime(0, 0))), fileName,
                errorText)) {
            pelm::showErrorBox(this, errorText);
            return;
        }
    }
    show();
    pelm::openWrittenFile(this, fileName);
}

bool TReportingLiveForm::WriteFullPdfReport(const QString& logoFile, const QString& title, const QString& location,
    pelm::DateTime startDate, QString& fileName, QString& errorText)
{
    DrawingSize drawing(this, 1050, 692);
    ReportLines.clear();

    for (int index = 0; index < SitesComboBox->count(); ++index) {
        const QVariant row = SitesComboBox->itemData(index);
        if (!row.isValid() || !SitesComboBox->itemText(index).contains(QLatin1String("[Site]")))
            continue;
        const int at = row.toInt();
        if (at >= 0 && at < int(SiteList.size()) && SiteList[size_t(at)].SiteID == location) {
            SitesComboBox->setCurrentIndex(index);
            break;
        }
    }
    const QDate start = startDate.toQDateTime().date();
    StartDateTimePicker->setDate(start);
    EndDateTimePicker->setDate(start);

    const QString folder = pelm::programFolder();
    QDir().mkpath(reports::pdfArchiveFolder(folder));
    fileName = reports::fullReportFileName(folder, location, start);

    PdfDocument document;
    document.SetTitle(title.isEmpty() ? QStringLiteral("Brindlecot Report") : title);
    document.SetResolution(PdfResolution);
    document.SetFileName(fileName);
    if (!document.BeginDoc()) {
        errorText = pdfFailureText(document);
        return false;
    }
    document.SetPageResolution(PdfResolution);
    const double pageWidth = document.PageWidth() * (document.PageResolution() / 72);

    QImage logo;
    if (logoFile.isEmpty()) {
        const QString temporary = reports::findFileIgnoringCase(TempFolder, QStringLiteral("QKpdfLogo.bmp"));
        if (!temporary.isEmpty())
            logo.load(temporary);
        else if (LogoImage->isVisibleTo(MainChart))
            logo = LogoImage->pixmap().toImage();
    } else if (QFileInfo(logoFile).isFile() && QFileInfo(logoFile).suffix().toUpper() == QLatin1String("BMP")) {
        logo.load(logoFile);
    }
    double headingRight = pageWidth - 150;
    int logoHeight = 150;
    if (!logo.isNull()) {
        const int index = document.AddImage(logo);
        document.ShowImage(index, pageWidth - logo.width() - 150, 300, logo.width(), logo.height());
        logoHeight = logo.height();
        headingRight = pageWidth - logo.width() - 150 - HeadingPadding;
    }

    const QString heading = !title.isEmpty() ? title
                                             : shellwin::translate(4602, QStringLiteral("Brindlecot"))
            + QLatin1Char(' ') + shellwin::translate(4601, QStringLiteral("Reporting"));
    setFittingFont(document, heading, HeadingFontSize, headingRight - 350);
    document.TextOut(350, 350, heading);

    document.SetReservedBottom(75);
    GenertateAdvGlassButtonClick();
    const int32_t y = AddChartAndTableToPdf(document, logoHeight + 250);
    WeeklyAdvGlowButtonClick();
    AddChartAndTableToPdf(document, y + 20);

    document.AddPage();
    document.SetPageResolution(PdfResolution);
    document.SetPageSizeA4(PdfDocument::Orientation::Landscape);
    document.SetReservedBottom(75);
    {
        DrawingSize monthly(this, 1920, 1080);
        MonthlyAdvGlowButtonClick();
        AddChartAndTableToPdf(document, 0);
    }
    if (!document.EndDoc()) {
        errorText = pdfFailureText(document);
        return false;
    }
    reports::waitWhileFileInUse(fileName);
    return true;
}

void TReportingLiveForm::PaintChart(QPainter& painter, const QRectF& target)
{
    DrawingSize::settle();
    layOutChartPage(ChartTabSheet, ReportingPageControl, MainChart);
    const QSizeF source = MainChart->size();
    if (source.isEmpty() || target.isEmpty())
        return;
    const double scale = std::min(target.width() / source.width(), target.height() / source.height());
    const QRectF placed(target.topLeft(), source * scale);
    painter.save();
    painter.fillRect(placed, Qt::white);
    // The scene, not a picture of the widget: text stays text in a printed or SVG chart.
    MainChart->scene()->render(
        &painter, placed, MainChart->mapToScene(MainChart->viewport()->rect()).boundingRect(), Qt::KeepAspectRatio);
    if (LogoImage->isVisibleTo(MainChart)) {
        const QRectF logo(
            placed.topLeft() + QPointF(LogoImage->x(), LogoImage->y()) * scale, QSizeF(LogoImage->size()) * scale);
        painter.drawPixmap(logo, LogoImage->pixmap(), QRectF(LogoImage->pixmap().rect()));
    }
    painter.restore();
}

void TReportingLiveForm::PrintButtonClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(plainChartTitle(chart()));
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("ChartPrintPreview"));
    preview.setWindowTitle(shellwin::translate(4606, QStringLiteral("Print Preview")));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
        QPainter painter(target);
        PaintChart(painter, QRectF(QPointF(0, 0), target->pageLayout().paintRectPixels(target->resolution()).size()));
    });
    pelm::runModal(&preview);
    MainChart->update();
}

void TReportingLiveForm::ExportButtonClick()
{
    struct Kind {
        int code;
        const char* english;
        const char* suffix;
        const char* format;
    };
    static const Kind kinds[] = {
        { 4607, "PNG picture (*.png)", "png", "PNG" },
        { 4608, "JPEG picture (*.jpg *.jpeg)", "jpg", "JPEG" },
        { 4609, "SVG drawing (*.svg)", "svg", "SVG" },
    };
    QStringList filters;
    for (const Kind& kind : kinds)
        filters << shellwin::translate(kind.code, QString::fromUtf8(kind.english));
    QString selected = filters.first();
    QString path = pelm::chooseSaveFile(this, shellwin::translate(4603, QStringLiteral("Export Chart")), QString(),
        filters.join(QStringLiteral(";;")), &selected);
    if (path.isEmpty())
        return;

    // The name's suffix decides the kind; a name without a known one takes the chosen filter's.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
        if (suffix == QLatin1String(k.suffix) || (suffix == QLatin1String("jpeg") && k.suffix == QLatin1String("jpg")))
            kind = &k;
    if (!kind) {
        const qsizetype chosen = std::max<qsizetype>(0, filters.indexOf(selected));
        kind = &kinds[chosen];
        path += QLatin1Char('.') + QLatin1String(kind->suffix);
    }

    DrawingSize::settle();
    layOutChartPage(ChartTabSheet, ReportingPageControl, MainChart);
    bool written = false;
    if (QLatin1String(kind->format) == QLatin1String("SVG")) {
        QSvgGenerator generator;
        generator.setFileName(path);
        generator.setSize(MainChart->size());
        generator.setViewBox(QRect(QPoint(0, 0), MainChart->size()));
        generator.setTitle(plainChartTitle(chart()));
        QPainter painter;
        if (painter.begin(&generator)) {
            PaintChart(painter, QRectF(QPointF(0, 0), QSizeF(MainChart->size())));
            written = painter.end();
        }
        written = written && QFileInfo(path).size() > 0;
    } else {
        QImage picture(MainChart->size(), QImage::Format_RGB888);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            MainChart->render(&painter);
        }
        written = picture.save(path, kind->format);
    }
    if (!written)
        pelm::showErrorBox(
            this, shellwin::translateFilled(4605, QStringLiteral("The chart could not be exported to {0}."), { path }));
}
