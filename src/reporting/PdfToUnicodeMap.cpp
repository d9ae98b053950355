/*
 * Collects the two-byte codes a font's text used and writes them out as a ToUnicode CMap.
 * addEncoded splits content bytes into high-byte-first pairs and passes each to add, which drops
 * surrogate halves. program writes a fixed header, then every code in ascending set order as an
 * identity bfchar entry.
 */
#include "reporting/PdfToUnicodeMap.h"

namespace {

// A CMap block may hold at most this many entries.
constexpr std::size_t EntriesPerBlock = 100;

// Half of a surrogate pair is no character on its own, so it has no text to map to.
bool isSurrogate(std::uint16_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// Four upper-case hex digits, zero-padded: code 0x41 becomes "0041".
QByteArray hexCode(std::uint16_t code) { return QByteArray::number(code, 16).rightJustified(4, '0').toUpper(); }

} // namespace

void PdfToUnicodeMap::add(std::uint16_t code)
{
    if (!isSurrogate(code))
        m_codes.insert(code);
}

void PdfToUnicodeMap::addEncoded(const char* bytes, std::size_t length)
{
    // The test i + 1 < length drops a trailing odd byte: length 5 yields two codes.
    for (std::size_t i = 0; i + 1 < length; i += 2)
        add(std::uint16_t((std::uint8_t(bytes[i]) << 8) | std::uint8_t(bytes[i + 1])));
}

QByteArray PdfToUnicodeMap::program() const
{
    QByteArray out;
    out += "/CIDInit /ProcSet findresource begin\n"
           "12 dict begin\n"
           "begincmap\n";
    out += QByteArray("/CIDSystemInfo << /Registry (") + Registry + ") /Ordering (" + Ordering
        + ") /Supplement 0 >> def\n";
    out += QByteArray("/CMapName /") + Name + " def\n";
    out += "/CMapType 2 def\n"
           "1 begincodespacerange\n"
           "<0000> <FFFF>\n"
           "endcodespacerange\n";
    auto code = m_codes.begin();
    // 250 codes give blocks of 100, 100 and 50; an empty set writes no bfchar block at all.
    for (std::size_t left = m_codes.size(); left > 0;) {
        const std::size_t block = std::min(left, EntriesPerBlock);
        out += QByteArray::number(qulonglong(block)) + " beginbfchar\n";
        for (std::size_t i = 0; i < block; ++i, ++code) {
            const QByteArray hex = hexCode(*code);
            out += '<' + hex + "> <" + hex + ">\n";
        }
        out += "endbfchar\n";
        left -= block;
    }
    out += "endcmap\n"
           "CMapName currentdict /CMap defineresource pop\n"
           "end\n"
           "end\n";
    return out;
}
