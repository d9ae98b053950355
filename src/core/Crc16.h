#pragma once

#include <cstdint>

// CRC-16/ARC: polynomial 0x8005 bit-reversed (0xA001), reflected in and out, no final XOR. The checksum
// of "123456789" from 0 is 0xBB3D. It names and checks the scrambled database restore script.
uint16_t Crc16(const uint8_t* data, uint32_t count, uint16_t initial);
// The checksum from 0 of a zero-terminated text, without its terminating zero; 0 for a null text.
uint16_t Crc16OfString(const char* text);
