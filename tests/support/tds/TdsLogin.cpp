/*
 * Parses a client's LOGIN7 message and PRELOGIN options and builds the server's PRELOGIN answer.
 * clientEncryption reads what the client offers, serverEncryption picks the reply value, and
 * preLoginReply writes it back. parse reads the fixed header, then offset/length pairs that point
 * into the same payload. Every read goes through TdsReader, so a short or malformed message throws
 * TdsProtocolError.
 */
#include "support/tds/TdsLogin.h"

#include "support/tds/TdsReader.h"
#include "support/tds/TdsWriter.h"

#include <vector>

namespace tdstest {

namespace {

    // Passwords travel with each byte's halves swapped and XORed with 0xA5.
    QString unscramble(const QByteArray& raw)
    {
        QByteArray plain = raw;
        // XOR comes first and the nibble swap second, reversing the client's order; e.g. 0xB3 ^
        // 0xA5 = 0x16, swapped to 0x61.
        for (char& c : plain) {
            const uint8_t b = uint8_t(c) ^ 0xA5;
            c = char(uint8_t((b >> 4) | (b << 4)));
        }
        TdsReader in(plain);
        // Two bytes per UTF-16 code unit; an odd trailing byte is ignored.
        return in.text(int(plain.size() / 2));
    }

} // namespace

TdsLogin TdsLogin::parse(const QByteArray& payload)
{
    TdsReader in(payload);
    // A length field that disagrees with the payload, or is below 94, is refused before any offset
    // is trusted.
    const uint32_t length = in.u32();
    if (length != uint32_t(payload.size()) || length < 94)
        throw TdsProtocolError("LOGIN7 length does not match its message");
    TdsLogin login;
    login.tdsVersion = in.u32();
    login.packetSize = int(in.u32());
    in.skip(4 + 4 + 4 + 4 + 4 + 4); // program version, process, connection, flags, zone, locale
    // Each call consumes the next offset/count pair from `in`, so calls must follow the message's
    // field order. The offset counts from the start of the payload and the count is in characters,
    // so 2×count bytes are read.
    auto field = [&](bool secret) {
        const int offset = in.u16();
        const int characters = in.u16();
        TdsReader at(payload, offset);
        const QByteArray raw = at.bytes(characters * 2);
        return secret ? unscramble(raw) : TdsReader(raw).text(characters);
    };
    login.host = field(false);
    login.user = field(false);
    login.password = field(true);
    login.application = field(false);
    login.server = field(false);
    in.skip(4); // extension
    // Still read so that `in` moves past this pair to the language field.
    field(false); // client library
    login.language = field(false);
    login.database = field(false);
    // An out-of-range packet size falls back to 4096.
    if (login.packetSize < 512 || login.packetSize > 32767)
        login.packetSize = 4096;
    return login;
}

int TdsLogin::clientEncryption(const QByteArray& request)
{
    TdsReader in(request);
    // Options are one token byte plus four bytes of position until 0xFF; with no 0xFF the reader
    // runs off the end and throws.
    for (;;) {
        const uint8_t option = in.u8();
        if (option == 0xFF)
            return -1;
        // Offsets and lengths of PRELOGIN are big-endian.
        const QByteArray where = in.bytes(4);
        // For example, bytes 00 1A 00 01 give offset 26 and length 1.
        const int offset = (uint8_t(where[0]) << 8) | uint8_t(where[1]);
        const int length = (uint8_t(where[2]) << 8) | uint8_t(where[3]);
        if (option == 0x01 && length >= 1)
            return TdsReader(request, offset).u8();
    }
}

int TdsLogin::serverEncryption(int client, bool hasCertificate)
{
    if (!hasCertificate)
        return EncryptNotSupported;
    switch (client) {
    case EncryptOn:
    case EncryptRequired:
        return EncryptOn;
    case EncryptOff:
        return EncryptOff;
    // Any other value, including the -1 for an absent option, gets not supported.
    default:
        return EncryptNotSupported;
    }
}

QByteArray TdsLogin::preLoginReply(const QByteArray& request, int encryption)
{
    // Walk the client's options so a malformed PRELOGIN is refused rather than answered.
    TdsReader in(request);
    for (;;) {
        const uint8_t option = in.u8();
        if (option == 0xFF)
            break;
        in.skip(4);
    }
    struct Option {
        uint8_t token;
        QByteArray data;
    };
    const std::vector<Option> options = {
        { 0x00, QByteArray::fromHex("100000100000") }, // version 16.0.4096, sub-build 0
        { 0x01, QByteArray(1, char(encryption)) }, { 0x02, QByteArray::fromHex("00") }, // no instance
        { 0x03, QByteArray() }, // thread id
        { 0x04, QByteArray::fromHex("00") }, // no MARS
    };
    TdsWriter head;
    TdsWriter data;
    // Five bytes per option plus the 0xFF terminator: 5×5+1 = 26, where the version data starts.
    // Offsets count from the start of the reply, so the next option's data starts at 32.
    const int headSize = int(options.size()) * 5 + 1;
    for (const Option& o : options) {
        head.u8(o.token).u16be(uint16_t(headSize + data.size())).u16be(uint16_t(o.data.size()));
        data.bytes(o.data);
    }
    head.u8(0xFF);
    return head.data() + data.data();
}

} // namespace tdstest
