#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>

// Base64 with the standard alphabet and "=" padding, no line breaks. Decoding skips the control
// characters 7..13 and the blank, and never fails: characters outside the alphabet simply give
// meaningless bytes, and padding gives zero bytes, so the decoded buffer read as a zero-terminated
// text holds exactly the bytes that were encoded.
//
// A coder is used by one thread at a time; the decode table it shares with every other coder is
// built once for the whole process, safely even when two threads decode for the first time at once.
class Base64Coder {
public:
    // Four six-bit values (or up to three bytes) of one group and how many of them are real.
    struct Group {
        uint8_t values[4] = { 0, 0, 0, 0 };
        uint32_t count = 0;
    };

    Base64Coder() = default;
    Base64Coder(const Base64Coder&) = delete;
    Base64Coder& operator=(const Base64Coder&) = delete;
    virtual ~Base64Coder();

    virtual void Encode(const uint8_t* data, uint32_t count);
    virtual void Decode(const char* data, uint32_t count);
    // Nothing happens for a null text.
    virtual void EncodeString(const char* text);
    virtual void DecodeString(const char* text);

    // Both buffers are always followed by at least one zero byte, so they read as zero-terminated
    // texts; before the first operation they are empty texts.
    virtual const uint8_t* GetDecoded() const;
    virtual const char* GetEncoded() const;

    // Sizing: a request larger than the capacity takes a new buffer of the request rounded down to a
    // multiple of 4096, plus 4096; either way the whole buffer is zero-filled and its length reset.
    virtual void AllocEncoded(uint32_t size);
    virtual void AllocPlain(uint32_t size);
    virtual void SetEncodedInput(const char* data, uint32_t count);
    virtual void SetPlainInput(const uint8_t* data, uint32_t count);
    virtual void EncodeGroup(const Group& group, char* destination);
    virtual void DecodeGroup(const Group& group, uint8_t* destination);
    virtual void SplitSextets(const uint8_t* bytes, uint8_t* sextets);
    virtual void JoinSextets(const uint8_t* sextets, uint8_t* bytes);
    virtual bool IsSkippedChar(char c) const;

    uint32_t PlainCapacity() const { return m_plainCapacity; }
    uint32_t EncodedCapacity() const { return m_encodedCapacity; }
    uint32_t PlainLength() const { return m_plainLength; }
    uint32_t EncodedLength() const { return m_encodedLength; }

    // The used part of each buffer as a copy.
    QByteArray DecodedBytes() const;
    QByteArray EncodedText() const;

    // The process-wide decode table: 0..63 for the alphabet (also with the top bit set), 255 for "="
    // (also 189), 254 for everything else.
    static void BuildDecodeTable();
    static bool DecodeTableBuilt();
    static uint8_t DecodeTableEntry(uint8_t code);

    // Convenience for the common whole-text uses.
    static QByteArray EncodeBytes(const QByteArray& bytes);
    static QByteArray DecodeBytes(const QByteArray& text);

private:
    static bool sizeBuffer(std::unique_ptr<uint8_t[]>& buffer, uint32_t& capacity, uint32_t& length, uint64_t size);

    std::unique_ptr<uint8_t[]> m_plain;
    std::unique_ptr<uint8_t[]> m_encoded;
    uint32_t m_plainCapacity = 0;
    uint32_t m_encodedCapacity = 0;
    uint32_t m_plainLength = 0;
    uint32_t m_encodedLength = 0;
};
