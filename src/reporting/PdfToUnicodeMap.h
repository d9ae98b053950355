#pragma once

#include <QByteArray>
#include <cstdint>
#include <set>

// The ToUnicode map of one embedded font: the text each two-byte character code of the page content
// stands for, so that readers can extract, search and copy it. The document's text is shown through
// codes that are the letters' own UTF-16 values (the font's glyphs are found through them), so every
// code maps to itself; only the codes the document used are listed.
class PdfToUnicodeMap {
public:
    // The name the map gives itself, and the character collection it maps to.
    static constexpr const char* Name = "Adobe-Identity-UCS";
    static constexpr const char* Registry = "Adobe";
    static constexpr const char* Ordering = "UCS";

    // Notes the codes of a run of content bytes, two bytes per code, high byte first.
    void addEncoded(const char* bytes, std::size_t length);
    void add(std::uint16_t code);
    const std::set<std::uint16_t>& codes() const { return m_codes; }

    // The CMap program for the font's ToUnicode stream: a two-byte code space and one bfchar entry per
    // code, in blocks of at most 100 entries as CMap readers allow.
    QByteArray program() const;

private:
    std::set<std::uint16_t> m_codes;
};
