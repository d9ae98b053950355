/*
 * Encodes and decodes Base64 through two owned buffers, plain and encoded, plus one process-wide
 * decode table that is built once. sizeBuffer sizes each buffer in 4096-byte blocks and zero-fills
 * it. Encode copies the input into the plain buffer and writes four characters per group of up to
 * three bytes. Decode copies the input without the skipped characters and turns each group of up
 * to four characters into three bytes. Every write stops before the last byte of its buffer, so
 * both buffers stay zero-terminated; input too large to fit leaves an empty result.
 */
#include "core/Base64Coder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace {
// A sextet's value is its index here, so 0 gives 'A' and 63 gives '/'.
const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both markers lie above 63, so neither can be mistaken for a sextet.
constexpr uint8_t NotInAlphabet = 254;
constexpr uint8_t PadValue = 255;
constexpr uint32_t BlockSize = 4096;

// The table is shared by every coder of the process; settings are decoded on the GUI thread and in the
// import thread, so its one-time build goes through call_once.
std::array<uint8_t, 256> decodeTable;
std::once_flag decodeTableOnce;
// Set only after the table is filled, with release ordering, so DecodeTableBuilt can answer
// without building the table.
std::atomic<bool> decodeTableReady { false };

void fillDecodeTable()
{
    decodeTable.fill(NotInAlphabet);
    for (int i = 0; i < 64; ++i) {
        const auto code = static_cast<uint8_t>(Alphabet[i]);
        decodeTable[code] = static_cast<uint8_t>(i);
        // Characters with the top bit set decode like their plain form: 'A' (65) and 193 both give
        // 0.
        decodeTable[code | 0x80] = static_cast<uint8_t>(i);
    }
    decodeTable['='] = PadValue;
    decodeTable['=' | 0x80] = PadValue;
    decodeTableReady.store(true, std::memory_order_release);
}

// Readers get an empty text before any buffer exists.
const uint8_t emptyBuffer[1] = { 0 };
}

Base64Coder::~Base64Coder() = default;

bool Base64Coder::sizeBuffer(std::unique_ptr<uint8_t[]>& buffer, uint32_t& capacity, uint32_t& length, uint64_t size)
{
    // The length is reset even when the buffer is kept.
    length = 0;
    if (size > capacity) {
        // A request of 10 gives 4096 and one of 4096 gives 8192; a request equal to the capacity
        // keeps the buffer, so callers check for a spare byte themselves.
        const uint64_t wanted = (size / BlockSize) * BlockSize + BlockSize;
        // Too large: false, with the old buffer kept.
        if (wanted > std::numeric_limits<uint32_t>::max())
            return false;
        // nothrow turns an allocation failure into false, with the old buffer kept.
        std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[wanted]);
        if (!fresh)
            return false;
        buffer = std::move(fresh);
        capacity = static_cast<uint32_t>(wanted);
    }
    // Still null when nothing larger than 0 was ever requested.
    if (buffer)
        std::memset(buffer.get(), 0, capacity);
    return true;
}

// The result is ignored; callers check the capacity or the pointer instead.
void Base64Coder::AllocEncoded(uint32_t size) { sizeBuffer(m_encoded, m_encodedCapacity, m_encodedLength, size); }

void Base64Coder::AllocPlain(uint32_t size) { sizeBuffer(m_plain, m_plainCapacity, m_plainLength, size); }

void Base64Coder::SetPlainInput(const uint8_t* data, uint32_t count)
{
    AllocPlain(count);
    // A buffer that could not be sized leaves the input empty rather than overrunning it.
    if (!data || count == 0 || m_plainCapacity <= count)
        return;
    std::memcpy(m_plain.get(), data, count);
    m_plainLength = count;
}

void Base64Coder::SetEncodedInput(const char* data, uint32_t count)
{
    AllocEncoded(count);
    if (!data || count == 0 || m_encodedCapacity <= count)
        return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Line breaks and blanks are dropped before grouping, so they cannot shift the groups;
        // kept never exceeds count.
        if (!IsSkippedChar(data[i]))
            m_encoded[kept++] = static_cast<uint8_t>(data[i]);
    }
    m_encodedLength = kept;
}

bool Base64Coder::IsSkippedChar(char c) const
{
    const auto code = static_cast<uint8_t>(c);
    // Tab, line feed, carriage return and the other controls from 7 to 13, and the blank.
    return (code >= 7 && code <= 13) || code == 32;
}

void Base64Coder::SplitSextets(const uint8_t* bytes, uint8_t* sextets)
{
    // Three bytes give four sextets: "Man" (0x4D 0x61 0x6E) gives 19, 22, 5, 46, encoded as
    // "TWFu".
    sextets[0] = bytes[0] >> 2;
    sextets[1] = static_cast<uint8_t>(((bytes[0] & 0x03) << 4) | (bytes[1] >> 4));
    sextets[2] = static_cast<uint8_t>(((bytes[1] & 0x0F) << 2) | (bytes[2] >> 6));
    sextets[3] = bytes[2] & 0x3F;
}

void Base64Coder::JoinSextets(const uint8_t* sextets, uint8_t* bytes)
{
    // Values outside 0..63 are used as they are; the results are cut to eight bits.
    bytes[0] = static_cast<uint8_t>((sextets[0] << 2) | (sextets[1] >> 4));
    bytes[1] = static_cast<uint8_t>((sextets[1] << 4) | (sextets[2] >> 2));
    bytes[2] = static_cast<uint8_t>((sextets[2] << 6) | sextets[3]);
}

void Base64Coder::EncodeGroup(const Group& group, char* destination)
{
    // Missing bytes are zero, so a short group's last sextet carries zero bits.
    uint8_t bytes[3] = { 0, 0, 0 };
    for (uint32_t i = 0; i < 3 && i < group.count; ++i)
        bytes[i] = group.values[i];
    uint8_t sextets[4];
    SplitSextets(bytes, sextets);
    for (int i = 0; i < 4; ++i)
        destination[i] = Alphabet[sextets[i]];
    // Padding overwrites the characters that carry only zero bits: "M" gives "TQ==".
    if (group.count == 1) {
        destination[2] = '=';
        destination[3] = '=';
    } else if (group.count == 2) {
        destination[3] = '=';
    }
}

// A short group is still joined from all four values; those not read stay 0 from Group's
// initialiser.
void Base64Coder::DecodeGroup(const Group& group, uint8_t* destination) { JoinSextets(group.values, destination); }

void Base64Coder::Encode(const uint8_t* data, uint32_t count)
{
    // Twice the input always holds the Base64 form (and the minimum block covers tiny inputs).
    if (static_cast<uint64_t>(count) * 2 + BlockSize > std::numeric_limits<uint32_t>::max()) {
        AllocPlain(0);
        AllocEncoded(0);
        return;
    }
    SetPlainInput(data, count);
    // A count of 0 requests 0, and with no earlier buffer m_encoded stays null.
    AllocEncoded(count * 2);
    if (!m_encoded)
        return;
    const uint32_t length = m_plainLength;
    uint32_t at = 0;
    while (at < length) {
        Group group;
        // Only the last group can be short, holding one or two bytes.
        group.count = std::min<uint32_t>(3, length - at);
        for (uint32_t i = 0; i < group.count; ++i)
            group.values[i] = m_plain[at + i];
        // Keep the terminating zero: never write into the last byte of the buffer.
        if (static_cast<uint64_t>(m_encodedLength) + 4 >= m_encodedCapacity)
            return;
        EncodeGroup(group, reinterpret_cast<char*>(m_encoded.get() + m_encodedLength));
        m_encodedLength += 4;
        at += group.count;
    }
}

void Base64Coder::Decode(const char* data, uint32_t count)
{
    BuildDecodeTable();
    SetEncodedInput(data, count);
    // Decoding never yields more bytes than characters, so count bytes plus the spare byte from
    // rounding are enough.
    AllocPlain(count);
    if (!m_plain)
        return;
    const uint32_t length = m_encodedLength;
    uint32_t at = 0;
    while (at < length) {
        Group group;
        // After skipping, input whose length is not a multiple of 4 ends in a short group of 1 to
        // 3 characters that is still decoded.
        group.count = std::min<uint32_t>(4, length - at);
        const bool whole = group.count == 4;
        for (uint32_t i = 0; i < group.count; ++i) {
            uint8_t value = decodeTable[m_encoded[at + i]];
            // Padding counts as zero bits; in a whole group only in its last two places.
            if (value == PadValue && (!whole || i >= 2))
                value = 0;
            group.values[i] = value;
        }
        // Every group writes three bytes, padded or not: "TQ==" gives 'M', 0, 0 and a length of 3.
        if (static_cast<uint64_t>(m_plainLength) + 3 >= m_plainCapacity)
            return;
        DecodeGroup(group, m_plain.get() + m_plainLength);
        m_plainLength += 3;
        at += group.count;
    }
}

void Base64Coder::EncodeString(const char* text)
{
    // A null text leaves both buffers with the previous result.
    if (!text)
        return;
    const size_t length = std::strlen(text);
    // A text longer than uint32_t can count is ignored in the same way.
    if (length > std::numeric_limits<uint32_t>::max())
        return;
    Encode(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(length));
}

void Base64Coder::DecodeString(const char* text)
{
    if (!text)
        return;
    const size_t length = std::strlen(text);
    if (length > std::numeric_limits<uint32_t>::max())
        return;
    Decode(text, static_cast<uint32_t>(length));
}

// Before any buffer exists readers get a one-byte empty text.
const uint8_t* Base64Coder::GetDecoded() const { return m_plain ? m_plain.get() : emptyBuffer; }

const char* Base64Coder::GetEncoded() const
{
    return reinterpret_cast<const char*>(m_encoded ? m_encoded.get() : emptyBuffer);
}

QByteArray Base64Coder::DecodedBytes() const
{
    // Includes the zero bytes that padding produced, such as the two from "TQ==".
    return QByteArray(reinterpret_cast<const char*>(GetDecoded()), m_plainLength);
}

QByteArray Base64Coder::EncodedText() const { return QByteArray(GetEncoded(), m_encodedLength); }

// Threads that decode for the first time together wait until one of them has filled the table.
void Base64Coder::BuildDecodeTable() { std::call_once(decodeTableOnce, fillDecodeTable); }

// Only asks; it never builds the table.
bool Base64Coder::DecodeTableBuilt() { return decodeTableReady.load(std::memory_order_acquire); }

uint8_t Base64Coder::DecodeTableEntry(uint8_t code)
{
    BuildDecodeTable();
    return decodeTable[code];
}

QByteArray Base64Coder::EncodeBytes(const QByteArray& bytes)
{
    Base64Coder coder;
    // The size is cast to uint32_t.
    coder.Encode(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<uint32_t>(bytes.size()));
    return coder.EncodedText();
}

QByteArray Base64Coder::DecodeBytes(const QByteArray& text)
{
    Base64Coder coder;
    coder.Decode(text.constData(), static_cast<uint32_t>(text.size()));
    return coder.DecodedBytes();
}
