/*
 * Appends the tokens of the server's replies to a TdsWriter: login acknowledgement, environment
 * changes, messages, DONE tokens, return status and values, and column metadata with rows. Tokens
 * that carry a length are built in a separate body writer first, then wrapped by lengthPrefixed()
 * with their token byte. columns() and row() must get the same types vector in the same order,
 * because each row value is encoded by the type at its position.
 */
#include "support/tds/TdsTokens.h"

namespace tdstest::TdsTokens {

// Fields in order: the interface byte, the four bytes of the TDS version, the server's name, then
// four fixed version bytes.
void loginAck(TdsWriter& out, uint32_t tdsVersion)
{
    TdsWriter body;
    // TSQL interface; the version is sent most significant byte first.
    body.u8(1).u8(uint8_t(tdsVersion >> 24)).u8(uint8_t(tdsVersion >> 16)).u8(uint8_t(tdsVersion >> 8));
    body.u8(uint8_t(tdsVersion)).bVarchar(QStringLiteral("Microsoft SQL Server"));
    body.u8(16).u8(0).u8(0x10).u8(0x00);
    out.lengthPrefixed(0xAD, body.data());
}

// The old value follows the new one, and both are byte-length-prefixed UTF-16 strings.
void envChange(TdsWriter& out, uint8_t type, const QString& newValue, const QString& oldValue)
{
    TdsWriter body;
    body.u8(type).bVarchar(newValue).bVarchar(oldValue);
    out.lengthPrefixed(0xE3, body.data());
}

// Type 7 carries the collation as a length-prefixed byte string, and the trailing zero gives an
// empty old value.
void collationChange(TdsWriter& out, const QByteArray& collation)
{
    TdsWriter body;
    body.u8(7).u8(uint8_t(collation.size())).bytes(collation).u8(0);
    out.lengthPrefixed(0xE3, body.data());
}

// Written straight to out with no length prefix, because a DONE token has a fixed size.
void done(TdsWriter& out, uint8_t token, uint16_t status, uint64_t rows)
{
    // The current command: 0xC1 for a SELECT, 0xE0 for an EXECUTE; clients only show it.
    out.u8(token).u16(status).u16(token == Done ? 0xC1 : 0xE0).u64(rows);
}

// Severity above 10 picks the error token, otherwise the info token. The body holds the number,
// state 1, the severity, the text, a fixed server name, the procedure and line number 1.
void message(TdsWriter& out, int number, uint8_t severity, const QString& text, const QString& procedure)
{
    TdsWriter body;
    body.u32(uint32_t(number)).u8(1).u8(severity).usVarchar(text);
    body.bVarchar(QStringLiteral("PELMTEST")).bVarchar(procedure).u32(1);
    out.lengthPrefixed(severity > 10 ? 0xAA : 0xAB, body.data());
}

// No length prefix, because the token carries only the 32-bit status.
void returnStatus(TdsWriter& out, int32_t status) { out.u8(0x79).u32(uint32_t(status)); }

// The name is followed by a fixed status byte, user type 0 and the nullable flag, laid out as in
// columns(), and then the type and the value.
void returnValue(TdsWriter& out, int ordinal, const QString& name, const TdsTypeInfo& info, const pelm::DbValue& value)
{
    out.u8(0xAC).u16(uint16_t(ordinal)).bVarchar(name).u8(0x01).u32(0).u16(0x0001);
    writeTypeInfo(out, info);
    writeValue(out, info, value);
}

void columns(TdsWriter& out, const QStringList& names, const std::vector<TdsTypeInfo>& types)
{
    // The column count is 16-bit, so more than 65535 names would wrap.
    out.u8(0x81).u16(uint16_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        // User type 0; flags: nullable.
        out.u32(0).u16(0x0001);
        writeTypeInfo(out, types[size_t(i)]);
        out.bVarchar(names[i]);
    }
}

// Values missing at the end go out as NULL and values beyond types are ignored. A NULL in a
// fixed-length type makes writeValue throw.
void row(TdsWriter& out, const std::vector<TdsTypeInfo>& types, const std::vector<pelm::DbValue>& values)
{
    out.u8(0xD1);
    for (size_t i = 0; i < types.size(); ++i)
        writeValue(out, types[i], i < values.size() ? values[i] : pelm::DbValue());
}

} // namespace tdstest::TdsTokens
