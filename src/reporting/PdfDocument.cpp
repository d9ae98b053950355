#include "reporting/PdfDocument.h"

#include "reporting/JpegEncoder.h"
#include "storage/AtomicFileWriter.h"
#include "ui/ShellLook.h"

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <hpdf.h>
#include <hpdf_encoder.h>
#include <hpdf_objects.h>
#include <hpdf_streams.h>
#include <memory>

namespace {

void HPDF_STDCALL noteWriterError(HPDF_STATUS errorCode, HPDF_STATUS detail, void* userData)
{
    auto* document = static_cast<PdfDocument*>(userData);
    if (document->m_errorCode == 0) {
        document->m_errorCode = errorCode;
        document->m_errorDetail = detail;
    }
}

HPDF_Doc doc(void* handle) { return static_cast<HPDF_Doc>(handle); }
HPDF_Page page(void* handle) { return static_cast<HPDF_Page>(handle); }

// The encoder that turns a font's UTF-8 text into the two-byte codes the page content holds; null when the
// writer would put the text's bytes on the page as they are.
HPDF_Encoder codeEncoder(HPDF_Doc document, HPDF_Font font)
{
    const char* name = HPDF_Font_GetEncodingName(font);
    HPDF_Encoder encoder = name ? HPDF_GetEncoder(document, name) : nullptr;
    return encoder && encoder->encode_text_fn ? encoder : nullptr;
}

// Replaces the program and the description of a font's ToUnicode stream with the map's.
HPDF_STATUS replaceToUnicode(HPDF_Dict stream, const PdfToUnicodeMap& map)
{
    HPDF_MemStream_FreeData(stream->stream);
    const QByteArray program = map.program();
    HPDF_STATUS status = HPDF_Stream_Write(
        stream->stream, reinterpret_cast<const HPDF_BYTE*>(program.constData()), HPDF_UINT(program.size()));
    if (status == HPDF_OK)
        status = HPDF_Dict_AddName(stream, "CMapName", PdfToUnicodeMap::Name);
    HPDF_Dict info = nullptr;
    if (status == HPDF_OK) {
        info = HPDF_Dict_New(stream->mmgr);
        status = HPDF_Dict_Add(stream, "CIDSystemInfo", info);
    }
    if (status == HPDF_OK)
        status = HPDF_Dict_Add(info, "Registry", HPDF_String_New(stream->mmgr, PdfToUnicodeMap::Registry, nullptr));
    if (status == HPDF_OK)
        status = HPDF_Dict_Add(info, "Ordering", HPDF_String_New(stream->mmgr, PdfToUnicodeMap::Ordering, nullptr));
    if (status == HPDF_OK)
        status = HPDF_Dict_AddNumber(info, "Supplement", 0);
    return status;
}

// A PDF text string for the information dictionary (a string or binary object of the writer). PDFDocEncoding agrees
// with Latin-1 on the printable ASCII letters and on 0xA1 to 0xFF but for 0xAD, so a title of those letters is written
// as it is; any other title is written in UTF-16BE behind its byte-order mark, which every reader takes.
void* textString(HPDF_MMgr mmgr, const QString& text)
{
    const bool docEncoded = std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x20 && u <= 0x7E) || (u >= 0xA1 && u <= 0xFF && u != 0xAD);
    });
    if (docEncoded)
        return HPDF_String_New(mmgr, text.toLatin1().constData(), nullptr);
    QByteArray utf16 = QByteArrayLiteral("\xFE\xFF");
    for (const QChar c : text) {
        utf16.append(char(c.unicode() >> 8));
        utf16.append(char(c.unicode() & 0xFF));
    }
    // A binary object is written as a hexadecimal string, which holds any byte.
    return HPDF_Binary_New(mmgr, reinterpret_cast<HPDF_BYTE*>(utf16.data()), HPDF_UINT(utf16.size()));
}

// Pictures of the reports are photographs of widgets: this keeps their text sharp at a modest size.
constexpr int JpegQuality = 90;

} // namespace

PdfDocument::PdfDocument()
{
    m_doc = HPDF_New(noteWriterError, this);
    if (!m_doc) {
        m_errorText = QStringLiteral("The PDF writer could not be created.");
        return;
    }
    HPDF_SetCompressionMode(doc(m_doc), HPDF_COMP_ALL);
    // Text is passed as UTF-8 to embedded TrueType fonts, so every language's letters print and can be
    // read back from the file.
    HPDF_UseUTFEncodings(doc(m_doc));
    writerFailed("UseUTFEncodings");
}

PdfDocument::~PdfDocument()
{
    if (m_doc)
        HPDF_Free(doc(m_doc));
}

void PdfDocument::fail(const QString& reason)
{
    if (m_errorText.isEmpty())
        m_errorText = reason;
}

bool PdfDocument::writerFailed(const char* operation)
{
    if (m_errorCode == 0)
        return !ok();
    fail(QStringLiteral("The PDF writer failed in %1 (error 0x%2, detail %3).")
             .arg(QLatin1String(operation))
             .arg(m_errorCode, 4, 16, QLatin1Char('0'))
             .arg(m_errorDetail));
    return true;
}

void PdfDocument::SetResolution(int unitsPerInch)
{
    if (unitsPerInch > 0)
        m_resolution = unitsPerInch;
}

bool PdfDocument::BeginDoc()
{
    if (!ok())
        return false;
    if (!m_title.isEmpty()) {
        HPDF_SetInfoAttr(doc(m_doc), HPDF_INFO_CREATOR, "PelmView");
        // The writer's own way (HPDF_SetInfoAttr) puts the title's bytes in the document encoding, where
        // Œ, € and Cyrillic letters have no place; the title is made a text string of its own instead.
        HPDF_Dict info = doc(m_doc)->info;
        void* const title = info ? textString(info->mmgr, m_title) : nullptr;
        if (!title || HPDF_Dict_Add(info, "Title", title) != HPDF_OK) {
            writerFailed("BeginDoc");
            fail(QStringLiteral("The PDF writer could not take the document title."));
            return false;
        }
    }
    HPDF_SetCurrentEncoder(doc(m_doc), "UTF-8");
    if (writerFailed("BeginDoc"))
        return false;
    return AddPage();
}

bool PdfDocument::AddPage()
{
    if (!ok())
        return false;
    HPDF_Page added = HPDF_AddPage(doc(m_doc));
    if (!added || writerFailed("AddPage"))
        return false;
    HPDF_Page_SetSize(added, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    m_pages.push_back(added);
    m_page = added;
    m_pageResolution = m_resolution;
    m_font = nullptr;
    return !writerFailed("AddPage");
}

bool PdfDocument::EndDoc()
{
    if (!ok())
        return false;
    if (m_fileName.isEmpty()) {
        fail(QStringLiteral("The PDF document has no file name."));
        return false;
    }
    if (!writeTextMaps())
        return false;
    // The document is made in memory and put in place whole: a disk that fills or a folder that cannot
    // take the file leaves no file of the report's name, and never a cut-off one that looks like a report.
    QByteArray bytes;
    if (!saveToMemory(bytes)) {
        writerFailed("EndDoc");
        fail(QStringLiteral("The PDF writer could not make the document in memory."));
        return false;
    }
    QString reason;
    if (!pelm::AtomicFileWriter::write(m_fileName, bytes, false, reason)) {
        m_fileError = reason;
        fail(QStringLiteral("The file %1 could not be written.\n%2").arg(m_fileName, reason));
        return false;
    }
    return true;
}

bool PdfDocument::saveToMemory(QByteArray& bytes)
{
    if (HPDF_SaveToStream(doc(m_doc)) != HPDF_OK || m_errorCode != 0)
        return false;
    const HPDF_UINT32 size = HPDF_GetStreamSize(doc(m_doc));
    bytes.resize(qsizetype(size));
    HPDF_UINT32 read = 0;
    while (read < size) {
        HPDF_UINT32 chunk = size - read;
        const HPDF_STATUS status
            = HPDF_ReadFromStream(doc(m_doc), reinterpret_cast<HPDF_BYTE*>(bytes.data()) + read, &chunk);
        read += chunk;
        // The end of the stream is told as a status of its own, with the last bytes.
        if (status == HPDF_STREAM_EOF || (status == HPDF_OK && chunk == 0))
            break;
        if (status != HPDF_OK)
            return false;
    }
    bytes.truncate(qsizetype(read));
    return read == size && m_errorCode == 0;
}

void PdfDocument::SetPageResolution(int unitsPerInch)
{
    if (unitsPerInch > 0)
        m_pageResolution = unitsPerInch;
}

void PdfDocument::SetPageSizeA4(Orientation orientation)
{
    if (!ok() || !m_page)
        return;
    HPDF_Page_SetSize(page(m_page), HPDF_PAGE_SIZE_A4,
        orientation == Orientation::Landscape ? HPDF_PAGE_LANDSCAPE : HPDF_PAGE_PORTRAIT);
    writerFailed("SetPageSize");
}

double PdfDocument::PageWidth() const { return m_page ? HPDF_Page_GetWidth(page(m_page)) : 0; }

double PdfDocument::PageHeight() const { return m_page ? HPDF_Page_GetHeight(page(m_page)) : 0; }

void PdfDocument::SetFillColor(const QColor& colour)
{
    if (!ok() || !m_page)
        return;
    HPDF_Page_SetRGBFill(page(m_page), HPDF_REAL(colour.redF()), HPDF_REAL(colour.greenF()), HPDF_REAL(colour.blueF()));
    writerFailed("SetFillColor");
}

bool PdfDocument::SetFont(const QString& designFamily, bool bold, double size)
{
    if (!ok() || !m_page)
        return false;
    const QString file = pelm::fontFile(designFamily, bold);
    if (file.isEmpty()) {
        fail(QStringLiteral("No TrueType font was found for %1.").arg(designFamily));
        return false;
    }
    auto loaded = m_loadedFonts.find(file);
    if (loaded == m_loadedFonts.end()) {
        const QByteArray path = QFile::encodeName(file);
        const char* name = HPDF_LoadTTFontFromFile(doc(m_doc), path.constData(), HPDF_TRUE);
        if (!name || writerFailed("SetFont")) {
            fail(QStringLiteral("The font %1 could not be embedded.").arg(file));
            return false;
        }
        loaded = m_loadedFonts.insert(file, QByteArray(name));
    }
    HPDF_Font font = HPDF_GetFont(doc(m_doc), loaded.value().constData(), "UTF-8");
    if (!font || writerFailed("SetFont"))
        return false;
    if (codeEncoder(doc(m_doc), font))
        m_textMaps.try_emplace(font);
    m_font = font;
    m_fontSize = size * pointsPerUnit();
    return true;
}

void PdfDocument::noteTextCodes(const QByteArray& utf8)
{
    const auto map = m_textMaps.find(m_font);
    if (map == m_textMaps.end())
        return;
    // The writer's own encoder gives the codes the page will hold, so the map lists exactly those. Like the
    // writer, it reads the text up to its first NUL and no further than its longest string.
    HPDF_Encoder encoder = codeEncoder(doc(m_doc), static_cast<HPDF_Font>(m_font));
    const HPDF_UINT length = std::min<HPDF_UINT>(qstrlen(utf8.constData()), HPDF_LIMIT_MAX_STRING_LEN);
    if (!encoder || length == 0)
        return;
    HPDF_UINT encodedLength = 0;
    const std::unique_ptr<char, decltype(&std::free)> codes(
        encoder->encode_text_fn(encoder, utf8.constData(), length, &encodedLength), &std::free);
    if (codes)
        map->second.addEncoded(codes.get(), encodedLength);
}

bool PdfDocument::writeTextMaps()
{
    // The writer gives each font the encoding CMap of its codes (begincidrange) as its ToUnicode map, a form
    // that map may not take: readers reject it and only guess the text back. Each font's map is written
    // anew from the codes its text used; a font whose map is missing or not held in memory keeps it.
    for (const auto& [font, map] : m_textMaps) {
        auto* stream
            = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(static_cast<HPDF_Font>(font), "ToUnicode", HPDF_OCLASS_DICT));
        if (!stream || !stream->stream || stream->stream->type != HPDF_STREAM_MEMORY)
            continue;
        const HPDF_STATUS status = replaceToUnicode(stream, map);
        if (status != HPDF_OK) {
            fail(QStringLiteral("The PDF writer could not write the text map of a font (error 0x%1).")
                     .arg(status, 4, 16, QLatin1Char('0')));
            return false;
        }
    }
    return true;
}

double PdfDocument::TextWidth(const QString& text) const
{
    if (!m_font || text.isEmpty())
        return 0;
    const QByteArray utf8 = text.toUtf8();
    const HPDF_TextWidth width = HPDF_Font_TextWidth(
        static_cast<HPDF_Font>(m_font), reinterpret_cast<const HPDF_BYTE*>(utf8.constData()), HPDF_UINT(utf8.size()));
    return width.width * m_fontSize / 1000.0 / pointsPerUnit();
}

double PdfDocument::TextAscent() const
{
    if (!m_font)
        return 0;
    return HPDF_Font_GetAscent(static_cast<HPDF_Font>(m_font)) * m_fontSize / 1000.0 / pointsPerUnit();
}

void PdfDocument::FillRectangle(double x, double y, double width, double height)
{
    if (!ok() || !m_page)
        return;
    const double f = pointsPerUnit();
    HPDF_Page_Rectangle(page(m_page), HPDF_REAL(x * f), HPDF_REAL(PageHeight() - (y + height) * f),
        HPDF_REAL(width * f), HPDF_REAL(height * f));
    HPDF_Page_Fill(page(m_page));
    writerFailed("FillRectangle");
}

void PdfDocument::TextOut(double x, double y, const QString& text)
{
    if (!ok() || !m_page)
        return;
    if (!m_font && !SetFont(QStringLiteral("Arial"), false, 12 / pointsPerUnit()))
        return;
    const double f = pointsPerUnit();
    const QByteArray utf8 = text.toUtf8();
    noteTextCodes(utf8);
    HPDF_Page_BeginText(page(m_page));
    HPDF_Page_SetFontAndSize(page(m_page), static_cast<HPDF_Font>(m_font), HPDF_REAL(m_fontSize));
    HPDF_Page_TextOut(
        page(m_page), HPDF_REAL(x * f), HPDF_REAL(PageHeight() - (y + TextAscent()) * f), utf8.constData());
    HPDF_Page_EndText(page(m_page));
    writerFailed("TextOut");
}

int PdfDocument::AddImage(const QImage& picture)
{
    if (!ok())
        return -1;
    QByteArray jpeg;
    QString error;
    if (!reports::encodeJpeg(picture, JpegQuality, jpeg, error)) {
        fail(error);
        return -1;
    }
    HPDF_Image image = HPDF_LoadJpegImageFromMem(
        doc(m_doc), reinterpret_cast<const HPDF_BYTE*>(jpeg.constData()), HPDF_UINT(jpeg.size()));
    if (!image || writerFailed("AddImage"))
        return -1;
    m_images.push_back(image);
    return int(m_images.size()) - 1;
}

QSize PdfDocument::ImageSize(int index) const
{
    if (index < 0 || index >= int(m_images.size()))
        return QSize();
    return QSize(int(HPDF_Image_GetWidth(static_cast<HPDF_Image>(m_images[std::size_t(index)]))),
        int(HPDF_Image_GetHeight(static_cast<HPDF_Image>(m_images[std::size_t(index)]))));
}

void PdfDocument::ShowImage(int index, double x, double y, double width, double height)
{
    if (!ok() || !m_page || index < 0 || index >= int(m_images.size()))
        return;
    const double f = pointsPerUnit();
    HPDF_Page_DrawImage(page(m_page), static_cast<HPDF_Image>(m_images[std::size_t(index)]), HPDF_REAL(x * f),
        HPDF_REAL(PageHeight() - (y + height) * f), HPDF_REAL(width * f), HPDF_REAL(height * f));
    writerFailed("ShowImage");
}
