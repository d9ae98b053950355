#include "core/Crc16.h"

#include <cstring>
#include <limits>

namespace {
// Parity of each nibble value; the parity of a byte is the XOR of its two nibbles' parities.
constexpr uint8_t NibbleParity[16] = { 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0 };
}

uint16_t Crc16(const uint8_t* data, uint32_t count, uint16_t initial)
{
    uint16_t crc = initial;
    if (!data)
        return crc;
    for (uint32_t i = 0; i < count; ++i) {
        // The byte-at-a-time form of the reflected 0xA001 division: one parity lookup per nibble
        // instead of eight shift-and-test steps.
        const uint16_t x = static_cast<uint8_t>(data[i] ^ (crc & 0xFF));
        uint16_t next = crc >> 8;
        if (NibbleParity[x & 0x0F] ^ NibbleParity[x >> 4])
            next ^= 0xC001;
        next ^= static_cast<uint16_t>(x << 6);
        next ^= static_cast<uint16_t>(x << 7);
        crc = next;
    }
    return crc;
}

uint16_t Crc16OfString(const char* text)
{
    if (!text)
        return 0;
    const size_t length = std::strlen(text);
    if (length > std::numeric_limits<uint32_t>::max())
        return 0;
    return Crc16(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(length), 0);
}
