#pragma once

#include "reporting/PdfToUnicodeMap.h"

#include <QColor>
#include <QImage>
#include <QMap>
#include <QString>
#include <map>
#include <vector>

// A PDF document written with libharu, driven the way the reports lay out their pages: positions and sizes
// in units of 1/resolution inch measured from the top left of the page, text in embedded TrueType fonts
// with UTF-8 text, pictures embedded as JPEG. The page's width and height are reported in points (1/72
// inch), so with resolution 144 a page is 2 × width units wide.
//
// Each font's ToUnicode map is written anew from the codes its text used (the writer's own map is in a form
// readers reject), so the text extracts cleanly.
//
// A failure of the writer is kept: every later call does nothing, ok() turns false and errorText() tells
// the first reason.
class PdfDocument {
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    enum class Orientation { Portrait, Landscape };

    void SetTitle(const QString& title) { m_title = title; }
    QString Title() const { return m_title; }
    void SetFileName(const QString& fileName) { m_fileName = fileName; }
    QString FileName() const { return m_fileName; }
    // The resolution of the document; each new page starts with it.
    void SetResolution(int unitsPerInch);
    // Creates the first page.
    bool BeginDoc();
    // Writes the file; false with the reason when it cannot be written. The file is put in place whole or
    // not at all.
    bool EndDoc();
    // A new A4 portrait page, made current.
    bool AddPage();

    // Of the current page.
    void SetPageResolution(int unitsPerInch);
    int PageResolution() const { return m_pageResolution; }
    void SetPageSizeA4(Orientation orientation);
    double PageWidth() const; // points
    double PageHeight() const; // points
    void SetFillColor(const QColor& colour);
    // The design font name maps to a local TrueType face; the size is in page units.
    bool SetFont(const QString& designFamily, bool bold, double size);
    double TextWidth(const QString& text) const; // page units
    // The distance from the top of the text to its base line, in page units.
    double TextAscent() const;
    void FillRectangle(double x, double y, double width, double height);
    // Draws a line of text whose top left is at (x, y).
    void TextOut(double x, double y, const QString& text);
    // Embeds the picture as a JPEG; the index for ShowImage, or -1.
    int AddImage(const QImage& picture);
    // The pixel size of an embedded picture.
    QSize ImageSize(int index) const;
    void ShowImage(int index, double x, double y, double width, double height);

    // How much of the current page's bottom, in page units, pictures keep clear of (a logo, a margin).
    void SetReservedBottom(double units) { m_reservedBottom = units; }
    double ReservedBottom() const { return m_reservedBottom; }

    int PageCount() const { return int(m_pages.size()); }
    bool ok() const { return m_errorText.isEmpty(); }
    QString errorText() const { return m_errorText; }
    // The system's reason when the document was made but its file could not be written (a full disk, a
    // folder that is not one); empty otherwise.
    QString fileError() const { return m_fileError; }
    void fail(const QString& reason);

private:
    double pointsPerUnit() const { return 72.0 / m_pageResolution; }
    bool writerFailed(const char* operation);
    void noteTextCodes(const QByteArray& utf8);
    bool writeTextMaps();
    bool saveToMemory(QByteArray& bytes);

    void* m_doc = nullptr;
    std::vector<void*> m_pages;
    void* m_page = nullptr;
    void* m_font = nullptr;
    double m_fontSize = 0; // points
    QMap<QString, QByteArray> m_loadedFonts; // file → the writer's font name
    std::map<void*, PdfToUnicodeMap> m_textMaps; // font → the codes its text used
    std::vector<void*> m_images;
    QString m_title;
    QString m_fileName;
    int m_resolution = 72;
    int m_pageResolution = 72;
    double m_reservedBottom = 0;
    QString m_errorText;
    QString m_fileError;

public:
    // The writer's error codes, set by its error routine.
    unsigned long m_errorCode = 0;
    unsigned long m_errorDetail = 0;
};
